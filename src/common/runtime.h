#pragma once
// Small services used everywhere: text slicing and searching, number conversions, the random
// generator and the program clock. Texts are UTF-8 byte strings; positions count bytes from 1 and -1
// means "not there", because the callers' position arithmetic is written that way throughout.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Common {

// Raw bytes (bodies, images, cipher input); a std::string so that zero bytes survive.
using Bytes = std::string;

// --- texts -------------------------------------------------------------------------------------
// Counts are bytes and are cut to what the text holds, so callers need not check lengths first; a count
// below 1 gives "". text_mid's start is 1-based.
std::string text_left(std::string_view text, int count);
std::string text_right(std::string_view text, int count);
std::string text_mid(std::string_view text, int start, int count);

// Searches forward from start (1-based) and gives the 1-based position or -1; an empty `what` gives 1.
// ignoreCase folds ASCII only: the Chinese texts the servers send have no case.
int text_find(std::string_view text, std::string_view what, int start = 1, bool ignoreCase = false);
// Position of the last match that starts at or before start (-1: from the end), else -1.
int text_find_last(std::string_view text, std::string_view what, int start = -1, bool ignoreCase = false);
inline bool text_contains(std::string_view text, std::string_view what, bool ignoreCase = false)
{
    return text_find(text, what, 1, ignoreCase) > 0;
}

// Fields between delimiters. Empty fields inside the text are kept, so field positions stay put; a
// delimiter at the very end adds no field, and "" has no fields at all.
std::vector<std::string> text_split(std::string_view text, std::string_view delimiter = ",");
// Replaces up to count matches (count < 0: all) at or after start; caseSensitive false folds ASCII.
std::string text_replace_all(std::string_view text, std::string_view what, std::string_view with,
                             int start = 1, int count = -1, bool caseSensitive = true);
std::string text_to_upper(std::string_view text); // ASCII letters only
std::string text_to_lower(std::string_view text); // ASCII letters only
std::string text_trim(std::string_view text);     // leading and trailing blanks (spaces and tabs)
std::string text_remove_spaces(std::string_view text);

// --- numbers -----------------------------------------------------------------------------------
// The signed whole number the text starts with (full-width digits too, as Chinese input methods type
// them). Text that does not start with one, such as a quoted number or "null", reads as 0; a decimal
// part is cut off and values past the type's range stop at its ends.
int to_int(std::string_view text);
std::int64_t to_int64(std::string_view text);
// Decimal parse of the leading number, else 0.
double to_double(std::string_view text);
std::string to_text(int value);          // "%d"
std::string to_text(std::int64_t value); // "%lld"
std::string to_text(double value); // "%.13g", so 3.0 reads "3"
std::string to_text_bool(bool value);    // "真" / "假"

// Integer division truncated toward zero; a zero divisor is the runtime's fatal error.
int int_divide(int a, int b);

// a + b and a - b, held at the ends of the 64-bit range instead of overflowing: for numbers that come
// from replies.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
// Into the 32-bit range: cut toward zero and held at its ends, a NaN read as 0. Reply numbers may be
// anything, and a plain cast of one out of range is undefined.
std::int32_t truncate_to_int32(double value);
std::int32_t clamp_to_int32(std::int64_t value);

// --- random ------------------------------------------------------------------------------------
// One generator for the whole process. Tests seed it to make the draws repeatable; the program seeds it
// from the clock.
void random_seed();
void random_seed(unsigned seed);
// A draw from min to max, both included; taken modulo the range so that a seed gives the same draws on
// every machine.
int random_int(int min, int max);

// --- date and time -----------------------------------------------------------------------------
// The game keeps China's time, so the program's clock reads UTC+8 wall time on any machine. A DateTime
// counts the seconds of that wall clock from the start of 1970.
struct DateTime
{
    std::int64_t seconds = 0;
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    friend bool operator==(DateTime, DateTime) = default;
};

enum class TimeUnit { Day = 5, Hour = 6, Minute = 7, Second = 8 };

DateTime now();
// Takes dates written with "/" or "-", with or without a time of day; a text it cannot read gives
// earliest_datetime() rather than failing.
DateTime to_datetime(std::string_view text);
DateTime earliest_datetime();
DateTime make_datetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
DateTime datetime_add(DateTime moment, TimeUnit unit, std::int64_t amount);
// a - b: whole minutes or seconds (truncated toward zero), days as a double.
double datetime_diff(DateTime a, DateTime b, TimeUnit unit);

// Tests move the program clock: the offset in seconds is added to the real clock.
void set_clock_offset_for_testing(std::int64_t seconds);
// Tests stop the program clock at the moment it reads now (true), so that a case set up for a given
// second is still in that second when it runs, or let it run on (false).
void hold_clock_for_testing(bool hold);

// --- fatal errors and the end of the program -----------------------------------------------------
// For states the program cannot go on from (an index past a list's end, a zero divisor): the user is
// told "运行时出错!" and the program stops instead of running on with bad data.
[[noreturn]] void fatal_runtime_error();

// Ends the program at once with the given exit code. Tests replace the handler (which must not return
// normally: it throws or exits).
[[noreturn]] void end_program(int code = 0);
using EndProgramHandler = std::function<void(int code)>;
void set_end_program_handler(EndProgramHandler handler);

// Hook through which fatal_runtime_error shows its message before ending; set by the UI layer.
using FatalMessageHandler = std::function<void(const std::string &message)>;
void set_fatal_message_handler(FatalMessageHandler handler);

} // namespace Common
