#include "common/cookies.h"

#include <cstdlib>
#include <ctime>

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
    return !SuffixCheck().validateCookie(cookie, QUrl(QStringLiteral("http://x.") + name + QLatin1Char('/')));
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
    if (!QHostAddress(QString::fromStdString(server)).isNull())
        return name == server ? CookieReach::Host : CookieReach::Refused;
    if (server != name && !server.ends_with("." + name))
        return CookieReach::Refused;
    if (isPublicSuffix(name))
        return server == name ? CookieReach::Host : CookieReach::Refused;
    return CookieReach::Domain;
}

std::vector<StoredCookie> stored_cookies()
{
    std::vector<StoredCookie> found;
    CURL *reader = Curl::new_handle();
    if (!reader)
        return found;
    curl_slist *cookies = nullptr;
    if (curl_easy_getinfo(reader, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        const auto now = static_cast<long long>(std::time(nullptr));
        for (curl_slist *item = cookies; item; item = item->next) {
            std::string line = item->data;
            const bool httpOnly = line.starts_with("#HttpOnly_");
            if (httpOnly)
                line.erase(0, 10);
            // Netscape cookie-file form: domain, tail match, path, secure, expiry, name, value.
            const auto fields = text_split(line, "\t");
            if (fields.size() < 7 || fields[5].empty())
                continue;
            const long long expiry = std::atoll(fields[4].c_str());
            if (expiry != 0 && expiry < now)
                continue;
            StoredCookie cookie {fields[0], fields[2], fields[5], fields[6], fields[3] == "TRUE", httpOnly, expiry};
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

void InternetSetCookie(std::string_view domain, std::string_view path, std::string_view name,
                       std::string_view value, bool secure, bool removed)
{
    const bool tailMatch = domain.starts_with(".");
    const std::string line = text_to_lower(domain) + '\t' + (tailMatch ? "TRUE" : "FALSE") + '\t'
        + (path.empty() ? std::string("/") : std::string(path)) + '\t' + (secure ? "TRUE" : "FALSE") + '\t'
        // An expiry in the past replaces the stored cookie and lets it go.
        + (removed ? "1" : "0") + '\t' + std::string(name) + '\t' + std::string(value);
    // A tab or line break would shift the fields of the line.
    const std::string fields = std::string(domain) + std::string(path) + std::string(name) + std::string(value);
    if (domain.empty() || name.empty() || fields.find_first_of("\t\r\n") != std::string::npos)
        return;
    CURL *easy = Curl::new_handle();
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(easy);
    Curl::cookies_changed();
}

} // namespace Common
