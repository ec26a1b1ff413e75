#pragma once
// The settings file: an INI file read and written key by key, sections and keys compared without
// regard to ASCII letter case. Files are UTF-8; a file that is not valid UTF-8 (one written by the old
// Windows program in GBK) is read by converting it from GB18030. Every write replaces the whole file
// through a temporary file, readable by its owner only, so a crash never leaves half a file behind.

#include <string>
#include <vector>

namespace Common {

// The value of key in section, at most 10,240 bytes (cut at a character boundary), or the default
// when the file, the section or the key is missing.
std::string ini_read(const std::string &file, const std::string &section, const std::string &key,
                     const std::string &defaultValue = std::string());
// Writes one key; false when the file cannot be written.
bool ini_write(const std::string &file, const std::string &section, const std::string &key,
               const std::string &value);
// The section names in file order.
std::vector<std::string> ini_section_names(const std::string &file);

// True when the bytes are valid UTF-8; a converter from GB18030 (GBK) to UTF-8 for the old files.
bool is_valid_utf8(const std::string &bytes);
std::string gb18030_to_utf8(const std::string &bytes);

} // namespace Common
