#pragma once
// The settings file: an INI file read key by key, sections and keys compared without regard to ASCII
// letter case. Files are UTF-8; a file that is not valid UTF-8 (one written by the old Windows program
// in GBK) is read by converting it from GB18030.
//
// A line is a section header only when it holds "[name]"; any other line that is not "key=value" is
// kept as it is and means nothing, and the lines below a broken header belong to no section. Where a
// section or a key is given twice, the first one counts. A write changes only the lines of its own keys
// (or adds them) and replaces the whole file at once through a temporary file, readable by its owner
// only, so a crash leaves either the old file or the new one.
//
// A file that is no settings file (not a regular file, unreadable, too large, binary) reads as empty
// and is never written.

#include <string>
#include <vector>

namespace Common {

struct IniEntry
{
    std::string section;
    std::string key;
    std::string value;
};

// The value of key in section, at most 10,240 bytes (cut at a character boundary), or the default
// when the file, the section or the key is missing.
std::string ini_read(const std::string &file, const std::string &section, const std::string &key,
                     const std::string &defaultValue = std::string());
// Writes one key; false when the file cannot be written.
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
// Takes the group's and others' rights away from a regular file of ours.
void ini_make_owner_only(const std::string &file);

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
std::vector<IniLine> ini_lines(const std::string &file, std::string *problem = nullptr);

// True when the bytes are valid UTF-8; a converter from GB18030 (GBK) to UTF-8 for the old files.
bool is_valid_utf8(const std::string &bytes);
std::string gb18030_to_utf8(const std::string &bytes);

} // namespace Common
