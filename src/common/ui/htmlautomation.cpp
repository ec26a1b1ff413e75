/*
 * Drives web pages by building JavaScript as text, running it in a QWebEnginePage and turning the
 * answer into a C++ value. The document and element operations that need an answer go through
 * evaluate(), which waits in a local event loop, so other window code can run in the middle of
 * such a call. Collected elements stay in the page, in a Map keyed by handles from one
 * process-wide counter, while the C++ side keeps an ElementRef for each handle. A document has to
 * be set before elements are collected from it, and elements collected before they can be found or
 * used by index.
 */
#include "common/ui/htmlautomation.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "common/runtime.h"
#include "common/ui/controls.h"

namespace Common {

namespace {

// The load state is a dynamic property of the view, so copies of an HtmlAutomation that share a
// browser read the same state.
constexpr char kReadyStateProperty[] = "kovrelReadyState";
constexpr int kAnswerMs = 1000; // how long a window's page may take to answer DocumentFromWindow

// Handles are unique for the whole process, so a handle of a page that has since navigated (and lost
// its store) never names an element of the new document.
std::int64_t g_nextHandle = 1;

// The store of collected elements lives in the application world: the page's scripts cannot reach it.
const QString kStore = QStringLiteral(
    "const S = (window.__kovrelElements = window.__kovrelElements || new Map());"
    "const lower = s => s.replace(/[A-Z]/g, c => c.toLowerCase());"
    "const text = v => (v === undefined || v === null) ? '' : String(v);");

// Text such as a"b becomes ["a\"b"] and, without the brackets, "a\"b", which can stand in a script
// as a complete string literal with its quotes.
QString literal(const QJsonValue &value)
{
    // A one-element array serialises the value as JSON; the brackets come off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output has no blanks or final newline, so exactly one character comes off each end.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString literal(const std::string &text)
{
    return literal(QJsonValue(qstr(text)));
}

QString literal(std::int64_t number)
{
    return QString::number(number);
}

// No answer, null and any value that is not a string all become "", so a caller cannot tell an
// empty title from a page that did not answer.
std::string toText(const std::optional<QVariant> &value)
{
    return value && value->typeId() == QMetaType::QString ? value->toString().toStdString() : std::string();
}

// Depth first: the widget itself, then each child's whole subtree before the next child. Children
// that are not widgets, such as layouts, turn into null in the cast, and the null check ends their
// branch.
QWebEngineView *findView(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *view = qobject_cast<QWebEngineView *>(window))
        return view;
    for (QObject *child : window->children()) {
        if (auto *view = findView(qobject_cast<QWidget *>(child)))
            return view;
    }
    return nullptr;
}

} // namespace

// Owns one entry of a page's element store. It cannot be copied, because two objects with the same
// handle would each delete the entry; elements share it through shared_ptr instead.
struct HtmlAutomation::ElementRef
{
    QPointer<QWebEnginePage> page;
    std::int64_t handle = 0;

    ElementRef(QWebEnginePage *p, std::int64_t h) : page(p), handle(h) {}
    ElementRef(const ElementRef &) = delete;
    ElementRef &operator=(const ElementRef &) = delete;
    // The script tests for the store first because a page that has navigated may have none.
    // Deleting a handle that a newer store does not know has no effect, and a destroyed page
    // leaves the QPointer null, so nothing is run.
    ~ElementRef()
    {
        // Not waited for: a release must not run the event loop.
        if (page)
            page->runJavaScript(QStringLiteral("window.__kovrelElements && window.__kovrelElements.delete(%1);")
                                    .arg(literal(handle)),
                                QWebEngineScript::ApplicationWorld);
    }
};

HtmlAutomation::HtmlAutomation() = default;
HtmlAutomation::~HtmlAutomation() = default;
// Memberwise copying is enough: the QPointers own nothing, and the copied elements share their
// ElementRef objects.
HtmlAutomation::HtmlAutomation(const HtmlAutomation &other) = default;
HtmlAutomation &HtmlAutomation::operator=(const HtmlAutomation &other) = default;
HtmlAutomation::HtmlAutomation(HtmlAutomation &&other) noexcept = default;
HtmlAutomation &HtmlAutomation::operator=(HtmlAutomation &&other) noexcept = default;

HtmlAutomation HtmlAutomation::Copy() const
{
    return *this;
}

// --- the browser of its own ----------------------------------------------------------------------

bool HtmlAutomation::CreateBrowser(bool visible)
{
    // Qt aborts the process when a widget is made without a QApplication, so this case is turned
    // into a false result beforehand.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    auto *view = new QWebEngineView;
    // The view has no parent and m_browser does not own it, so closing is what deletes it, whether
    // by Quit() or by the user. m_browser then turns null by itself, which is why the other
    // methods test it.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setProperty(kReadyStateProperty, 0);
    // The handlers capture the view and not this object, as the browser may outlive the
    // HtmlAutomation that made it.
    QObject::connect(view, &QWebEngineView::loadStarted, view, [view] { view->setProperty(kReadyStateProperty, 1); });
    // The success flag of loadFinished is not taken, so 4 means that loading has ended, also after
    // a failed load.
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view] { view->setProperty(kReadyStateProperty, 4); });
    view->resize(800, 600);
    view->setVisible(visible);
    m_browser = view;
    return true;
}

void HtmlAutomation::Quit()
{
    if (m_browser)
        m_browser->close();
}

// Returns without waiting for the load. Until loadStarted arrives, GetReadyState() still gives the
// previous value, which may be the 4 of the page before.
void HtmlAutomation::Navigate(const std::string &address)
{
    if (m_browser)
        m_browser->load(QUrl::fromUserInput(QString::fromStdString(address)));
}

QWidget *HtmlAutomation::GetHwnd() const
{
    return m_browser;
}

QWebEnginePage *HtmlAutomation::GetDocument() const
{
    return m_browser ? m_browser->page() : nullptr;
}

int HtmlAutomation::GetReadyState() const
{
    return m_browser ? m_browser->property(kReadyStateProperty).toInt() : 0;
}

void HtmlAutomation::SetVisible(bool visible)
{
    if (m_browser)
        m_browser->setVisible(visible);
}

bool HtmlAutomation::GetVisible() const
{
    return m_browser && m_browser->isVisible();
}

// A command is looked up by its number: 17 triggers SelectAll and gives 0, while 14 is not in the
// table and gives -1. A 0 says that the action was triggered, not that the page has finished it.
int HtmlAutomation::ExecWB(int command)
{
    static const std::map<int, QWebEnginePage::WebAction> kActions = {
        {11, QWebEnginePage::Cut},   {12, QWebEnginePage::Copy},      {13, QWebEnginePage::Paste},
        {15, QWebEnginePage::Undo},  {16, QWebEnginePage::Redo},      {17, QWebEnginePage::SelectAll},
        {22, QWebEnginePage::Reload}, {23, QWebEnginePage::Stop},
    };
    const auto action = kActions.find(command);
    if (!m_browser || action == kActions.end())
        return -1;
    m_browser->page()->triggerAction(action->second);
    return 0;
}

// --- running our scripts ---------------------------------------------------------------------------

std::optional<QVariant> HtmlAutomation::evaluate(QWebEnginePage *page, const QString &script, int timeoutMs,
                                                 bool mainWorld)
{
    if (!page)
        return std::nullopt;
    // Shared by this call and the callback, so it must not live on the stack alone: a late
    // callback still finds a valid record. The QPointer is null once the loop is gone, so that
    // callback does not touch a dead loop.
    struct Answer
    {
        bool done = false;
        QVariant value;
        QPointer<QEventLoop> loop;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    answer->loop = &loop;
    // The answer may come after the wait has given up: it then only lands in the shared record.
    page->runJavaScript(script, mainWorld ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld,
                        [answer](const QVariant &value) {
                            answer->done = true;
                            answer->value = value;
                            if (answer->loop)
                                answer->loop->quit();
                        });
    // If the callback has already run, its quit() came before exec() and would be lost, and the
    // loop would then sit out the whole timeout.
    if (!answer->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A page deleted during the wait ends it at once instead of after timeoutMs.
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
    }
    // Tests done and not the value, so that a script answering null is still told apart from one
    // that did not answer.
    if (!answer->done)
        return std::nullopt;
    return answer->value;
}

std::optional<QVariant> HtmlAutomation::onDocument(const QString &script, bool mainWorld) const
{
    return evaluate(m_document, script, kWaitMs, mainWorld);
}

// Index 1 is m_elements[0]; with three elements, 0 and 4 give nullptr. The pointer leads into the
// vector, so it must not be used after elements are added or cleared, which may happen while a
// page is waited for.
const HtmlAutomation::Element *HtmlAutomation::element(int index) const
{
    if (index < 1 || index > ElementCount())
        return nullptr;
    return &m_elements[std::size_t(index - 1)];
}

std::optional<QVariant> HtmlAutomation::onElement(int index, const QString &body) const
{
    const Element *item = element(index);
    if (!item || !item->ref->page)
        return std::nullopt;
    // The function wrapper lets body use return and keeps the names S, lower, text and el out of
    // the global scope. All three arguments are filled in by one arg() call; with chained calls, a
    // "%2" inside a caller's text would be replaced as well. An element no longer in the store
    // answers null, which the callers turn into false, 0 or "".
    const QString script = QStringLiteral("(function () { %1 const el = S.get(%2); if (!el) return null; %3 })()")
                               .arg(kStore, literal(item->ref->handle), body);
    return evaluate(item->ref->page, script);
}

// --- the document ------------------------------------------------------------------------------------

void HtmlAutomation::SetTitle(const std::string &title)
{
    // The closing null is the script's result, so the title is not sent back as the answer.
    onDocument(QStringLiteral("document.title = %1; null").arg(literal(title)));
}

std::string HtmlAutomation::GetTitle()
{
    return toText(onDocument(QStringLiteral("document.title")));
}

// Only starts the load and does not wait, so GetUrl() or GetDocumentState() called straight
// afterwards may still describe the old document.
void HtmlAutomation::SetUrl(const std::string &address)
{
    if (m_document)
        m_document->load(QUrl::fromUserInput(QString::fromStdString(address)));
}

std::string HtmlAutomation::GetUrl()
{
    return toText(onDocument(QStringLiteral("document.URL")));
}

void HtmlAutomation::WriteDocument(const std::string &html)
{
    onDocument(QStringLiteral("document.open(); document.write(%1); document.close(); null").arg(literal(html)));
}

// Gives the document as it stands now, with the changes scripts have made, and without the
// doctype, which is not part of the root element.
std::string HtmlAutomation::GetPageSource()
{
    return toText(onDocument(QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''")));
}

std::string HtmlAutomation::GetDocumentState()
{
    return toText(onDocument(QStringLiteral("document.readyState")));
}

bool HtmlAutomation::DocumentFromWindow(QWidget *window)
{
    QWebEngineView *view = findView(window);
    if (!view)
        return false;
    // Cleared before the wait, so that a page that does not answer is not kept and code running
    // meanwhile does not use the former document.
    m_document = nullptr;
    // The script is only a probe: its value is ignored, and any answer in time counts.
    if (!evaluate(view->page(), QStringLiteral("1"), kAnswerMs))
        return false;
    m_document = view->page();
    return true;
}

QWebEnginePage *HtmlAutomation::CurrentDocument() const
{
    return m_document;
}

// Elements already collected stay usable, because each ElementRef holds its own page. With null,
// the document operations do nothing or give "".
void HtmlAutomation::ReplaceDocument(QWebEnginePage *page)
{
    m_document = page;
}

// The line break before ";null" matters: code ending in a // comment would otherwise swallow it.
// True means that the page answered, not that the code achieved anything.
bool HtmlAutomation::ExecScript(const std::string &code, const std::string &language)
{
    const std::string name = text_to_lower(language);
    if (name != "javascript" && name != "jscript")
        return false;
    // The caller's code is the whole script: it runs as the page's own would, top-level declarations
    // becoming the window's.
    return onDocument(QString::fromStdString(code) + QStringLiteral("\n;null"), true).has_value();
}

// The replacements belong to the current window object, so they have to be made again after a
// navigation. They return undefined, which a page asking confirm() takes as a refusal.
void HtmlAutomation::SuppressDialogs()
{
    for (const char *code : {"function alert(){return;}", "function confirm(){return;}", "function prompt(){return;}",
                             "function showModalDialog(){return;}"})
        ExecScript(code, "JScript");
}

// --- elements ---------------------------------------------------------------------------------------

int HtmlAutomation::ElementCount() const
{
    return int(m_elements.size());
}

// Indexes start at 1 again for the next collection. A page-side entry goes only if no copy of this
// object still refers to it.
void HtmlAutomation::ClearElements()
{
    m_elements.clear();
}

void HtmlAutomation::CollectElements(const std::string &tag, const std::string &type)
{
    CollectElementsFrom(m_document, tag, type);
}

// The script numbers its finds from g_nextHandle, stores them and answers with [handle, kind]
// pairs. With the counter at 7 and two matches of type "text", the answer is
// [[7,"text"],[8,"text"]]; both are appended in that order and the counter becomes 9.
void HtmlAutomation::CollectElementsFrom(QWebEnginePage *page, const std::string &tag, const std::string &type)
{
    if (!page)
        return;
    // The document, then its frames breadth first; a frame of another origin cannot be entered and is
    // left out.
    const QString script = QStringLiteral(
        "(function (tag, type, next) { %1"
        "  const out = []; const queue = [document];"
        "  while (queue.length) {"
        "    const doc = queue.shift();"
        "    let items = [];"
        "    try { items = doc.body ? doc.body.getElementsByTagName(tag) : []; } catch (e) {}"
        "    for (let i = 0; i < items.length; ++i) {"
        "      let kind = '';"
        "      if (type !== null) {"
        "        try { kind = lower(text(items[i].type)); } catch (e) {}"
        "        if (kind !== type) continue;"
        "      }"
        "      S.set(next, items[i]); out.push([next, kind]); ++next;"
        "    }"
        "    let frames = null;"
        "    try { frames = doc.defaultView ? doc.defaultView.frames : null; } catch (e) {}"
        "    const count = frames ? frames.length : 0;"
        "    for (let j = 0; j < count; ++j) {"
        "      try { const d = frames[j].document; if (d) queue.push(d); } catch (e) {}"
        "    }"
        "  }"
        "  return out;"
        "})(%2, %3, %4)")
                               .arg(kStore, literal(tag), type.empty() ? QStringLiteral("null") : literal(type),
                                    literal(g_nextHandle));
    const std::optional<QVariant> answer = evaluate(page, script);
    if (!answer)
        return;
    const QVariantList found = answer->toList();
    for (const QVariant &entry : found) {
        const QVariantList pair = entry.toList();
        if (pair.size() != 2)
            continue;
        // The handle has been a JavaScript number, which is exact for whole numbers up to 2^53.
        const auto handle = std::int64_t(pair[0].toDouble());
        // Taking the maximum keeps the counter from ever moving back, which would give out used
        // handles again.
        g_nextHandle = std::max(g_nextHandle, handle + 1);
        m_elements.push_back({std::make_shared<const ElementRef>(page, handle),
                              type.empty() ? tag : pair[1].toString().toStdString()});
    }
}

// Sorts the candidates by page, has each page compare its own elements, and maps the answered
// positions back to element indexes. An empty value is contained in every text, so without whole
// it matches each candidate still in its store.
std::vector<int> HtmlAutomation::findMatches(std::string &value, const std::string &property, const std::string &type,
                                             bool whole)
{
    value = text_to_lower(value);
    // One script per page, over that page's elements of the type.
    std::map<QWebEnginePage *, std::vector<int>> byPage;
    for (int i = 0; i < ElementCount(); ++i) {
        const Element &item = m_elements[std::size_t(i)];
        if ((!type.empty() && item.type != type) || !item.ref->page)
            continue;
        byPage[item.ref->page.data()].push_back(i + 1);
    }
    std::vector<int> matches;
    for (const auto &[page, indexes] : byPage) {
        QJsonArray handles;
        for (int index : indexes)
            handles.append(double(m_elements[std::size_t(index - 1)].ref->handle));
        const QString script = QStringLiteral(
            "(function (handles, property, value, whole) { %1"
            "  const out = [];"
            "  for (let i = 0; i < handles.length; ++i) {"
            "    const el = S.get(handles[i]); if (!el) continue;"
            "    let t = ''; try { t = lower(text(el[property])); } catch (e) {}"
            "    if (whole ? t === value : t.includes(value)) out.push(i);"
            "  }"
            "  return out;"
            "})(%2, %3, %4, %5)")
                                   .arg(kStore, literal(QJsonValue(handles)), literal(property), literal(value),
                                        whole ? QStringLiteral("true") : QStringLiteral("false"));
        const std::optional<QVariant> answer = evaluate(page, script);
        // A page that does not answer adds no matches, and the remaining pages are still searched.
        if (!answer)
            continue;
        // Positions count within this page's list: with indexes {2, 5, 6}, the answer [0, 2]
        // stands for elements 2 and 6.
        for (const QVariant &position : answer->toList()) {
            const int at = position.toInt();
            if (at >= 0 && at < int(indexes.size()))
                matches.push_back(indexes[std::size_t(at)]);
        }
    }
    // The map is ordered by page address, which says nothing about collection order, so the
    // matches of several pages have to be sorted before the first one can be taken.
    std::sort(matches.begin(), matches.end());
    return matches;
}

// Runs the full search and takes the smallest index, so it costs as much as FindElements().
// Indexes start at 1, which leaves 0 free for no match.
int HtmlAutomation::FindElement(std::string &value, const std::string &property, const std::string &type, bool whole)
{
    const std::vector<int> matches = findMatches(value, property, type, whole);
    return matches.empty() ? 0 : matches.front();
}

int HtmlAutomation::FindElements(std::vector<int> &indexes, std::string &value, const std::string &property,
                                 const std::string &type, bool whole)
{
    indexes = findMatches(value, property, type, whole);
    return int(indexes.size());
}

std::string HtmlAutomation::ElementType(int index) const
{
    const Element *item = element(index);
    return item ? item->type : std::string();
}

// The call is written el[m]() so that the method gets the element as this. It passes no arguments;
// a missing method and one that throws are both passed over silently.
void HtmlAutomation::CallElementMethod(int index, const std::string &method)
{
    onElement(index, QStringLiteral("const m = %1; try { if (typeof el[m] === 'function') el[m](); } catch (e) {} return null;")
                         .arg(literal(method)));
}

// valueLiteral goes into the script as it is, so callers must pass the result of literal() or a
// fixed word such as true. A true result means that the assignment did not throw; a read-only
// property can ignore the value and still give true.
bool HtmlAutomation::setElementValue(int index, const std::string &property, const QString &valueLiteral)
{
    const std::optional<QVariant> answer =
        onElement(index, QStringLiteral("try { el[%1] = %2; return true; } catch (e) { return false; }")
                             .arg(literal(property), valueLiteral));
    return answer && answer->toBool();
}

bool HtmlAutomation::SetElementText(int index, const std::string &property, const std::string &text)
{
    return setElementValue(index, property, literal(text));
}

std::string HtmlAutomation::GetElementText(int index, const std::string &property)
{
    return toText(onElement(index, QStringLiteral("try { return text(el[%1]); } catch (e) { return ''; }").arg(literal(property))));
}

bool HtmlAutomation::SetElementBool(int index, const std::string &property, bool value)
{
    return setElementValue(index, property, value ? QStringLiteral("true") : QStringLiteral("false"));
}

// Follows JavaScript truthiness: a property holding the text "false" reads as true, while "", 0
// and a missing property read as false.
bool HtmlAutomation::GetElementBool(int index, const std::string &property)
{
    const std::optional<QVariant> answer =
        onElement(index, QStringLiteral("try { return !!el[%1]; } catch (e) { return false; }").arg(literal(property)));
    return answer && answer->toBool();
}

bool HtmlAutomation::SetElementNumber(int index, const std::string &property, double value)
{
    // JSON has no NaN or infinity; such a value is written as 0.
    return setElementValue(index, property, literal(QJsonValue(std::isfinite(value) ? value : 0.0)));
}

// Converts with Number(): "12" gives 12 and true gives 1, but "12px" is not a number and gives 0,
// the same as no answer.
double HtmlAutomation::GetElementNumber(int index, const std::string &property)
{
    const std::optional<QVariant> answer = onElement(
        index, QStringLiteral("try { const n = Number(el[%1]); return isFinite(n) ? n : 0; } catch (e) { return 0; }")
                   .arg(literal(property)));
    return answer ? answer->toDouble() : 0.0;
}

} // namespace Common
