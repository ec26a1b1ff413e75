// The maker's version page, whose whole content is the newest version: what it announces, asked on a
// worker thread as the login window asks it, and read directly.

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "common/runtime.h"
#include "fuzzsupport.h"
#include "session/mainwindow.h"
#include "session/version.h"

namespace {

Fuzz::PartServer &server()
{
    // Built at the first call and kept between inputs; a request for any other path gets an empty
    // body.
    static Fuzz::PartServer instance(
        [](const std::string &line, const std::vector<std::string> &parts, std::map<std::string, int> &) {
            return Fuzz::ReplyServer::response(
                line.find("/setup/banbenVX.html") != std::string::npos ? parts[0] : std::string());
        });
    return instance;
}

void check(const Session::VersionVerdict &verdict, const std::string &reply)
{
    const double published = Common::to_double(reply);
    // A number that comes out as 0 announces nothing, though it differs from the program's
    // version; 1e-7 is the tolerance of both comparisons.
    const bool other = std::fabs(published - Session::kProgramVersion) > 1e-7 && std::fabs(published) > 1e-7;
    if (verdict.announce != other)
        Fuzz::fail("the notice does not follow the published number", reply);
    const std::string ours(Session::kProgramVersionText);
    if (verdict.versionText != (other ? ours + "(可更新)" : ours))
        Fuzz::fail("the version text does not follow the verdict", verdict.versionText);
    if (verdict.announce != !verdict.notice.empty())
        Fuzz::fail("a notice without an announcement, or the reverse", verdict.notice);
    if (verdict.announce && !Common::text_contains(verdict.notice, reply))
        Fuzz::fail("the notice does not show the published version", verdict.notice);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string reply(Fuzz::text(data, size));
    // Goes before CheckVersion, since the first server() call is also what leads the program's
    // hosts to loopback.
    server().setParts({reply});
    check(Session::judge_version_reply(reply), reply);

    Session::VersionVerdict asked;
    std::thread worker([&asked] { asked = Session::CheckVersion(); });
    // The worker writes asked through a reference, so nothing may read it before the join.
    worker.join();
    // Over HTTP the reply counts only up to its first zero byte: for 9, a zero byte and 5, the
    // verdict must follow 9 alone, while the direct call above gets all three bytes.
    check(asked, reply.substr(0, reply.find('\0')));
    if (Session::version_text() != asked.versionText)
        Fuzz::fail("the check did not record its version text", Session::version_text());
    return 0;
}
