#pragma once
// Keeps the embedded browsers on the program's own servers. Their pages come over plain HTTP, so anyone
// on the path can write them: a page may take its view only to the hosts of servers.ini and the hosts
// inside their domains (the QQ pages move between the hosts of one domain), over http or https. A link
// the user clicks to anywhere else opens in the desktop browser, one page a click; nothing opens a
// window or a box of its own, and local files stay out of reach.

class QUrl;
class QWebEngineView;
class QWidget;

namespace Common {

// True for an http or https address on a host of servers.ini and its port there (the usual port of the
// scheme when it has none), or on a host inside the domain of one (the name a registrar hands out, as
// qq.com for xui.ptlogin2.qq.com) and the usual port of the scheme; an address by number only on that
// number.
bool web_address_allowed(const QUrl &url);

// Guards every web view inside the window: call once its form is set up, before any view loads. Their
// cookies are the program's own from then on (install_cookie_bridge).
void guard_web_views(QWidget *window);

// Ends what a guarded view does for good: what it is loading stops, and no request of its page goes out
// any more, so a page still on its way (a logout the login has overtaken) cannot change the cookies.
void close_web_view(QWebEngineView *view);

} // namespace Common
