// The request signature: published MD5 values, and the order of part, salt and sequence number.

#include <gtest/gtest.h>

#include "automation/signature.h"
#include "common/servers.h"
#include "support/testsupport.h"

using namespace Automation;

TEST(Md5Hex, PublishedDigests)
{
    // RFC 1321's test suite; "a" shows a digest byte below 16 written with its leading zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[data, digest] : cases)
        EXPECT_EQ(Md5Hex(data), digest) << data;

    std::string raw;
    EXPECT_EQ(Md5Hex(std::string("\0\xff", 2), kAlgorithmMd5, &raw).size(), 32u);
    EXPECT_EQ(raw.size(), 16u);
    EXPECT_EQ(Md5Hex("abc", kAlgorithmSha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Md5Hex("abc", 0x1234, &raw), "");
}

TEST(SignRequest, PartThenSaltThenSequence)
{
    Testing::TempHome home;
    g_signal_salt.clear();
    const std::string salt = "ABCDEFGHIJK123456789";
    home.writeFile("servers.ini", "[settings]\nsignal_salt=" + salt + "\n");
    Common::reload_server_settings();

    const std::string part = "[{\"id\":3,\"fl\":0}]";
    EXPECT_EQ(SignRequest("17", part), Md5Hex(part + salt + "17"));
    EXPECT_EQ(SignRequest("17", part), SignRequest("17", part));
    EXPECT_NE(SignRequest("18", part), SignRequest("17", part));
    EXPECT_EQ(g_signal_salt, "ABCDEFGHIJK");

    // The first eleven characters stay for the run; the rest follows the setting.
    home.writeFile("servers.ini", "[settings]\nsignal_salt=ZZZZZZZZZZZ987654321\n");
    Common::reload_server_settings();
    EXPECT_EQ(SignRequest("1", "{\"cargoID\":5}"), Md5Hex(std::string("{\"cargoID\":5}") + "ABCDEFGHIJK987654321" + "1"));

    // A setting that is not 20 printable characters is not used.
    g_signal_salt.clear();
    home.writeFile("servers.ini", "[settings]\nsignal_salt=short\n");
    Common::reload_server_settings();
    const std::string builtin = signal_salt_setting();
    EXPECT_EQ(builtin.size(), 20u);
    EXPECT_NE(builtin, "short");
    EXPECT_EQ(SignRequest("2", part), Md5Hex(part + builtin + "2"));
    g_signal_salt.clear();
}
