// The process-wide cookie store as the login reads and fills it.

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>

#include "common/cookies.h"

using namespace Common;

namespace {

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

TEST(CookieStore, AddressWithoutAHostGivesNothingAndHoldsNothing)
{
    InternetSetCookie(".cookie-store.example", "/", "cs_host", "1", false);
    EXPECT_EQ(InternetGetCookie("http://www.cookie-store.example/page"), "cs_host=1");

    // A servers.ini host of ":8080" makes such addresses.
    for (const std::string url : {"http://:8080/page", ":8080", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(InternetGetCookie(url), "");
    }
    const std::size_t before = heapInUse();
    for (int i = 0; i < 2000; ++i)
        InternetGetCookie("http://:8080/page");
    // Each look-up that kept its reader would hold kilobytes.
    EXPECT_LT(heapInUse(), before + 1024 * 1024);
}
