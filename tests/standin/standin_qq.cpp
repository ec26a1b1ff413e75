// The QQ roles: the login service's account check, the verification-image server, the login server
// and the friends site's logout page.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include <httplib.h>
#include <jpeglib.h>
#include <openssl/evp.h>

#include "standin/standin.h"

namespace StandIn {

namespace {

// The one application id the three login routes accept. With another, the check demands an image,
// the image server answers 404 and the login answers status 3.
constexpr const char *kAppId = "15000101";

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph
{
    char c;
    // Rows run from top to bottom. In the second row of '1', 0x0C is 01100 in binary, which lights
    // the second and third columns.
    unsigned char rows[7];
};

// Digits and capitals only; glyphOf raises small letters before it searches.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

// Finds the glyph for a digit or a letter of either case, and gives nullptr for other characters,
// which the drawing loop must test for.
const Glyph *glyphOf(char c)
{
    // The cast matters because toupper is undefined for the negative values a plain char may hold.
    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph &glyph : kGlyphs) {
        if (glyph.c == upper)
            return &glyph;
    }
    return nullptr;
}

// The verification image: the code in dark blocky letters on a speckled light ground, as a baseline
// JPEG the size of the login window's picture box.
std::string captchaJpeg(const std::string &code)
{
    constexpr int width = 122;
    constexpr int height = 48;
    constexpr int scale = 4;
    // Three bytes per pixel, rows from the top without padding: 122 x 48 x 3 = 17568 bytes. The
    // drawing and the JPEG writer both index by this layout.
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    // The speckle is seeded from the code, so within one run the same code gives the same picture.
    std::uint32_t noise = 0x9E3779B9u ^ std::uint32_t(std::hash<std::string> {}(code));
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        // The unsigned arithmetic wraps by design; each step gives the next pixel's noise.
        noise = noise * 1664525u + 1013904223u;
        // The top five bits add 0 to 31 to the base shade.
        const unsigned char shade = static_cast<unsigned char>(215 + (noise >> 27));
        pixels[i] = shade;
        pixels[i + 1] = static_cast<unsigned char>(shade + 10);
        pixels[i + 2] = 255;
    }
    // At most four characters are drawn, which is what the width has room for at this scale.
    const int glyphCount = int(std::min<std::size_t>(code.size(), 4));
    const int advance = 6 * scale;
    // A letter is 20 pixels wide with a gap of 4. The last gap is not drawn, so scale is added
    // back before halving: four letters give (122 - 96 + 4) / 2 = 15 pixels on either side.
    int left = (width - glyphCount * advance + scale) / 2;
    for (int g = 0; g < glyphCount; ++g, left += advance) {
        const Glyph *glyph = glyphOf(code[std::size_t(g)]);
        // A character without a glyph leaves a blank place, as the loop still moves left by one
        // advance.
        if (!glyph)
            continue;
        // Letters stand alternately 3 pixels above and below the middle: tops at 7 and 13, so the
        // lowest ends at row 41 of 48.
        const int top = (height - 7 * scale) / 2 + (g % 2 == 0 ? -3 : 3);
        for (int row = 0; row < 7 * scale; ++row) {
            for (int column = 0; column < 5 * scale; ++column) {
                // Dividing by scale maps each 4 x 4 block of pixels to one bit of the glyph; 0x10
                // is the leftmost column.
                if (!(glyph->rows[row / scale] & (0x10 >> (column / scale))))
                    continue;
                const int x = left + column;
                const int y = top + row;
                if (x < 0 || x >= width || y < 0 || y >= height)
                    continue;
                unsigned char *p = &pixels[(std::size_t(y) * width + std::size_t(x)) * 3];
                p[0] = 30;
                p[1] = 40;
                p[2] = 120;
            }
        }
    }

    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the output itself and grows it as needed. Both
    // variables must outlive the compression, as their final values are written when it finishes.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before them, and the quality comes after
    // them or it would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The library advances next_scanline with each row written, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[std::size_t(info.next_scanline) * width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out before the library's malloc'd buffer is freed; the size is final
    // only after jpeg_finish_compress.
    std::string bytes(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return bytes;
}

// The third argument of ptui_checkVC: the account number as eight big-endian bytes in \x escapes.
std::string uinEscapes(const std::string &uin)
{
    // Account 10001 is 0x2711, so the result is six \x00 followed by \x27\x11. Text that is not a
    // number gives eight \x00.
    const std::uint64_t number = std::strtoull(uin.c_str(), nullptr, 10);
    std::string out;
    for (int shift = 56; shift >= 0; shift -= 8) {
        // Four characters and the terminating zero. The doubled backslash in the format puts a
        // single one in the reply, for the page's script to decode.
        char piece[5];
        std::snprintf(piece, sizeof piece, "\\x%02x", unsigned((number >> shift) & 0xFF));
        out += piece;
    }
    return out;
}

// A long session token stands for "read the image": it is never four characters.
std::string imageToken(const std::string &uin)
{
    std::string token;
    std::uint64_t h = std::hash<std::string> {}("vc:" + uin);
    // Each round adds 16 hex digits, so four rounds make 64 and the result is cut to 56. Within
    // one run an account gets the same token each time.
    while (token.size() < 56) {
        char piece[17];
        std::snprintf(piece, sizeof piece, "%016llx", static_cast<unsigned long long>(h));
        token += piece;
        h = h * 6364136223846793005ull + 1442695040888963407ull;
    }
    return token.substr(0, 56);
}

// The login page's hashing, as the server checks it: one byte per UTF-16 code unit (its low 8 bits).
std::string hashBytes(const std::string &text)
{
    std::string bytes;
    // "é" (U+00E9) becomes the single byte E9, although it takes two in UTF-8, and "中" (U+4E2D)
    // keeps only 2D. Hashing the UTF-8 text directly would differ from the page for such
    // passwords.
    for (const QChar unit : QString::fromUtf8(text.data(), qsizetype(text.size())))
        bytes += char(unit.unicode() & 0xFF);
    return bytes;
}

// Gives the 16 digest bytes themselves, not hex, because the repeated hashing of the password
// feeds each digest to the next round as bytes.
std::string md5Raw(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char *>(digest), size);
}

// The case is part of the result: expectedLoginHash hashes this text again, and small letters
// would give another value.
std::string upperHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char byte : bytes) {
        text += digits[static_cast<unsigned char>(byte) >> 4];
        text += digits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return text;
}

std::string upperAscii(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// p of a login: md5(md5_3(password) + the code upper-cased).
std::string expectedLoginHash(const std::string &password, const std::string &code)
{
    // Three rounds over raw bytes, turned into 32 hex characters only at the end. For the code
    // "ab3d", the next line hashes those characters followed by "AB3D", so the case in which the
    // code was typed doesn't matter.
    const std::string once = upperHex(md5Raw(md5Raw(md5Raw(hashBytes(password)))));
    return upperHex(md5Raw(hashBytes(once + upperAscii(code))));
}

// The login's answer is a call of the page's ptuiCB, closed by "');" and a line break.
std::string ptuiCallback(const std::string &status, const std::string &address, const std::string &message)
{
    // The fourth argument is "1" for status "0" and "0" for the failures. Failed logins pass an
    // empty address.
    return "ptuiCB('" + status + "','0','" + address + "','" + (status == "0" ? "1" : "0") + "','" + message
        + "');\r\n";
}

// The cookies a login by form sets: the account, its session key and the service's own.
std::vector<std::pair<std::string, std::string>> loginCookies(const std::string &uin, const std::string &skey)
{
    // The "o" before the account number is what loginSessionOf strips again. An empty skey leaves
    // p_skey empty instead of a lone "P"; the logout calls this with empty strings and uses only
    // the names.
    return {{"pt2gguin", "o" + uin}, {"uin", "o" + uin}, {"skey", skey}, {"p_skey", skey.empty() ? "" : "P" + skey},
        {"ptcz", "5f0c3e29a1d7b5c2"}};
}

} // namespace

// Multiplies by 33 and adds each UTF-16 unit, wrapping at 32 bits, then keeps the low 31. An empty
// key gives 5381, and "a" gives 5381 x 33 + 97 = 177670.
std::string gtkOf(const std::string &skey)
{
    std::uint32_t hash = 5381;
    for (const QChar unit : QString::fromUtf8(skey.data(), qsizetype(skey.size())))
        hash = hash * 33 + unit.unicode();
    return std::to_string(hash & 0x7FFFFFFFu);
}

// Starts an account's login session, for the form login and the quick login alike. It takes no
// lock itself: both callers already hold the world's mutex. An unknown account or one without a
// session key is left unchanged.
void signInAccount(World &world, const std::string &qq)
{
    const auto found = world.accounts.find(qq);
    if (found == world.accounts.end() || found->second.skey.empty())
        return;
    const std::string gtk = gtkOf(found->second.skey);
    // Accounts with the same skey get the same gtk. Taking it from the others leaves the newest
    // sign-in as the only account that value can name.
    for (auto &[other, account] : world.accounts) {
        if (other != qq && account.gtk == gtk)
            account.gtk.clear();
    }
    found->second.gtk = gtk;
    found->second.loginSession = true;
}

void installQqRoutes(Servers &servers)
{
    servers.get("qq_check", "/check", [&servers](const httplib::Request &request, httplib::Response &response) {
        const std::string uin = request.get_param_value("uin");
        // The account is copied under the lock, so the reply can be built after its release. An
        // unknown number keeps the default account.
        Account account;
        bool known = false;
        {
            std::lock_guard lock(servers.worldMutex());
            const auto &accounts = servers.world().accounts;
            if (auto it = accounts.find(uin); it != accounts.end()) {
                account = it->second;
                known = true;
            }
        }
        // Unknown accounts, and requests for another application, are made to read an image.
        const bool image = !known || account.check == CheckMode::Image || request.get_param_value("appid") != kAppId;
        // With "0" the second argument is a code the page can use at once; with "1" it is the long
        // token that sends the page to the image.
        const std::string flag = image ? "1" : "0";
        const std::string code = image ? imageToken(uin) : account.code;
        response.set_content(
            "ptui_checkVC('" + flag + "','" + code + "','" + uinEscapes(uin) + "');\r\n", "application/x-javascript");
    });

    servers.get("qq_captcha", "/getimage", [&servers](const httplib::Request &request, httplib::Response &response) {
        if (request.get_param_value("aid") != kAppId) {
            response.status = 404;
            return;
        }
        const std::string uin = request.get_param_value("uin");
        // An unknown account still gets a picture, drawn from the default code, in line with the
        // check that told it to read one.
        std::string code = Account().imageCode;
        {
            std::lock_guard lock(servers.worldMutex());
            const auto &accounts = servers.world().accounts;
            if (auto it = accounts.find(uin); it != accounts.end())
                code = it->second.imageCode;
        }
        // The drawing and compression run after the lock is released, so other requests don't wait
        // for them.
        response.set_content(captchaJpeg(code), "image/jpeg");
    });

    servers.get("qq_login", "/login", [&servers](const httplib::Request &request, httplib::Response &response) {
        const std::string uin = request.get_param_value("u");
        const std::string code = request.get_param_value("verifycode");
        Account account;
        bool known = false;
        {
            std::lock_guard lock(servers.worldMutex());
            const auto &accounts = servers.world().accounts;
            if (auto it = accounts.find(uin); it != accounts.end()) {
                account = it->second;
                known = true;
            }
        }
        const char *type = "application/x-javascript; charset=utf-8";
        // u1 is required because a successful login hands it back as the address to go on to.
        if (request.get_param_value("aid") != kAppId || request.get_param_value("u1").empty()) {
            response.set_content(ptuiCallback("3", "", "参数错误，请重新登录。"), type);
            return;
        }
        // The code is the one the account's last check issued: typed from the image, or handed out.
        const std::string issued = account.check == CheckMode::Image ? account.imageCode : account.code;
        // The code is judged before the password, so a wrong code is reported even when both are
        // wrong. An unknown account skips this test and is refused below with the default
        // account's message.
        if (known && upperAscii(code) != upperAscii(issued)) {
            response.set_content(ptuiCallback("4", "", "您输入的验证码有误，请重试。"), type);
            return;
        }
        // The known test comes first, so a default account's password is never compared.
        if (!known || request.get_param_value("p") != expectedLoginHash(account.password, code)) {
            response.set_content(ptuiCallback("4", "", account.wrongPasswordMessage), type);
            return;
        }
        {
            // The lock is taken a second time only to change the session; the cookies below come
            // from the copy made earlier.
            std::lock_guard lock(servers.worldMutex());
            signInAccount(servers.world(), uin);
        }
        // Every role shares 127.0.0.1, so the cookies belong to the host alone, as the quick login's do.
        const std::string attributes = "; PATH=/;";
        // set_header adds a header instead of replacing one, so each cookie gets its own
        // Set-Cookie line.
        for (const auto &[name, value] : loginCookies(uin, account.skey))
            response.set_header("Set-Cookie", name + "=" + value + attributes);
        response.set_content(ptuiCallback("0", request.get_param_value("u1"), "登录成功！"), type);
    });

    // The logout: the session its cookies name ends, and the browser lets go of every login cookie.
    servers.get("qq_friends", "/passport.php", [&servers](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(servers.worldMutex());
            World &world = servers.world();
            // The lookup below can't create an account, since a name comes back only for an
            // existing one with a live session and a matching key. Other cookies end no session,
            // but the browser is still told to drop them.
            if (const std::string uin = loginSessionOf(world, request.get_header_value("Cookie")); !uin.empty())
                world.accounts[uin].loginSession = false;
        }
        // A browser deletes a cookie when it is set again with the same name and path and an
        // expiry in the past, so the path must stay the one used at login.
        for (const auto &[name, value] : loginCookies("", ""))
            response.set_header("Set-Cookie", name + "=; PATH=/; EXPIRES=Thu, 01 Jan 1970 00:00:00 GMT;");
        response.set_content("<html><head><title>QQ</title></head><body>logged out</body></html>", "text/html");
    });
}

} // namespace StandIn
