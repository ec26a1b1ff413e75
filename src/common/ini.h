#pragma once
// The settings file: an INI file read key by key, sections and keys compared without regard to ASCII
// letter case. Settings files come in UTF-8 or in GBK, and an editor may have saved one line of a file
// in the other encoding: each line that is not valid UTF-8 is read by converting it from GB18030, and a
// write leaves every line it does not change byte for byte.
//
// A line is a section header only when it holds "[name]"; any other line that is not "key=value" is
// kept as it is and means nothing, and the lines below a broken header belong to no section. Where a
// section or a key is given twice, the first one counts. A write changes only the lines of its own keys
// (or adds them) and replaces the whole file at once through a copy beside it, readable by its owner
// only, so a crash leaves either the old file or the new one (and perhaps the copy, which the start
// removes). Writes of one file take turns, also across programs, through lock files beside it; a
// read never waits, as it sees the old file or the new one whole.
//
// A file that is no settings file (not a regular file, someone else's, unreadable, too large, binary)
// reads as empty and is never written. A symbolic link counts as the user's own, and is followed, when
// it leads to a regular file of the user's and neither that file's folder nor the folder of any link
// on the way can be written by others (nor by a group other than the user's own), and no folder on the
// way lets others rename what it holds (a sticky folder all can write, like /tmp, does not where what
// the path passes through in it is the user's or root's): a save then replaces the file it leads to,
// in the folder where the check found it, and the link stays. Any other link is no settings file. A
// file the program only reads may be a link or someone else's.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Common {

struct IniEntry
{
    std::string section;
    std::string key;
    std::string value;
};

// Whether the program writes the file (its settings) or only reads it (servers.ini).
enum class IniUse { Written, ReadOnly };

// The value of key in section, at most 10,240 bytes (cut at a character boundary), or the default
// when the file, the section or the key is missing.
std::string ini_read(const std::string &file, const std::string &section, const std::string &key,
    const std::string &defaultValue = std::string(), IniUse use = IniUse::Written);

// The keys of one section, read in one pass over the file, for a reader of many of them.
struct IniSection
{
    // The first line of each key, in file order; values cut as ini_read cuts them.
    std::vector<std::pair<std::string, std::string>> keys;
    // As ini_read answers.
    std::string value(std::string_view key, std::string_view defaultValue) const;
};
IniSection ini_read_section(const std::string &file, const std::string &section);

// How long a save waits for another program's save of the same file to end before it fails.
inline constexpr std::chrono::seconds kIniSaveLockWait {5};

// Writes one key; false when the file cannot be written (also when another program's save keeps it
// longer than kIniSaveLockWait, or when what the save put in place turns out not to be its own copy).
bool ini_write(const std::string &file, const std::string &section, const std::string &key, const std::string &value);
// Writes every entry in one replacement of the file, in order (a new key or section goes to the end
// of its section or of the file); nothing is written when one name cannot be stored or the file cannot
// be written. A value keeps only its first line.
bool ini_write_all(const std::string &file, const std::vector<IniEntry> &entries);
// The section names in file order.
std::vector<std::string> ini_section_names(const std::string &file);

// Why the file cannot serve as a settings file (a sentence for the user), or "" when it can; a missing
// file in an existing folder can, as the first write makes it.
std::string ini_file_problem(const std::string &file);
// Why the file's folder puts it at risk (it is another user's, or others or a group with someone else
// in it can write there, and so replace the file, or can rename what a folder above holds, and so
// replace the folder), or "".
std::string ini_folder_problem(const std::string &file);
// Takes the group's and others' rights away from a regular file of ours with no other name (behind a
// link of the user's own, the file it leads to).
void ini_make_owner_only(const std::string &file);
// Removes the copies of the file that saves killed before their end left in its folder, and their lock
// files (files of ours named as a save names them, and nothing else; beside the file a link of the
// user's own leads to); what a running save holds locked is its own.
void ini_remove_save_leftovers(const std::string &file);

// One line of the file as read: a section header, a key line, or any other line (blank, comment,
// broken header, text). Numbers count from 1.
struct IniLine
{
    enum class Kind { Other, Section, Key, BrokenSection };
    Kind kind = Kind::Other;
    int number = 0;
    std::string section; // the header's name, or the section a key line belongs to
    bool inSection = false; // a key line under a good header (not above the first, not under a broken one)
    std::string key;
    std::string value;
    std::string text;
};
// The file's lines, or a problem as ini_file_problem words it.
std::vector<IniLine> ini_lines(const std::string &file, std::string *problem = nullptr, IniUse use = IniUse::Written);

// True when the bytes are valid UTF-8; a converter from GB18030 (GBK) to UTF-8 for text in GBK.
bool is_valid_utf8(std::string_view bytes);
std::string gb18030_to_utf8(std::string_view bytes);

} // namespace Common
