// The HTML automation object on real pages: a page served by a loopback server, shown in a browser view
// that lies a few levels below a window.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "common/ui/htmlautomation.h"
#include "standin/rawserver.h"

using Common::HtmlAutomation;

namespace {

// Two frames, the first holding one of its own; frames written inline stay on the page's origin.
const std::string kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Start</title></head><body>"
    "<form><input id=\"user\" type=\"TEXT\" value=\"Someone\"><input id=\"pass\" type=\"password\" value=\"\">"
    "<input id=\"agree\" type=\"checkbox\"><input id=\"go\" type=\"button\" value=\"Go\" "
    "onclick=\"document.title='clicked'\"><input id=\"amount\" type=\"number\" value=\"3\"></form>"
    "<p id=\"note\">A Long Notice Text</p>"
    "<iframe srcdoc=\"<body><p id='f1'>first</p><iframe srcdoc=&quot;<body><p id='inner'>inner</p></body>&quot;>"
    "</iframe></body>\"></iframe>"
    "<iframe srcdoc=\"<body><p id='f2'>second</p></body>\"></iframe>"
    "</body></html>";

// Runs the event loop in short slices until done() holds, so page loads and timers on this thread
// can make progress meanwhile. The condition is tested before the clock, so one that already holds
// succeeds even with ms at 0.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers script dialogs without opening a modal box that would hold up the test, and counts
// alerts and confirms so that a test can tell whether one got through to the page.
class CountingPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    int dialogs = 0;

protected:
    void javaScriptAlert(const QUrl &, const QString &) override { ++dialogs; }
    bool javaScriptConfirm(const QUrl &, const QString &) override
    {
        ++dialogs;
        return true;
    }
};

// Puts the browser view under the window's second child, beside an empty sibling, so finding it
// takes a search through more than the first child and more than one level.
class HtmlAutomationWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.setResponse(StandIn::RawServer::response(kPage, "Content-Type: text/html; charset=utf-8\r\n"));
        window = std::make_unique<QWidget>();
        auto *middle = new QWidget(window.get());
        (new QVBoxLayout(window.get()))->addWidget(new QWidget(window.get()));
        window->layout()->addWidget(middle);
        // Each object is parented to the one above it, page to view to middle to window, so
        // destroying the window frees them all.
        view = new QWebEngineView(middle);
        page = new CountingPage(view);
        view->setPage(page);
        (new QVBoxLayout(middle))->addWidget(view);
        window->resize(640, 480);
        window->show();
        load();
    }

    // Also called in mid-test to replace the document. A failed ASSERT leaves this helper but not
    // a test body that called it.
    void load()
    {
        bool finished = false;
        // The success flag is ignored, so a failed load ends the wait too.
        auto connection = QObject::connect(view, &QWebEngineView::loadFinished, [&finished](bool) { finished = true; });
        view->load(QUrl(QString::fromStdString(server.base() + "/")));
        ASSERT_TRUE(waitFor([&] { return finished; }));
        // The lambda refers to the local variable finished; left connected, it would write to a
        // dead variable at the next load.
        QObject::disconnect(connection);
    }

    // Returns the element's number counted from 1, or 0 if there is none. The search may rewrite
    // the text it is given, hence the local copy; the last argument asks for the whole value to
    // match, not a part of it.
    int findById(HtmlAutomation &html, const std::string &id)
    {
        std::string value = id;
        return html.FindElement(value, "id", {}, true);
    }

    // Members are destroyed in reverse order, so the window and its page go before the server they
    // load from.
    StandIn::RawServer server;
    std::unique_ptr<QWidget> window;
    QWebEngineView *view = nullptr;
    CountingPage *page = nullptr;
};

TEST_F(HtmlAutomationWindow, ReadsAndWritesTheDocumentOfAViewBelowTheWindow)
{
    HtmlAutomation html;
    ASSERT_TRUE(html.DocumentFromWindow(window.get()));
    EXPECT_EQ(html.CurrentDocument(), view->page());
    EXPECT_EQ(html.GetTitle(), "Start");
    EXPECT_EQ(html.GetUrl(), server.base() + "/");
    EXPECT_EQ(html.GetDocumentState(), "complete");
    EXPECT_NE(html.GetPageSource().find("A Long Notice Text"), std::string::npos);

    // Texts go into the page as literals: quotes, script ends and template markers stay text.
    const std::string title = "a\"b'c</script>${x}`\\n 中文"; // a title keeps no line breaks
    html.SetTitle(title);
    EXPECT_EQ(html.GetTitle(), title);

    // Writing replaces the document instead of adding to it: the new text is found and the old
    // notice is gone.
    html.WriteDocument("<html><body><p id='w'>written</p></body></html>");
    EXPECT_NE(html.GetPageSource().find("written"), std::string::npos);
    EXPECT_EQ(html.GetPageSource().find("A Long Notice Text"), std::string::npos);
}

TEST_F(HtmlAutomationWindow, WindowWithoutBrowserGivesNoDocument)
{
    HtmlAutomation html;
    QWidget plain;
    // The child gives the search a level to go down without finding a browser there; plain owns
    // it.
    new QWidget(&plain);
    EXPECT_FALSE(html.DocumentFromWindow(&plain));
    EXPECT_FALSE(html.DocumentFromWindow(nullptr));
    EXPECT_EQ(html.CurrentDocument(), nullptr);
    EXPECT_EQ(html.GetTitle(), "");
    html.CollectElements("input");
    EXPECT_EQ(html.ElementCount(), 0);
}

TEST_F(HtmlAutomationWindow, CollectsByTagAndTypeAndSearches)
{
    HtmlAutomation html;
    ASSERT_TRUE(html.DocumentFromWindow(window.get()));

    html.CollectElements("input", "Text"); // the filter is not lower-cased
    EXPECT_EQ(html.ElementCount(), 0);
    // The markup says type="TEXT", yet the lower-case filter finds it, so the element's side of
    // the comparison is in lower case.
    html.CollectElements("input", "text");
    ASSERT_EQ(html.ElementCount(), 1);
    EXPECT_EQ(html.ElementType(1), "text");
    EXPECT_EQ(html.GetElementText(1, "id"), "user");

    // Collecting adds to what is already held; without this the text input would stand twice and
    // the count would be 6, not 5.
    html.ClearElements();
    html.CollectElements("input");
    ASSERT_EQ(html.ElementCount(), 5);
    // An element reports the type filter it was collected with, or the tag when there was none, so
    // the number input is "input" here.
    EXPECT_EQ(html.ElementType(5), "input");
    EXPECT_EQ(html.ElementType(0), "");
    EXPECT_EQ(html.ElementType(6), "");

    std::string value = "OME";
    // By default a part of the value is enough and case is ignored: "OME" is lowered in the
    // caller's variable, then found inside "Someone".
    EXPECT_EQ(html.FindElement(value, "value"), 1);
    EXPECT_EQ(value, "ome");
    value = "OME";
    // Asked for as a whole value, "ome" is not "someone", so the result is 0.
    EXPECT_EQ(html.FindElement(value, "value", {}, true), 0);

    std::vector<int> found {7, 8};
    value = "A";
    // The old 7 and 8 are dropped, not kept in front. Of the ids user, pass, agree, go and amount,
    // those with an "a" are numbers 2, 3 and 5.
    EXPECT_EQ(html.FindElements(found, value, "id", "input"), 3);
    EXPECT_EQ(found, (std::vector<int> {2, 3, 5}));
    value = "nowhere";
    EXPECT_EQ(html.FindElements(found, value, "id"), 0);
    EXPECT_TRUE(found.empty());
    value = "a";
    EXPECT_EQ(html.FindElements(found, value, "id", "text"), 0); // no element was collected with that type
}

TEST_F(HtmlAutomationWindow, ReadsWritesAndCallsElementProperties)
{
    HtmlAutomation html;
    ASSERT_TRUE(html.DocumentFromWindow(window.get()));
    html.CollectElements("input");
    const int user = findById(html, "user");
    const int agree = findById(html, "agree");
    const int amount = findById(html, "amount");
    const int go = findById(html, "go");
    ASSERT_TRUE(user && agree && amount && go);

    // Pasted unescaped into a script, this text would close its string literal and run the alert,
    // which the dialog count below would show.
    EXPECT_TRUE(html.SetElementText(user, "value", "x\"y');alert(1);//"));
    EXPECT_EQ(html.GetElementText(user, "value"), "x\"y');alert(1);//");
    EXPECT_EQ(page->dialogs, 0);

    EXPECT_FALSE(html.GetElementBool(agree, "checked"));
    EXPECT_TRUE(html.SetElementBool(agree, "checked", true));
    EXPECT_TRUE(html.GetElementBool(agree, "checked"));

    EXPECT_EQ(html.GetElementNumber(amount, "valueAsNumber"), 3.0);
    EXPECT_TRUE(html.SetElementNumber(amount, "valueAsNumber", 7.5));
    EXPECT_EQ(html.GetElementText(amount, "value"), "7.5");
    // A property the element lacks reads as 0 instead of failing.
    EXPECT_EQ(html.GetElementNumber(user, "nothingHere"), 0.0);

    html.CallElementMethod(go, "click");
    EXPECT_EQ(html.GetTitle(), "clicked");
    html.CallElementMethod(go, "noSuchMethod"); // nothing happens

    // Numbers run from 1 to the count, so 0 and 6 lie just outside: setters report false, getters
    // give an empty value and the method call does nothing.
    for (int outside : {0, html.ElementCount() + 1}) {
        EXPECT_FALSE(html.SetElementText(outside, "value", "x"));
        EXPECT_EQ(html.GetElementText(outside, "value"), "");
        EXPECT_FALSE(html.SetElementBool(outside, "checked", true));
        EXPECT_FALSE(html.GetElementBool(outside, "checked"));
        EXPECT_FALSE(html.SetElementNumber(outside, "value", 1));
        EXPECT_EQ(html.GetElementNumber(outside, "value"), 0.0);
        html.CallElementMethod(outside, "click");
    }
}

TEST_F(HtmlAutomationWindow, SearchesFramesBreadthFirst)
{
    HtmlAutomation html;
    ASSERT_TRUE(html.DocumentFromWindow(window.get()));
    html.CollectElements("p");
    ASSERT_EQ(html.ElementCount(), 4);
    // Both outer frames come before the nested one; going depth first would put "inner" ahead of
    // "f2".
    const std::vector<std::string> order {"note", "f1", "f2", "inner"};
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(html.GetElementText(i, "id"), order[std::size_t(i - 1)]);
    std::string value = "NOTICE";
    EXPECT_EQ(html.FindElement(value, "textContent"), 1);
    value = "INNER";
    // A whole-value match still ignores case, as "INNER" finds "inner".
    EXPECT_EQ(html.FindElement(value, "textContent", "p", true), 4);
}

TEST_F(HtmlAutomationWindow, ScriptsAndDialogs)
{
    HtmlAutomation html;
    ASSERT_TRUE(html.DocumentFromWindow(window.get()));
    EXPECT_TRUE(html.ExecScript("alert('one')"));
    EXPECT_EQ(page->dialogs, 1);
    EXPECT_FALSE(html.ExecScript("MsgBox 1", "VBScript"));

    html.SuppressDialogs();
    EXPECT_TRUE(html.ExecScript("alert('two'); confirm('three'); prompt('four'); showModalDialog('x');", "JScript"));
    EXPECT_EQ(page->dialogs, 1);

    // The collected elements are kept where the page's scripts cannot reach them.
    html.CollectElements("input");
    // The title carries the answer back, since ExecScript itself reports only success; typeof
    // yields "undefined" for a missing name without throwing.
    ASSERT_TRUE(html.ExecScript("document.title = typeof window.__kovrelElements;"));
    EXPECT_EQ(html.GetTitle(), "undefined");
}

TEST_F(HtmlAutomationWindow, CopiesOutliveTheOriginalAndPagesThatGo)
{
    auto html = std::make_unique<HtmlAutomation>();
    ASSERT_TRUE(html->DocumentFromWindow(window.get()));
    html->CollectElements("input", "text");
    HtmlAutomation copy = html->Copy();
    html.reset();
    ASSERT_EQ(copy.ElementCount(), 1);
    // The condition never holds, so this simply runs events for about 200 ms.
    waitFor([] { return false; }, 200); // let the original's release reach the page
    EXPECT_EQ(copy.GetElementText(1, "id"), "user");

    // A new document empties the store: the old elements read as nothing.
    load();
    // The count is the copy's own and survives the reload, though the element behind it no longer
    // answers.
    EXPECT_EQ(copy.ElementCount(), 1);
    EXPECT_EQ(copy.GetElementText(1, "id"), "");
    copy.CollectElements("input", "text");
    // The stale element keeps number 1, so the newly collected one is number 2.
    EXPECT_EQ(copy.GetElementText(2, "id"), "user");

    // The page itself going leaves the elements with nowhere to answer from.
    delete view;
    // Deleting the view also removed it from its parent, so the window's teardown will not delete
    // it again.
    view = nullptr;
    EXPECT_EQ(copy.GetElementText(2, "id"), "");
    EXPECT_EQ(copy.CurrentDocument(), nullptr);
}

TEST_F(HtmlAutomationWindow, BrowserOfItsOwn)
{
    HtmlAutomation html;
    // Before a browser is created, the calls answer with neutral values: state 0, and -1 for a
    // command.
    EXPECT_EQ(html.GetReadyState(), 0);
    EXPECT_EQ(html.ExecWB(22), -1);
    ASSERT_TRUE(html.CreateBrowser(false));
    EXPECT_FALSE(html.GetVisible());
    html.SetVisible(true);
    EXPECT_TRUE(html.GetVisible());
    html.Navigate(server.base() + "/");
    ASSERT_TRUE(waitFor([&] { return html.GetReadyState() == 4; }));
    EXPECT_EQ(html.CurrentDocument(), nullptr); // the browser's page is not taken by itself
    html.ReplaceDocument(html.GetDocument());
    EXPECT_EQ(html.GetTitle(), "Start");
    EXPECT_EQ(html.ExecWB(17), 0);
    EXPECT_EQ(html.ExecWB(999), -1);

    html.Quit();
    // The window may go only after Quit has returned, so events are run until its handle reads as
    // null.
    EXPECT_TRUE(waitFor([&] { return html.GetHwnd() == nullptr; }, 5000));
}

} // namespace
