#pragma once
// The process-wide cookie store: what an address would be sent, the cookies servers set and the
// cookies the embedded browser holds, so that the program's own requests carry the same login. A
// cookie enters only as the cookie rules let the server that sent it set it, judged against the
// address of the exchange it came from; the store keeps a browser's limits.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Common {

// One cookie as the store keeps it.
struct StoredCookie
{
    std::string domain; // a leading "." for a domain cookie; the host alone otherwise
    std::string path;
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    long long expiry = 0; // seconds since 1970; 0 for a cookie of the session
};

// Every unexpired cookie of the store, each site's oldest first.
std::vector<StoredCookie> stored_cookies();

// "name=value; name2=value2" of the unexpired cookies the store holds for an "http://" address (host
// and path matched); "" when there are none.
std::string InternetGetCookie(std::string_view url);

// A cookie as the server at url sent it: setCookie is a Set-Cookie header's value ("name=value" and
// its attributes). The store takes it (or, expired, lets the stored one go) where the cookie rules
// allow that server to set it, and it is passed on as received (follow_received_cookies). False when
// nothing was taken.
bool InternetSetCookie(std::string_view url, std::string_view setCookie);

// Puts exactly this cookie (its domain, host-only or not, its path and name) into the store, or with
// removed takes exactly that one out. For cookies another store already judged, such as the web
// views'; not passed on.
void put_stored_cookie(const StoredCookie &cookie, bool removed = false);

// How far a cookie that host set with a Domain attribute reaches. A domain the host lies in (its own
// name included) takes the cookie for every host inside it, unless it is a public suffix such as
// "com" or "com.cn" that unrelated sites share: such a suffix keeps the cookie on the host alone when
// it is the host's own name, and refuses it otherwise, as does any domain the host is not in.
enum class CookieReach { Refused, Host, Domain };
CookieReach cookie_domain_reach(std::string_view host, std::string_view domain);

// The path a cookie without a usable Path attribute takes: the folder of the address's path.
std::string default_cookie_path(std::string_view urlPath);

// --- Following what servers set -------------------------------------------------------------------

// One Set-Cookie header as a server sent it, with the address of the exchange that carried it (the
// hop of a redirect chain that answered with it).
struct ReceivedCookie
{
    std::string url;
    std::string setCookie;
};

// From now on every cookie a server sets in the store (or InternetSetCookie gives) is kept in order
// for take_received_cookies(); wake is called, on whatever thread received it, whenever the first one
// arrives after a take. At most kReceivedCookieBytes wait: past that the oldest are dropped.
inline constexpr std::size_t kReceivedCookieBytes = 8u * 1024u * 1024u;
void follow_received_cookies(void (*wake)());
std::vector<ReceivedCookie> take_received_cookies();

// The transport's part: the server at url sent this Set-Cookie header for the shared store.
void cookie_received(std::string_view url, std::string_view setCookie);

// --- Limits ----------------------------------------------------------------------------------------

// A browser's limits: a site (a domain below a public suffix, or an address) that holds more than
// kMaxSiteCookies loses its oldest down to kSiteCookiesAfterPurge; a store of more than kMaxCookies
// loses the oldest of its largest sites down to kCookiesAfterPurge. Cookies over 4096 bytes of name and
// value, or over 50 in one reply, the transport refuses itself.
inline constexpr std::size_t kMaxSiteCookies = 180;
inline constexpr std::size_t kSiteCookiesAfterPurge = 150;
inline constexpr std::size_t kMaxCookies = 3300;
inline constexpr std::size_t kCookiesAfterPurge = 3000;

// Purges the store when a limit may have been passed since the last look; cheap otherwise. The
// transport calls it after its exchanges; any thread.
void keep_cookie_limits();

// The site a cookie's domain belongs to, as the limits count it.
std::string cookie_site(std::string_view domain);

} // namespace Common
