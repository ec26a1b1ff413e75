// The settings file as a user or an editor may have left it (GBK, Windows line ends, stray lines):
// read the sections and keys the program reads, then write one key; the write keeps every section
// and every value that could be read before, and the written value reads back.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/ini.h"
#include "common/runtime.h"
#include "fuzzsupport.h"

namespace {

// Keys the program reads, and every name that stands before a "=" in the file.
std::vector<std::string> key_candidates(const std::string &file)
{
    std::vector<std::string> keys = {"Pass", "进行线路", "空间校友", "appParams", "升级列车", "发送间隔"};
    for (const std::string &line : Common::text_split(file, "\n")) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && keys.size() < 64)
            keys.push_back(Common::text_trim(line.substr(0, equals)));
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::prepare_program();
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 2);
    const std::string path = Fuzz::program_folder() + "/train_config.ini";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(part[0].data(), std::streamsize(part[0].size()));
    }

    const std::vector<std::string> sections = Common::ini_section_names(path);
    const std::vector<std::string> keys = key_candidates(part[0]);
    std::vector<std::string> before;
    for (const std::string &section : sections)
        for (const std::string &key : keys)
            before.push_back(Common::ini_read(path, section, key, "\x01missing"));

    // The invite link the program saves: text from a server page. What a reader gets back of it ends
    // at its first control character (a tab aside), the rest never reaches the file.
    std::string value = part[1];
    value.erase(std::find_if(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }),
        value.end());
    std::string written = part[1];
    if (!Common::is_valid_utf8(value))
        written = value = "http://example.invalid/?feed=AddOil";
    if (!Common::ini_write(path, "配置", "appParams", written))
        return 0; // a file that cannot be read is left alone

    const std::vector<std::string> after = Common::ini_section_names(path);
    for (const std::string &section : sections)
        if (std::find(after.begin(), after.end(), section) == after.end())
            Fuzz::fail("a write lost a section", section);
    std::size_t i = 0;
    for (const std::string &section : sections) {
        for (const std::string &key : keys) {
            const std::string now = Common::ini_read(path, section, key, "\x01missing");
            const bool written = Common::text_to_lower(section) == "配置" && Common::text_to_lower(key) == "appparams";
            if (!written && now != before[i])
                Fuzz::fail("a write changed another value", section + " / " + key + ": " + before[i] + " -> " + now);
            ++i;
        }
    }
    if (value.size() <= 10240 && Common::ini_read(path, "配置", "appParams") != Common::text_trim(value))
        Fuzz::fail("the written value does not read back", value);
    return 0;
}
