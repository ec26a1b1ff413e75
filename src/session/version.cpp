/*
 * Fetches the published version number from the maker's site, compares it with the program's own
 * and words the result for the login window. CheckVersion does the request and records the text,
 * while judge_version_reply works on the reply alone and changes no shared state.
 */
#include "session/version.h"

#include <cmath>

#include "common/http.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/threads.h"
#include "session/mainwindow.h"

namespace Session {

std::string version_page_url()
{
    return Common::server_base(Common::Role::Maker) + "/setup/banbenVX.html";
}

std::string download_page_url()
{
    return Common::server_base(Common::Role::Maker) + "/setup/VAXO.html";
}

VersionVerdict judge_version_reply(std::string_view reply)
{
    VersionVerdict verdict;
    const double published = Common::to_double(reply);
    // Doubles are compared with a tolerance. A reply of "7.0" differs by 0.1 and is announced, as
    // is an older "6.8"; a reply that reads as 0 fails the second test, so a failed request
    // announces nothing.
    verdict.announce = std::fabs(published - kProgramVersion) > 1e-7 && std::fabs(published) > 1e-7;
    if (verdict.announce) {
        verdict.notice = "Kovrel辅助提醒:   发现新版本! v" + std::string(reply) + " beta!";
        verdict.versionText = std::string(kProgramVersionText) + "(可更新)";
    } else {
        verdict.versionText = std::string(kProgramVersionText);
    }
    return verdict;
}

VersionVerdict CheckVersion()
{
    VersionVerdict verdict = judge_version_reply(Common::HttpRequestText(version_page_url(), ""));
    // A worker told to stop has given its request up: the empty reply says nothing about the version.
    if (!Common::stop_requested())
        set_version_text(verdict.versionText);
    return verdict;
}

} // namespace Session
