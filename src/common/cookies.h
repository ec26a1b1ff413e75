#pragma once
// The process-wide cookie store: what an address would be sent, and the cookies the embedded browser
// receives, copied in so that the program's own requests carry the same login.

#include <string>
#include <string_view>

namespace Common {

// "name=value; name2=value2" of the unexpired cookies the store holds for an "http://" address (host
// and path matched); "" when there are none.
std::string InternetGetCookie(std::string_view url);

// Puts a cookie the browser received into the store. domain is the browser's: a leading "." makes a
// domain cookie, otherwise it belongs to that host alone. removed true takes it out again.
void InternetSetCookie(std::string_view domain, std::string_view path, std::string_view name,
                       std::string_view value, bool secure, bool removed = false);

} // namespace Common
