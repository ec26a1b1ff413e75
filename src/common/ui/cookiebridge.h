#pragma once
// One cookie store for the web views and the program's own requests, as on the platform the program
// was made for. The web views keep their cookies in the default web profile, the requests in the
// transport's process-wide store; the bridge passes each change on one side to the other as that one
// cookie, judged by the rules of the side it reaches against the address that really set it, so that a
// page's logout ends a login made by the program's requests, and the reverse.

namespace Common {

// The longest settle_browser_cookies() waits.
inline constexpr int kCookieSettleLimitMs = 2000;

// Joins the two stores for the rest of the process; later calls do nothing. GUI thread, with a
// QApplication. Cookies servers set from now on reach the web views.
void install_cookie_bridge();

// Waits, handling events, until every change the web views have made to their cookies so far has
// reached the program's store: the web engine reports its changes later than the page loads. At most
// kCookieSettleLimitMs, less when the session work is abandoned; true when they all arrived. Without
// the bridge there is nothing to wait for.
bool settle_browser_cookies();

// For tests: the web engine's report that ends the wait goes unheard, as if it never came.
void set_cookie_settle_unheard_for_testing(bool unheard);

} // namespace Common
