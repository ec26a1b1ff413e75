// The maker's site on the stand-in: the pages the main window and the login window show in their
// browsers (news, help, the forum...), each a small page of its own.

#include <mutex>
#include <string>

#include <httplib.h>

#include "standin/standin.h"

namespace StandIn {

void installMakerRoutes(Servers &servers)
{
    servers.get("maker", R"(/.*)", [&servers](const httplib::Request &request, httplib::Response &response) {
        {
            std::lock_guard lock(servers.worldMutex());
            const World &world = servers.world();
            if (auto it = world.makerRedirects.find(request.path); it != world.makerRedirects.end()) {
                response.set_redirect(it->second);
                return;
            }
            if (auto it = world.makerPages.find(request.path); it != world.makerPages.end()) {
                response.set_content(it->second, "text/html; charset=utf-8");
                return;
            }
        }
        std::string path = request.path;
        for (char &c : path) {
            if (c == '<' || c == '>' || c == '&' || c == '"')
                c = '_';
        }
        // The popup's browser sits 12 pixels left of and 19 above its window, so the maker's page for it
        // keeps that much blank before its content.
        const std::string margin = path == "/popup.html" ? "margin:27px 8px 8px 20px;" : "";
        response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kovrel</title></head>"
                             "<body style=\"font-family:sans-serif;font-size:12px;"
                + margin + "\"><p>Kovrel 辅助</p><p>" + path + "</p></body></html>",
            "text/html; charset=utf-8");
    });
}

} // namespace StandIn
