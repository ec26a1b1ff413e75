#pragma once
// The process-wide cookie store: what an address would be sent, and the cookies the embedded browser
// receives, copied in so that the program's own requests carry the same login.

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

// Every unexpired cookie of the store.
std::vector<StoredCookie> stored_cookies();

// "name=value; name2=value2" of the unexpired cookies the store holds for an "http://" address (host
// and path matched); "" when there are none.
std::string InternetGetCookie(std::string_view url);

// Puts a cookie the browser received into the store. domain is the browser's: a leading "." makes a
// domain cookie, otherwise it belongs to that host alone. removed true takes it out again.
void InternetSetCookie(std::string_view domain, std::string_view path, std::string_view name,
                       std::string_view value, bool secure, bool removed = false);

// How far a cookie that host set with a Domain attribute reaches. A domain the host lies in (its own
// name included) takes the cookie for every host inside it, unless it is a public suffix such as
// "com" or "com.cn" that unrelated sites share: such a suffix keeps the cookie on the host alone when
// it is the host's own name, and refuses it otherwise, as does any domain the host is not in.
enum class CookieReach { Refused, Host, Domain };
CookieReach cookie_domain_reach(std::string_view host, std::string_view domain);

} // namespace Common
