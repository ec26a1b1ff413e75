#pragma once
// A JScript host with the script-control interface: load a script, call its functions by name with text
// arguments, a time-out for runaway scripts and the last error as text. The login uses it to run the
// password-hashing script. Use it on the thread that created it only.

#include <memory>
#include <string>
#include <string_view>

namespace Common {

// What a script function returned, detached from the engine.
class ScriptValue
{
public:
    enum class Type { Empty, Boolean, Number, Text, Other };

    ScriptValue() = default;
    ScriptValue(Type type, std::string text, double number);

    Type type() const;
    bool isEmpty() const; // undefined, null, or nothing because the call failed
    // The value as JavaScript's String() writes it; "" when empty.
    std::string toText() const;
    // Numbers, booleans (1/0) and numeric texts; NaN for anything else, 0 when empty.
    double toNumber() const;

private:
    Type m_type = Type::Empty;
    std::string m_text;
    double m_number = 0;
};

class ScriptEngine
{
public:
    static constexpr int kDefaultTimeout = 10000; // milliseconds
    static constexpr int kNoTimeout = -1;

    // A fresh engine running "JScript", with the default time-out.
    ScriptEngine();
    ~ScriptEngine();
    // Copies refer to the same engine: a script loaded through one is seen by the other, and a Reset
    // through either gives both a fresh engine. The engine ends with the last copy.
    ScriptEngine(const ScriptEngine &other);
    ScriptEngine &operator=(const ScriptEngine &other);
    ScriptEngine Copy() const;

    // "JScript" is the only language (the name compared without case). Any other name is refused: the
    // language stays as it was, GetError reports the name, and the result is false.
    bool SetLanguage(std::string_view language);
    std::string GetLanguage() const;

    // Milliseconds a single Eval or Run may take before it is interrupted; 0 or less means no limit.
    void SetTimeout(int milliseconds);
    int GetTimeout() const;

    // The error of the last Eval, Run or coding call ("" when it succeeded).
    std::string GetError() const;

    // Throws away every loaded script and global variable: the next call sees a fresh global object.
    // Gives 0.
    int Reset();

    // Runs a script at global level, typically to define functions. False, with GetError set, when it
    // does not compile, throws or times out.
    bool Eval(std::string_view script);

    // Calls the global function named name with always five text arguments, missing ones empty. On a
    // failure (no such function, an exception, the time-out) the result is empty and GetError says why.
    ScriptValue Run(std::string_view name, std::string_view arg1 = {}, std::string_view arg2 = {},
        std::string_view arg3 = {}, std::string_view arg4 = {}, std::string_view arg5 = {});

    // The script's own codings: encodeURIComponent, or encodeURI when wholeAddress; decodeURIComponent;
    // escape; unescape. "" with GetError set when the coding fails (a malformed %-sequence).
    std::string UrlEncode(std::string_view text, bool wholeAddress = false);
    std::string UrlDecode(std::string_view text);
    std::string Escape(std::string_view text);
    std::string Unescape(std::string_view text);

private:
    std::string coding(std::string_view function, std::string_view text);

    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Common
