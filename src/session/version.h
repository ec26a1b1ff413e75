#pragma once
// The version check: the maker's version page names the newest published version; any other version
// than ours is announced on the login window, whose update button opens the maker's download page.

#include <string>
#include <string_view>

namespace Session {

inline constexpr double kProgramVersion = 6.9;
inline constexpr std::string_view kProgramVersionText = "6.9";

// The maker's version page (its whole content is the version number) and download page.
std::string version_page_url();
std::string download_page_url();

struct VersionVerdict
{
    bool announce = false; // another version than ours is published
    std::string notice;    // the update notice's text when announce
    std::string versionText; // "6.9(可更新)" when announce, else "6.9"
};

// What a reply of the version page means. An empty or non-numeric reply announces nothing.
VersionVerdict judge_version_reply(std::string_view reply);

// Asks the version page and records the verdict's version text (set_version_text), unless its worker
// was told to stop meanwhile. Runs on any thread; on a worker the request runs inline.
VersionVerdict CheckVersion();

} // namespace Session
