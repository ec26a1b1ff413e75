/*
 * Runs script text and calls script functions in a QJSEngine, with a time limit kept by a second
 * thread. Eval leaves its global definitions in the engine, where Run finds them by name; the URL
 * and escape functions are Run calls to built-ins. Values come back with a text made inside the
 * engine, so that conversions fall under the limit too. Copies share one State, and with it the
 * engine, settings and last error, so a change through one copy shows in the others.
 */
#include "common/scriptengine.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <QJSEngine>
#include <QJSValue>
#include <QString>
#include <QStringList>

namespace Common {

namespace {

constexpr std::string_view kLanguage = "JScript";

// Engine-side helpers, kept out of the global object so scripts neither see nor replace them. Every
// conversion that can run script code (String() of a value, a getter) happens in here, under the
// time-out, and no exception escapes a call unnoticed: a thrown text looks like a returned one from
// outside.
const char kHelpersSource[] = R"JS(
(function (global) {
    "use strict";
    function describe(x) {
        try {
            var text = String(x);
            if (x !== null && typeof x === "object" && typeof x.lineNumber === "number" && x.lineNumber > 0)
                text += " (line " + x.lineNumber + ")";
            return text;
        } catch (e) {
            return "uncaught exception";
        }
    }
    return {
        describe: describe,
        run: function (name, a, b, c, d, e) {
            try {
                if (!(name in global))
                    return { ok: false, text: "ReferenceError: " + name + " is not defined" };
                var f = global[name];
                if (typeof f !== "function")
                    return { ok: false, text: "TypeError: " + name + " is not a function" };
                var v = f(a, b, c, d, e);
                return { ok: true, value: v, text: (v === undefined || v === null) ? "" : String(v) };
            } catch (x) {
                return { ok: false, text: describe(x) };
            }
        }
    };
})
)JS";

// The length is passed along, so zero bytes inside the text do not end it.
QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStdString(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Compares without regard to ASCII case, so "jscript" is accepted.
bool isLanguage(std::string_view name)
{
    if (name.size() != kLanguage.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(kLanguage[i]))
            return false;
    }
    return true;
}

std::string timeoutMessage(int timeout)
{
    return "Script timed out: it ran longer than " + std::to_string(timeout) + " ms and was interrupted";
}

// Interrupts the engine from a thread of its own once the time-out has passed: the script runs on the
// caller's thread and blocks its event loop, so a timer there would never fire.
class Watchdog
{
public:
    Watchdog(QJSEngine &engine, int timeout)
        : m_engine(engine)
    {
        // A time-out of 0 or less starts no thread, and the script may run without limit.
        if (timeout <= 0)
            return;
        m_thread = std::thread([this, timeout] {
            std::unique_lock lock(m_mutex);
            // The predicate covers a stop() that comes before the wait begins as well as spurious
            // wake-ups. wait_for gives false only if the time has passed and m_done is still
            // unset.
            if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeout), [this] { return m_done; })) {
                m_fired = true;
                m_engine.setInterrupted(true);
            }
        });
    }

    // Joins the thread on the paths that did not call stop() themselves; destroying a joinable
    // std::thread would end the program.
    ~Watchdog() { stop(); }

    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // Ends the watch; true when the time-out struck. The engine is usable again afterwards.
    bool stop()
    {
        // After the first call the thread is no longer joinable, so calling again, as the
        // destructor does, just repeats the answer.
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_wake.notify_one();
            m_thread.join();
        }
        // The interrupt stays set until it is cleared and would stop later scripts too. Clearing
        // it after the join means the watch thread cannot set it again.
        if (m_fired)
            m_engine.setInterrupted(false);
        return m_fired;
    }

private:
    QJSEngine &m_engine;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false; // written by the watch thread, read only after it has been joined
    std::thread m_thread;
};

// text is the String() form already made under the time-out; this function runs outside it and so
// must not start script code.
ScriptValue toScriptValue(const QJSValue &value, const QString &text)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isBool())
        return ScriptValue(ScriptValue::Type::Boolean, toStdString(text), value.toBool() ? 1 : 0);
    if (value.isNumber())
        return ScriptValue(ScriptValue::Type::Number, toStdString(text), value.toNumber());
    // The number follows JavaScript's rules: "12" gives 12 and "abc" gives NaN.
    if (value.isString())
        return ScriptValue(ScriptValue::Type::Text, toStdString(text), value.toNumber());
    // Objects get NaN without being asked, because converting one could call its own valueOf with
    // no time limit.
    return ScriptValue(ScriptValue::Type::Other, toStdString(text), std::numeric_limits<double>::quiet_NaN());
}

} // namespace

// --- ScriptValue ---------------------------------------------------------------------------------

ScriptValue::ScriptValue(Type type, std::string text, double number)
    : m_type(type)
    , m_text(std::move(text))
    , m_number(number)
{
}

ScriptValue::Type ScriptValue::type() const
{
    return m_type;
}

bool ScriptValue::isEmpty() const
{
    return m_type == Type::Empty;
}

std::string ScriptValue::toText() const
{
    return m_text;
}

double ScriptValue::toNumber() const
{
    return m_number;
}

// --- ScriptEngine --------------------------------------------------------------------------------

struct ScriptEngine::State
{
    State() { renew(); }
    ~State() { helpers = QJSValue(); } // values go before their engine

    // Drops the engine with everything scripts defined in it, but keeps language, timeout and
    // error.
    void renew()
    {
        // The old helpers belong to the old engine and must be released before the next line
        // destroys it.
        helpers = QJSValue();
        engine = std::make_unique<QJSEngine>();
        // Built before any script runs, so it holds the pristine global object.
        const QJSValue factory = engine->evaluate(QString::fromUtf8(kHelpersSource));
        // The source evaluates to a function; calling it with the global object yields the object
        // that holds describe and run.
        helpers = factory.call({engine->globalObject()});
    }

    std::unique_ptr<QJSEngine> engine;
    QJSValue helpers;
    std::string language {kLanguage};
    int timeout = kDefaultTimeout;
    std::string error;
};

ScriptEngine::ScriptEngine()
    : m_state(std::make_shared<State>())
{
}

ScriptEngine::~ScriptEngine() = default;
ScriptEngine::ScriptEngine(const ScriptEngine &other) = default;
ScriptEngine &ScriptEngine::operator=(const ScriptEngine &other) = default;

// The result works on the same engine as this object; it is not an independent snapshot.
ScriptEngine ScriptEngine::Copy() const
{
    return *this;
}

// An unknown name leaves the current language as it was and sets the error. An accepted one is
// stored in the spelling of kLanguage, whatever case the caller used.
bool ScriptEngine::SetLanguage(std::string_view language)
{
    if (!isLanguage(language)) {
        m_state->error = "Unsupported script language: " + std::string(language);
        return false;
    }
    m_state->language = std::string(kLanguage);
    return true;
}

std::string ScriptEngine::GetLanguage() const
{
    return m_state->language;
}

// Takes effect with the next Eval or Run, since each watchdog reads the value when it is made.
void ScriptEngine::SetTimeout(int milliseconds)
{
    m_state->timeout = milliseconds;
}

int ScriptEngine::GetTimeout() const
{
    return m_state->timeout;
}

std::string ScriptEngine::GetError() const
{
    return m_state->error;
}

// Function and variable definitions from earlier scripts are gone afterwards, for the copies of
// this object as well.
int ScriptEngine::Reset()
{
    m_state->renew();
    m_state->error.clear();
    return 0;
}

// Gives true if the script ran to its end; its value is not handed out. On false, GetError tells
// why.
bool ScriptEngine::Eval(std::string_view script)
{
    State &state = *m_state;
    state.error.clear();

    QStringList stack;
    QJSValue result;
    {
        Watchdog watchdog(*state.engine, state.timeout);
        result = state.engine->evaluate(toQString(script), QStringLiteral("script"), 1, &stack);
        // Checked before the stack, because an interrupted script must be reported as a time-out
        // and not as an exception of its own.
        if (watchdog.stop()) {
            state.error = timeoutMessage(state.timeout);
            return false;
        }
    }
    // Only a thrown exception leaves a stack trace; an Error object that the script merely evaluates
    // to is a result like any other.
    if (stack.isEmpty())
        return true;

    // Describing the thrown value can call a toString written in the script, so it gets a watchdog
    // of its own. A failing Eval can therefore take up to about twice the time-out.
    Watchdog watchdog(*state.engine, state.timeout);
    const QJSValue text = state.helpers.property(QStringLiteral("describe")).call({result});
    const bool timedOut = watchdog.stop();
    state.error = (!timedOut && text.isString()) ? toStdString(text.toString()) : std::string("uncaught exception");
    return false;
}

// Calls a global function by name. An empty value is returned both on failure and for undefined or
// null, so GetError is needed to tell them apart.
ScriptValue ScriptEngine::Run(std::string_view name, std::string_view arg1, std::string_view arg2,
    std::string_view arg3, std::string_view arg4, std::string_view arg5)
{
    State &state = *m_state;
    state.error.clear();

    // The function receives strings, not numbers: given "1" and "2", a + b yields "12" unless the
    // script converts them.
    const QJSValueList arguments = {
        QJSValue(toQString(name)),
        QJSValue(toQString(arg1)),
        QJSValue(toQString(arg2)),
        QJSValue(toQString(arg3)),
        QJSValue(toQString(arg4)),
        QJSValue(toQString(arg5)),
    };
    Watchdog watchdog(*state.engine, state.timeout);
    const QJSValue outcome = state.helpers.property(QStringLiteral("run")).call(arguments);
    if (watchdog.stop()) {
        state.error = timeoutMessage(state.timeout);
        return {};
    }
    // The run helper catches what the script throws and reports it in its result, so anything but
    // a plain object means that the helper call itself failed.
    if (!outcome.isObject() || outcome.isError()) {
        state.error = outcome.isError() ? toStdString(outcome.toString()) : std::string("script call failed");
        return {};
    }
    // Reading these properties runs no script code: the helper built the object from plain fields,
    // and text is already a string.
    const QString text = outcome.property(QStringLiteral("text")).toString();
    if (!outcome.property(QStringLiteral("ok")).toBool()) {
        state.error = toStdString(text);
        return {};
    }
    return toScriptValue(outcome.property(QStringLiteral("value")), text);
}

// Runs a one-argument built-in. Input the function refuses, such as "%" for decodeURIComponent,
// gives "" and sets the error, which restoring the language does not clear.
std::string ScriptEngine::coding(std::string_view function, std::string_view text)
{
    const std::string saved = GetLanguage();
    SetLanguage(kLanguage);
    std::string result = Run(function, text).toText();
    SetLanguage(saved);
    return result;
}

// encodeURI leaves the characters that structure an address alone, encodeURIComponent escapes
// them: "a/b c" becomes "a/b%20c" or "a%2Fb%20c".
std::string ScriptEngine::UrlEncode(std::string_view text, bool wholeAddress)
{
    return coding(wholeAddress ? "encodeURI" : "encodeURIComponent", text);
}

// Reads the escapes as UTF-8 bytes, and a plus sign stays a plus sign.
std::string ScriptEngine::UrlDecode(std::string_view text)
{
    return coding("decodeURIComponent", text);
}

// Not interchangeable with UrlEncode: U+4E2D becomes "%u4E2D" here and "%E4%B8%AD" there.
std::string ScriptEngine::Escape(std::string_view text)
{
    return coding("escape", text);
}

// Undoes Escape; sequences it cannot read are left as they stand instead of raising an error.
std::string ScriptEngine::Unescape(std::string_view text)
{
    return coding("unescape", text);
}

} // namespace Common
