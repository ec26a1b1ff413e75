/*
 * Reads and writes libcurl's shared cookie store through short-lived handles, as Netscape
 * cookie-file lines in both directions. A cookie handed to the program is parsed by Qt, judged
 * against its host, written as such a line, counted in a tally and queued for a follower; one the
 * transport received is only counted and queued, since curl files it itself. The tally merely
 * tells when a purge is due: the purge rereads the store, drops the oldest cookies and rebuilds
 * the tally from what is left. Queue, tally and purge have separate locks, and the purge lock is
 * taken before the tally's.
 */
#include "common/cookies.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <curl/curl.h>

#include "common/curl_support.h"
#include "common/http.h"
#include "common/runtime.h"

namespace Common {

namespace {

// The domain is lower-cased here but the host is compared as given, so callers must pass it in
// lower case.
bool hostMatches(const std::string &host, std::string domain, bool tailMatch)
{
    if (!domain.empty() && domain.front() == '.')
        domain.erase(0, 1);
    domain = text_to_lower(domain);
    if (host == domain)
        return true;
    return tailMatch && host.size() > domain.size() && host.ends_with("." + domain);
}

// Qt's cookie jar carries the list of public suffixes: it refuses a cookie for a domain that is one.
class SuffixCheck : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::validateCookie;
};

bool isPublicSuffix(const std::string &domain)
{
    // A single label ("com", "internal") is a registry of its own, listed or not.
    if (domain.find('.') == std::string::npos)
        return true;
    const QString name = QString::fromStdString(domain);
    QNetworkCookie cookie("n", "v");
    cookie.setDomain(QLatin1Char('.') + name);
    // The probe host "x." plus the name lies inside the domain without being equal to it. Qt
    // accepts a cookie whose domain is the host itself, even a suffix, so asking with the bare
    // name would prove nothing.
    return !SuffixCheck().validateCookie(cookie, QUrl(QStringLiteral("http://x.") + name + QLatin1Char('/')));
}

bool isAddress(const std::string &host)
{
    return !QHostAddress(QString::fromStdString(host)).isNull();
}

long long unixNow()
{
    return static_cast<long long>(std::time(nullptr));
}

bool hasLineBreakOrTab(std::string_view text)
{
    return text.find_first_of("\t\r\n") != std::string_view::npos;
}

// The store's own line for a cookie (Netscape cookie-file form, "#HttpOnly_" in front of such a
// cookie); removed gives it an expiry in the past, which replaces the stored one and lets it go.
bool addLine(const StoredCookie &cookie, bool removed)
{
    // Tabs separate the fields and a line break ends the line, so either one inside a value would
    // change what the line says. Such a cookie is turned away whole.
    if (cookie.domain.empty() || cookie.domain == "." || cookie.name.empty() || hasLineBreakOrTab(cookie.domain)
        || hasLineBreakOrTab(cookie.path) || hasLineBreakOrTab(cookie.name) || hasLineBreakOrTab(cookie.value))
        return false;
    const bool tailMatch = cookie.domain.starts_with(".");
    // An expiry of 0 means a session cookie, which is why a removal writes 1, one second after the
    // start of 1970, and not 0.
    const std::string line = (cookie.httpOnly ? "#HttpOnly_" : "") + text_to_lower(cookie.domain) + '\t'
        + (tailMatch ? "TRUE" : "FALSE") + '\t' + (cookie.path.empty() ? std::string("/") : cookie.path) + '\t'
        + (cookie.secure ? "TRUE" : "FALSE") + '\t' + std::to_string(removed ? 1 : std::max(0LL, cookie.expiry))
        + '\t' + cookie.name + '\t' + cookie.value;
    CURL *easy = Curl::new_handle();
    if (!easy)
        return false;
    // The handle is attached to the shared store, so the cookie outlives the handle. The true
    // returned below says that the line was handed over, not that curl kept it.
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(easy);
    return true;
}

// --- Following what servers set ---------------------------------------------------------------------

std::mutex g_receivedMutex;
// Oldest first. This and the three variables below are guarded by g_receivedMutex.
std::deque<ReceivedCookie> g_received;
std::size_t g_receivedBytes = 0;
// Null while nobody follows; passOn() then queues nothing.
void (*g_wake)() = nullptr;
// True when the next arrival must call g_wake. It goes false with that call and true again with
// the next take, so a burst of cookies causes one wake.
bool g_wakeDue = true;

void passOn(std::string_view url, std::string_view setCookie)
{
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(g_receivedMutex);
        if (!g_wake)
            return;
        g_received.push_back({std::string(url), std::string(setCookie)});
        g_receivedBytes += url.size() + setCookie.size();
        // Whoever follows has fallen far behind: the oldest go, the rest keep their order.
        while (g_receivedBytes > kReceivedCookieBytes && !g_received.empty()) {
            // Takes off exactly what was added for that entry. An entry larger than the whole
            // limit ends up dropping itself, which leaves the queue empty.
            g_receivedBytes -= g_received.front().url.size() + g_received.front().setCookie.size();
            g_received.pop_front();
        }
        if (g_wakeDue) {
            g_wakeDue = false;
            wake = g_wake;
        }
    }
    // Called after the lock is released, so that wake may itself call take_received_cookies()
    // without a deadlock. A follower that has just been replaced can therefore still get one last
    // call.
    if (wake)
        wake();
}

// --- Limits -------------------------------------------------------------------------------------------

// The cookies each site holds as far as this process knows: exact after each purge, and since then
// every cookie set counted once by its domain, path and name. Counting a cookie the transport then
// refused only brings the next look forward.
struct Tally
{
    std::mutex mutex;
    // Site to the cookieKey() of each of its cookies; a site without cookies has no entry.
    std::unordered_map<std::string, std::unordered_set<std::string>> sites;
    // The sum of the sizes of all sets in sites; every change to a set must be matched here.
    std::size_t total = 0;
    bool due = false;
};

Tally &tally()
{
    static Tally instance;
    return instance;
}

// Held for a whole purge, so that two threads never pick cookies to drop from the same store at
// once.
std::mutex g_purgeMutex;

std::string cookieKey(const std::string &domain, const std::string &path, const std::string &name)
{
    // The domain's leading dot stays in the key, so a host-only cookie and a domain cookie of the
    // same name count as two.
    return text_to_lower(domain) + '\t' + path + '\t' + name;
}

void noteCookie(const std::string &domain, const std::string &path, const std::string &name, bool removed)
{
    const std::string site = cookie_site(domain);
    if (site.empty())
        return;
    const std::string key = cookieKey(domain, path, name);
    Tally &counts = tally();
    std::lock_guard lock(counts.mutex);
    std::unordered_set<std::string> &keys = counts.sites[site];
    if (removed) {
        // erase() returns 0 or 1, so removing a cookie that was never counted leaves the total
        // right. The lookup above may have created an empty set for it, which goes again below.
        counts.total -= keys.erase(key);
        if (keys.empty())
            counts.sites.erase(site);
        return;
    }
    // A cookie that replaces one with the same key is not counted twice.
    if (keys.insert(key).second)
        ++counts.total;
    if (keys.size() > kMaxSiteCookies || counts.total > kMaxCookies)
        counts.due = true;
}

// A reply's cookie as the transport will file it, near enough for counting.
void noteReceived(std::string_view url, std::string_view setCookie)
{
    const QUrl address(QString::fromUtf8(url.data(), qsizetype(url.size())));
    for (QNetworkCookie cookie : QNetworkCookie::parseCookies(QByteArray(setCookie.data(), qsizetype(setCookie.size())))) {
        // Fills a missing domain or path from the address and puts the leading dot before a given
        // domain, so that the key has the form the store's own cookies give.
        cookie.normalize(address);
        const bool removed = !cookie.isSessionCookie() && cookie.expirationDate().toSecsSinceEpoch() <= unixNow();
        noteCookie(cookie.domain().toStdString(), cookie.path().toStdString(), cookie.name().toStdString(), removed);
    }
}

} // namespace

CookieReach cookie_domain_reach(std::string_view host, std::string_view domain)
{
    const std::string server = text_to_lower(host);
    std::string name = text_to_lower(domain);
    if (name.starts_with("."))
        name.erase(0, 1);
    if (name.empty() || server.empty())
        return CookieReach::Refused;
    // An address is no domain: nothing lies inside it.
    if (isAddress(server))
        return name == server ? CookieReach::Host : CookieReach::Refused;
    if (server != name && !server.ends_with("." + name))
        return CookieReach::Refused;
    if (isPublicSuffix(name))
        return server == name ? CookieReach::Host : CookieReach::Refused;
    return CookieReach::Domain;
}

std::string default_cookie_path(std::string_view urlPath)
{
    // The query goes first, so that a slash in it is not taken for a folder: "/a/b?q=/c" gives
    // "/a". A path such as "/a", whose only slash is the first, gives "/".
    urlPath = urlPath.substr(0, urlPath.find_first_of("?#"));
    const auto slash = urlPath.rfind('/');
    if (!urlPath.starts_with("/") || slash == 0 || slash == std::string_view::npos)
        return "/";
    return std::string(urlPath.substr(0, slash));
}

std::string cookie_site(std::string_view domain)
{
    std::string name = text_to_lower(domain);
    while (name.starts_with("."))
        name.erase(0, 1);
    if (name.empty() || isAddress(name))
        return name;
    // Purges ask for the site of every stored cookie, and each miss may put several questions to
    // Qt, so answers are remembered.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::string> known;
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.find(name); found != known.end())
            return found->second;
    }
    // The shortest ending of the name that is not a public suffix: the part a registry handed out.
    std::string site = name;
    // Tries the endings from the shortest up: for "a.shop.com.cn" first "cn", then "com.cn", both
    // suffixes, then "shop.com.cn", which is the site. If every ending is a suffix, the whole name
    // stays the site.
    for (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0; dot = name.rfind('.', dot - 1)) {
        const std::string ending = name.substr(dot + 1);
        if (!isPublicSuffix(ending)) {
            site = ending;
            break;
        }
    }
    // The search ran without the lock, so two threads may have worked out the same name; their
    // answers agree, and emplace() keeps the first.
    std::lock_guard lock(mutex);
    if (known.size() >= 4096)
        known.clear();
    known.emplace(name, site);
    return site;
}

std::vector<StoredCookie> stored_cookies()
{
    std::vector<StoredCookie> found;
    CURL *reader = Curl::new_handle();
    if (!reader)
        return found;
    curl_slist *cookies = nullptr;
    if (curl_easy_getinfo(reader, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        const long long at = unixNow();
        for (curl_slist *item = cookies; item; item = item->next) {
            std::string line = item->data;
            const bool httpOnly = line.starts_with("#HttpOnly_");
            // 10 is the length of "#HttpOnly_". Without this cut the prefix would become part of
            // the domain.
            if (httpOnly)
                line.erase(0, 10);
            // Netscape cookie-file form: domain, tail match, path, secure, expiry, name, value.
            const auto fields = text_split(line, "\t");
            if (fields.size() < 7 || fields[5].empty())
                continue;
            const long long expiry = std::atoll(fields[4].c_str());
            if (expiry != 0 && expiry < at)
                continue;
            StoredCookie cookie {fields[0], fields[2], fields[5], fields[6], fields[3] == "TRUE", httpOnly, expiry};
            // Puts the tail match back as a leading dot, the form addLine() reads it from, so a
            // cookie can be written back as it was read.
            if (fields[1] == "TRUE" && !cookie.domain.starts_with("."))
                cookie.domain.insert(0, ".");
            found.push_back(std::move(cookie));
        }
    }
    curl_slist_free_all(cookies);
    curl_easy_cleanup(reader);
    return found;
}

std::string InternetGetCookie(std::string_view url)
{
    const std::string host = UrlHost(url);
    std::string path = UrlPath(url);
    path = path.substr(0, path.find('?'));
    if (host.empty())
        return {};
    std::string text;
    for (const StoredCookie &cookie : stored_cookies()) {
        if (!hostMatches(host, cookie.domain, cookie.domain.starts_with(".")) || !path.starts_with(cookie.path))
            continue;
        if (!text.empty())
            text += "; ";
        text += cookie.name + "=" + cookie.value;
    }
    return text;
}

bool InternetSetCookie(std::string_view url, std::string_view setCookie)
{
    const QUrl address(QString::fromUtf8(url.data(), qsizetype(url.size())));
    const QString scheme = address.scheme().toLower();
    const std::string host = address.host().toStdString();
    if (!address.isValid() || host.empty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    bool taken = false;
    for (const QNetworkCookie &cookie :
        QNetworkCookie::parseCookies(QByteArray(setCookie.data(), qsizetype(setCookie.size())))) {
        // As browsers do: only a secure origin sets a secure cookie.
        if (cookie.isSecure() && scheme != QLatin1String("https"))
            continue;
        StoredCookie stored;
        // Host-only unless a Domain attribute with the reach Domain widens it below.
        stored.domain = host;
        if (!cookie.domain().isEmpty()) {
            const CookieReach reach = cookie_domain_reach(host, cookie.domain().toStdString());
            if (reach == CookieReach::Refused)
                continue;
            if (reach == CookieReach::Domain) {
                stored.domain = text_to_lower(cookie.domain().toStdString());
                if (!stored.domain.starts_with("."))
                    stored.domain.insert(0, ".");
            }
        }
        // Qt leaves the path empty where the attribute is missing or not an absolute path.
        stored.path = cookie.path().isEmpty() ? default_cookie_path(address.path(QUrl::FullyEncoded).toStdString())
                                              : cookie.path().toStdString();
        stored.name = cookie.name().toStdString();
        stored.value = cookie.value().toStdString();
        stored.secure = cookie.isSecure();
        stored.httpOnly = cookie.isHttpOnly();
        bool removed = false;
        if (!cookie.isSessionCookie()) {
            stored.expiry = cookie.expirationDate().toSecsSinceEpoch();
            // A cookie that expires in this very second already counts as removed.
            removed = stored.expiry <= unixNow();
        }
        if (addLine(stored, removed)) {
            noteCookie(stored.domain, stored.path, stored.name, removed);
            taken = true;
        }
    }
    keep_cookie_limits();
    // The header is passed on whole, whatever the loop took from it; only the early return above
    // keeps one back.
    passOn(url, setCookie);
    return taken;
}

void put_stored_cookie(const StoredCookie &cookie, bool removed)
{
    if (!addLine(cookie, removed))
        return;
    // addLine() writes an empty path as "/", so it must be counted as "/" too, or the key would
    // not match the stored cookie.
    noteCookie(cookie.domain, cookie.path.empty() ? std::string("/") : cookie.path, cookie.name, removed);
    keep_cookie_limits();
}

void follow_received_cookies(void (*wake)())
{
    std::lock_guard lock(g_receivedMutex);
    g_wake = wake;
    g_wakeDue = true;
    if (!wake) {
        g_received.clear();
        g_receivedBytes = 0;
    }
}

std::vector<ReceivedCookie> take_received_cookies()
{
    std::lock_guard lock(g_receivedMutex);
    std::vector<ReceivedCookie> taken(std::make_move_iterator(g_received.begin()),
        std::make_move_iterator(g_received.end()));
    g_received.clear();
    g_receivedBytes = 0;
    // Set under the same lock that empties the queue: a cookie arriving now is either in this
    // batch or causes a new wake.
    g_wakeDue = true;
    return taken;
}

void cookie_received(std::string_view url, std::string_view setCookie)
{
    // No purge here, as this runs inside curl's header callback; the transport calls
    // keep_cookie_limits() once the exchange is done.
    noteReceived(url, setCookie);
    passOn(url, setCookie);
}

void keep_cookie_limits()
{
    Tally &counts = tally();
    {
        std::lock_guard lock(counts.mutex);
        if (!counts.due)
            return;
    }
    std::lock_guard purge(g_purgeMutex);
    {
        std::lock_guard lock(counts.mutex);
        if (!counts.due)
            return; // another thread purged meanwhile
        // Cleared before the store is read, so that a cookie counted while the purge runs can set
        // it again.
        counts.due = false;
    }

    // Each site's cookies in the store's order, oldest first.
    const std::vector<StoredCookie> all = stored_cookies();
    // The pointers lead into all, which must stay unchanged until the tally is rebuilt.
    std::unordered_map<std::string, std::deque<const StoredCookie *>> sites;
    for (const StoredCookie &cookie : all)
        sites[cookie_site(cookie.domain)].push_back(&cookie);
    std::size_t total = all.size();

    std::vector<const StoredCookie *> purged;
    // Only marks cookies for removal and adjusts total; the store itself changes further down,
    // once both limits have been worked out.
    const auto dropOldest = [&](std::deque<const StoredCookie *> &cookies, std::size_t keep) {
        while (cookies.size() > keep) {
            purged.push_back(cookies.front());
            cookies.pop_front();
            --total;
        }
    };
    // A site with 181 cookies loses 31 and keeps 150; one with exactly 180 keeps them all.
    for (auto &[site, cookies] : sites) {
        if (cookies.size() > kMaxSiteCookies)
            dropOldest(cookies, kSiteCookiesAfterPurge);
    }
    if (total > kMaxCookies) {
        // The largest sites pay first, so many small ones are not emptied for the sake of a few big ones.
        std::priority_queue<std::pair<std::size_t, std::string>> largest;
        for (const auto &[site, cookies] : sites)
            largest.emplace(cookies.size(), site);
        while (total > kCookiesAfterPurge && !largest.empty()) {
            auto [size, site] = largest.top();
            largest.pop();
            std::deque<const StoredCookie *> &cookies = sites[site];
            // One cookie at a time, then the site is queued again with its new size, so the big
            // sites shrink towards a common level. Queued sites are never empty, so the
            // subtraction cannot wrap.
            dropOldest(cookies, cookies.size() - 1);
            if (!cookies.empty())
                largest.emplace(cookies.size(), site);
        }
    }
    for (const StoredCookie *cookie : purged)
        addLine(*cookie, true);

    std::lock_guard lock(counts.mutex);
    // Rebuilt from the survivors, which also clears out cookies that were counted but never
    // stored. The due flag is left alone, since it may have been set anew meanwhile.
    counts.sites.clear();
    counts.total = 0;
    for (const auto &[site, cookies] : sites) {
        if (cookies.empty())
            continue;
        std::unordered_set<std::string> &keys = counts.sites[site];
        for (const StoredCookie *cookie : cookies)
            keys.insert(cookieKey(cookie->domain, cookie->path, cookie->name));
        counts.total += keys.size();
    }
}

} // namespace Common
