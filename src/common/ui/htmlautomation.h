#pragma once
// Scripting a web page from C++: a browser window of its own (CreateBrowser) or the page of a browser
// view inside one of our windows. Besides title, address, source and running script, it gathers the
// elements of one tag (from the document and its same-origin frames, breadth first) into an indexed
// list, so that callers can find an element by a property and then read, set or call its members.
// The page's dialogs can be switched off so that no alert blocks an unattended run.
//
// Every document and element operation runs a script of ours in the page and waits for its answer
// with a local event loop (window events are handled meanwhile). Values put into those scripts are
// JSON literals, never script text. The collected elements are held page-side, in a store of the
// isolated application world that the page's own scripts cannot see; a navigation empties it, and
// operations on elements of a page that has gone give false, 0 or "".
//
// Element indexes are 1-based; outside 1 to ElementCount() operations do nothing.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QVariant>

class QString;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace Common {

class HtmlAutomation
{
public:
    HtmlAutomation();
    // Releases the references and the collected elements; a browser made by CreateBrowser stays open
    // (Quit closes it).
    ~HtmlAutomation();
    // A copy refers to the same browser and document and holds the same elements under its own
    // references, so either may be released first.
    HtmlAutomation(const HtmlAutomation &other);
    HtmlAutomation &operator=(const HtmlAutomation &other);
    HtmlAutomation(HtmlAutomation &&other) noexcept;
    HtmlAutomation &operator=(HtmlAutomation &&other) noexcept;
    HtmlAutomation Copy() const;

    // The browser of its own: a top-level view, deleted when it closes.
    bool CreateBrowser(bool visible = true);
    void Quit();
    void Navigate(const std::string &address);
    QWidget *GetHwnd() const;
    QWebEnginePage *GetDocument() const; // the browser's page; not made the current document
    // 0 before the first navigation, 1 while a page loads, 4 once it has loaded.
    int GetReadyState() const;
    void SetVisible(bool visible);
    bool GetVisible() const;
    // The browser commands that have a counterpart here (OLECMDID numbers: 11 cut, 12 copy, 13 paste,
    // 15 undo, 16 redo, 17 select all, 22 refresh, 23 stop): 0 when done, -1 otherwise.
    int ExecWB(int command);

    // The current document.
    void SetTitle(const std::string &title);
    std::string GetTitle();
    void SetUrl(const std::string &address); // opens the address in the document's page
    std::string GetUrl();
    void WriteDocument(const std::string &html); // replaces the document's content
    std::string GetPageSource();
    std::string GetDocumentState(); // "loading", "interactive", "complete"; "" without a document

    // Takes the page of the browser view that is window or lies anywhere below it (each child before
    // the next one's siblings, in order). False when there is none or its page does not answer within
    // 1000 ms; the object has no document then.
    bool DocumentFromWindow(QWidget *window);
    QWebEnginePage *CurrentDocument() const;
    void ReplaceDocument(QWebEnginePage *page);

    // Runs code in the page's own script world, as the page's scripts would. Only JavaScript (also
    // named "JScript") runs; false for another language, without a document or when the page does
    // not answer in time.
    bool ExecScript(const std::string &code, const std::string &language = "JavaScript");
    // Replaces alert, confirm, prompt and showModalDialog of the page's window with functions that
    // do nothing.
    void SuppressDialogs();

    int ElementCount() const;
    void ClearElements();
    // Appends the elements of tag in the current document and its frames. With a type, only elements
    // whose lower-cased "type" equals it (as given: a type with capitals matches nothing).
    void CollectElements(const std::string &tag, const std::string &type = {});
    void CollectElementsFrom(QWebEnginePage *page, const std::string &tag, const std::string &type = {});

    // The first (FindElement; 0 when none) or every (FindElements, in order) element whose property,
    // read as text and lower-cased, equals value (whole) or contains it; with a type, among the elements
    // of that type text only. value is lower-cased in place.
    int FindElement(std::string &value, const std::string &property, const std::string &type = {}, bool whole = false);
    int FindElements(std::vector<int> &indexes, std::string &value, const std::string &property,
                     const std::string &type = {}, bool whole = false);

    // The element's lower-cased "type" when it was collected with a type, else its tag as given.
    std::string ElementType(int index) const;
    void CallElementMethod(int index, const std::string &method);
    bool SetElementText(int index, const std::string &property, const std::string &text);
    std::string GetElementText(int index, const std::string &property);
    bool SetElementBool(int index, const std::string &property, bool value);
    bool GetElementBool(int index, const std::string &property);
    bool SetElementNumber(int index, const std::string &property, double value);
    double GetElementNumber(int index, const std::string &property);

private:
    // One reference to an element in a page's store; the last copy's end removes it there.
    struct ElementRef;
    struct Element
    {
        std::shared_ptr<const ElementRef> ref;
        std::string type;
    };

    const Element *element(int index) const;
    // Runs an expression of ours in the application world; nullopt when there is no page or no answer
    // in time.
    static std::optional<QVariant> evaluate(QWebEnginePage *page, const QString &script, int timeoutMs = kWaitMs,
                                            bool mainWorld = false);
    std::optional<QVariant> onDocument(const QString &script, bool mainWorld = false) const;
    std::optional<QVariant> onElement(int index, const QString &body) const;
    bool setElementValue(int index, const std::string &property, const QString &valueLiteral);
    std::vector<int> findMatches(std::string &value, const std::string &property, const std::string &type, bool whole);

    static constexpr int kWaitMs = 10000;

    QPointer<QWebEngineView> m_browser;
    QPointer<QWebEnginePage> m_document;
    std::vector<Element> m_elements;
};

} // namespace Common
