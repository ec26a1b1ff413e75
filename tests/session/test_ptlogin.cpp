// The account check of the QQ login service: reading its replies, the addresses it is asked at, and
// the check against the stand-in, including replies that are empty or not a check reply at all.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/servers.h"
#include "common/ui/picture.h"
#include "session/ptlogin.h"
#include "standin/standin.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

// A JPEG of the given size with a pattern in it; progressive files are decoded through buffers of
// the whole picture.
std::string makeJpeg(int width, int height, bool progressive)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // own failures through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // With a null buffer and size 0, libjpeg allocates the output with malloc and grows it as
    // needed. The memory belongs to the caller, and jpeg_destroy_compress leaves it alone, so it
    // is released with std::free below.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set first. It also resets the sampling factors and the
    // scan layout, so both are adjusted only afterwards.
    jpeg_set_defaults(&info);
    for (int i = 0; i < info.num_components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1; // every channel in full
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            const auto value = static_cast<unsigned char>((x / 8 + int(info.next_scanline) / 8) % 2 ? 40 : 200);
            row[std::size_t(x) * 3] = row[std::size_t(x) * 3 + 1] = row[std::size_t(x) * 3 + 2] = value;
        }
        JSAMPROW line = row.data();
        // Advances info.next_scanline, which is what ends the loop. The one row buffer can be
        // reused for each line.
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // buffer and size are final only once jpeg_finish_compress has run. The length is passed along
    // because JPEG data contains zero bytes.
    std::string bytes(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return bytes;
}

// The peak resident size starts again from the current one; false where the system cannot do that.
bool resetPeakMemory()
{
    // On Linux, writing 5 to this file sets VmHWM back to the present resident size.
    std::FILE *file = std::fopen("/proc/self/clear_refs", "w");
    if (!file)
        return false;
    const bool written = std::fputs("5", file) >= 0;
    // stdio buffers the text, so a refused write may show up only when the file is closed. fclose
    // stands first so that the file is closed even if fputs failed.
    return std::fclose(file) == 0 && written;
}

// Peak and current resident size in kB.
long statusKb(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a key from matching a longer name. atol skips the padding and stops at
        // the unit, so "VmRSS:   5120 kB" gives 5120.
        if (line.starts_with(key + ":"))
            return std::atol(line.c_str() + key.size() + 1);
    }
    return 0;
}

// A verification image is a small picture: anything far larger is refused before it is decoded, and
// no picture costs the decoder more than a few megabytes.
TEST(VerificationImage, LargeAndHugePictures)
{
    struct Case
    {
        const char *name;
        int width, height;
        bool progressive;
        bool decodes;
    };
    // The accepted and refused sizes meet at 1024: 1024 x 1024 decodes, while a width of 1025 is
    // refused although that picture has far fewer pixels.
    const Case cases[] = {
        {"a verification image", 130, 53, false, true},
        {"the largest accepted", 1024, 1024, true, true},
        {"wider than any verification image", 1025, 60, false, false},
        {"taller than any verification image", 60, 1500, true, false},
        {"huge", 4096, 4096, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Common::Bytes bytes = makeJpeg(c.width, c.height, c.progressive);
        // The peak is reset after makeJpeg, since encoding a progressive picture also buffers all
        // of it and would count as the decoder's cost.
        const bool measured = resetPeakMemory();
        const long before = statusKb("VmRSS");
        const QImage image = Common::decode_jpeg(bytes);
        const long grown = statusKb("VmHWM") - before;
        EXPECT_EQ(!image.isNull(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
        }
        // Without the reset, the peak may stem from an earlier and larger allocation, so it says
        // nothing about this decode.
        if (measured) {
            // Progressive decoding holds two bytes per coefficient: 1024 x 1024 x 3 x 2 is 6 MB
            // and fits, while 4096 x 4096 would take 96 MB, so a refusal that came after decoding
            // would fail here.
            EXPECT_LT(grown, 32 * 1024) << "kB at the peak";
        }
    }
}

TEST(PtloginReply, ReadsTheCode)
{
    struct Case
    {
        const char *name;
        std::string reply;
        const char *code;
        bool needsImage;
        bool instantLogin;
    };
    // The code is the second quoted argument, whatever the first one says, and is empty if its
    // closing quote is missing. Length and prefix are judged apart: "!QW" is too short to go
    // without an image, yet its "!" still allows instant login.
    const Case cases[] = {
        {"typed code", "ptui_checkVC('0','K7PQ','\\x00\\x00\\x00\\x00\\x00\\x00\\x27\\x11');\r\n", "K7PQ", false,
            false},
        {"code without image", "ptui_checkVC('0','!QWE','\\x00\\x00\\x00\\x00\\x00\\x00\\x27\\x11');\r\n", "!QWE",
            false, true},
        {"image token", "ptui_checkVC('1','e02a1a61a06ffa9c4d1e','\\x00');", "e02a1a61a06ffa9c4d1e", true, false},
        {"empty reply", "", "", true, false},
        {"cut short after the code", "ptui_checkVC('0','K7PQ", "", true, false},
        {"no call at all", "<html>502 Bad Gateway</html>", "", true, false},
        {"empty code", "ptui_checkVC('0','','\\x00');", "", true, false},
        {"three characters", "ptui_checkVC('0','!QW','\\x00');", "!QW", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = check_reply_code(c.reply);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(code_needs_image(code), c.needsImage);
        EXPECT_EQ(code_allows_instant_login(code), c.instantLogin);
    }
}

class PtloginCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        std::lock_guard lock(m_servers.worldMutex());
        auto &accounts = m_servers.world().accounts;
        accounts["10001"] = {"p1", StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
        accounts["10002"] = {"p2", StandIn::CheckMode::Code, "K7PQ", "ABCD"};
        // This account has a code on record but is in Image mode, so a "!QWE" in its result would
        // show that the mode was ignored.
        accounts["10003"] = {"p3", StandIn::CheckMode::Image, "!QWE", "XY3Z"};
    }

    // Declared before the servers, so the folder exists before they start and goes after they
    // stop.
    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(PtloginCheck, AddressesCarryTheAccountAsOneQueryValue)
{
    EXPECT_EQ(check_url("10001"), m_servers.base("qq_check") + "/check?uin=10001&appid=15000101");
    EXPECT_EQ(captcha_url("10001"), m_servers.base("qq_captcha") + "/getimage?aid=15000101&uin=10001");
    EXPECT_EQ(logout_url(""), m_servers.base("qq_friends") + "/passport.php?action=logout&end&uin=");

    // Typed text that would otherwise add query keys, end the path or split the request line.
    const std::string odd = "1 2&appid=9#x/?%\r\n中";
    request_account_check(odd);
    const auto checks = m_servers.requests("qq_check", "/check");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].param("uin"), odd);
    // An unescaped "&" would have cut uin to "1 2" and added a second appid of 9.
    EXPECT_EQ(checks[0].param("appid"), "15000101");
    const auto images = m_servers.requests("qq_captcha", "/getimage");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].param("uin"), odd);
    EXPECT_EQ(images[0].param("aid"), "15000101");
}

TEST_F(PtloginCheck, AnswersByTheAccount)
{
    struct Case
    {
        const char *qq;
        const char *code;
        bool image;
    };
    const Case cases[] = {
        {"10002", "K7PQ", false}, {"10001", "!QWE", false}, {"10003", "", true},
        {"99999", "", true}, // unknown to the service
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qq);
        // The counts below must cover this account's requests only.
        m_servers.clearRequests();
        const AccountCheck check = request_account_check(c.qq);
        EXPECT_EQ(check.code, c.code);
        EXPECT_EQ(check.imageRequested, c.image);
        EXPECT_EQ(m_servers.count("qq_check", "/check"), 1);
        EXPECT_EQ(m_servers.count("qq_captcha", "/getimage"), c.image ? 1 : 0);
        if (c.image) {
            const QImage image = Common::decode_jpeg(check.image);
            EXPECT_FALSE(image.isNull());
        } else {
            EXPECT_TRUE(check.image.empty());
        }
    }
}

TEST_F(PtloginCheck, BadRepliesEndInAnImageOrNothing)
{
    struct Case
    {
        const char *name;
        const char *role;
        const char *path;
        StandIn::Fault fault;
        bool imageDecodes;
    };
    // Account 10002 would get a typed code: a failed check must not hand out a code nonetheless.
    const Case cases[] = {
        {"empty check reply", "qq_check", "/check", StandIn::Fault::Empty, true},
        {"garbage check reply", "qq_check", "/check", StandIn::Fault::Garbage, true},
        {"empty image", "qq_captcha", "/getimage", StandIn::Fault::Empty, false},
        {"image not a JPEG", "qq_captcha", "/getimage", StandIn::Fault::Garbage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a fault of the previous case could still apply to this one.
        m_servers.clearFaults();
        m_servers.inject(c.role, c.path, c.fault);
        // 10002 normally needs no image, so getting one proves the fallback; 10003 needs one even
        // after a good check, so the faulty image address is reached.
        const std::string qq = std::string(c.role) == "qq_check" ? "10002" : "10003";
        const AccountCheck check = request_account_check(qq);
        EXPECT_EQ(check.code, "");
        // Tells that an image was asked for, not that a usable one came: it stays true for the
        // empty and the garbage image.
        EXPECT_TRUE(check.imageRequested);
        EXPECT_EQ(!Common::decode_jpeg(check.image).isNull(), c.imageDecodes);
    }
}

} // namespace
