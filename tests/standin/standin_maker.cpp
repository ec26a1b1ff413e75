// The maker's site on the stand-in: the pages the windows show in their browsers (news, help, the
// advertisements, the other products) and those the desktop browser opens (the site, the forum, the
// download page), each a small page of its own that says what it stands for.

#include <mutex>
#include <string>

#include <httplib.h>

#include "standin/standin.h"

namespace StandIn {

namespace {

struct MakerPage
{
    const char *path;
    const char *title;
    const char *body;
    const char *style = "";
};

// Each sized for the browser that shows it.
const MakerPage kMakerPages[] = {
    {"/news.html", "最新公告",
        "<b>最新公告</b><ul style=\"padding-left:14px;margin:6px 0\">"
        "<li>12-01 Kovrel辅助 V6.9 发布</li><li>11-20 线路管理更快了</li><li>11-05 新增挖宝系统</li>"
        "<li>10-18 环球之旅活动开始</li><li>09-30 猜灯谜上线</li><li>09-12 支持快速登录</li></ul>"
        "<p style=\"color:#666\">演示站点的公告</p>"},
    {"/help.html", "帮助说明",
        "<b>使用帮助</b><ol style=\"padding-left:18px;margin:6px 0\">"
        "<li>在登录窗口选择账号，点击“登录”。</li><li>首次登录可先进行软件设置，按“否”使用默认设置。</li>"
        "<li>登录后辅助自动上客、发车，火车回来后再次发车。</li><li>“取消挂机”停止，“开始挂机”继续。</li>"
        "<li>房屋、火车的升级和线路管理在“软件设置”里选择。</li></ol>"
        "<p style=\"color:#666\">这是演示站点的帮助页。</p>"},
    {"/promo/1.html", "广告", "<b>广告</b><p>Kovrel辅助 会员版<br>发车更快，挂机更稳！</p>", "background:#fff8e0;"},
    {"/promo/2.html", "广告", "<b>广告</b><p>好友越多，线路越多<br>邀请好友一起玩！</p>", "background:#e8f4ff;"},
    {"/promo/3.html", "广告", "<b>广告</b><p>挖宝系统上线<br>每天免费挖三次！</p>", "background:#eefae8;"},
    {"/promo/4.html", "广告", "<b>广告</b><p>此处广告位招租<br>bug@kovrel.invalid</p>", "background:#f4f4f4;"},
    {"/series.html", "Vantor系列",
        "<b>Vantor系列</b><ul style=\"padding-left:14px;margin:6px 0\">"
        "<li>Kovrel辅助：火车小镇自动发车</li><li>Vantor牧场助手：自动收获、喂养</li>"
        "<li>Vantor餐厅助手：自动做菜、上菜</li></ul><p style=\"color:#666\">演示站点的产品列表</p>"},
    // The popup's browser sits 12 pixels left of and 19 above its window: the page keeps that much
    // blank before its content.
    {"/popup.html", "广告", "<b>广告</b><p>Kovrel辅助 会员版</p><p>发车更快，挂机更稳！<br>现在开通送一个月。</p>",
        "margin:27px 8px 8px 20px;background:#fff8e0;"},
    {"/", "Kovrel辅助", "<b>Kovrel辅助 官方网站</b><p>这是演示用的网站。</p>"},
    {"/thread-37180-1-1.html", "论坛", "<b>Kovrel辅助 论坛</b><p>灯谜答案讨论帖（演示）</p>"},
    {"/setup/VAXO.html", "下载", "<b>下载 Kovrel辅助</b><p>演示站点不提供下载。</p>"},
};

} // namespace

std::string demoPage(const std::string &title, const std::string &body, const std::string &style)
{
    // Form controls keep a font of their own unless told to take the page's.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
        + "</title><style>body{font-family:'WenQuanYi Zen Hei Mono';font-size:12px;" + style
        + "}input,button,select,textarea{font:inherit}</style></head><body>" + body + "</body></html>";
}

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
        for (const MakerPage &page : kMakerPages) {
            if (request.path == page.path) {
                response.set_content(demoPage(page.title, page.body, page.style), "text/html; charset=utf-8");
                return;
            }
        }
        // The login window's hidden browser and any page not listed: a small advertisement.
        response.set_content(demoPage("广告", "<b>广告</b><p>Kovrel辅助</p>"), "text/html; charset=utf-8");
    });
}

} // namespace StandIn
