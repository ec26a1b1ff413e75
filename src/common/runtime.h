#pragma once
// Runtime services every routine relies on: texts as UTF-8 byte strings with 1-based byte positions
// (-1 when nothing is found), number conversions, the seeded random generator and the program clock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Common {

// A byte set: a length-counted buffer of raw bytes (bodies, images, cipher input).
using Bytes = std::string;

// --- texts -------------------------------------------------------------------------------------
// Byte counts, clipped; a count of 0 or less gives the empty text. text_mid starts at a 1-based position.
std::string text_left(std::string_view text, int count);
std::string text_right(std::string_view text, int count);
std::string text_mid(std::string_view text, int start, int count);

// Position of the first match at or after start (1-based), else -1. An empty search text is found at
// 1. ignoreCase folds ASCII letters only.
int text_find(std::string_view text, std::string_view what, int start = 1, bool ignoreCase = false);
// Position of the last match that starts at or before start (-1: from the end), else -1.
int text_find_last(std::string_view text, std::string_view what, int start = -1, bool ignoreCase = false);
inline bool text_contains(std::string_view text, std::string_view what, bool ignoreCase = false)
{
    return text_find(text, what, 1, ignoreCase) > 0;
}

// Pieces between delimiters: empty pieces between delimiters stay, a trailing empty piece is dropped,
// the empty text gives none.
std::vector<std::string> text_split(std::string_view text, std::string_view delimiter = ",");
// Replaces up to count matches (count < 0: all) at or after start; caseSensitive false folds ASCII.
std::string text_replace_all(std::string_view text, std::string_view what, std::string_view with,
                             int start = 1, int count = -1, bool caseSensitive = true);
std::string text_to_upper(std::string_view text); // ASCII letters only
std::string text_to_lower(std::string_view text); // ASCII letters only
std::string text_trim(std::string_view text);     // leading and trailing blanks (spaces and tabs)
std::string text_remove_spaces(std::string_view text);

// --- numbers -----------------------------------------------------------------------------------
// Leading digits (full-width digits count as digits) with an optional sign; a text that does not start
// with a digit or sign gives 0; a fractional part is dropped (toward zero). Out of range clamps.
int to_int(std::string_view text);
std::int64_t to_int64(std::string_view text);
// Decimal parse of the leading number, else 0.
double to_double(std::string_view text);
std::string to_text(int value);          // "%d"
std::string to_text(std::int64_t value); // "%lld"
std::string to_text(double value);      // "%.13g": whole values show no decimals
std::string to_text_bool(bool value);    // "真" / "假"

// Integer division truncated toward zero; a zero divisor is the runtime's fatal error.
int int_divide(int a, int b);

// a + b and a - b, held at the ends of the 64-bit range instead of overflowing: for numbers that come
// from replies.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

// --- random ------------------------------------------------------------------------------------
// One process-wide generator. A given seed repeats the sequence; no seed seeds from the clock.
void random_seed();
void random_seed(unsigned seed);
// min + (non-negative generator value mod (max - min + 1)); both bounds included.
int random_int(int min, int max);

// --- date and time -----------------------------------------------------------------------------
// The program's clock is the wall clock of UTC+8, whatever the machine's time zone. A DateTime is a
// wall-clock moment held as seconds since 1970-01-01 00:00:00 of that clock.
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
// Reads "1970/1/1", "1970-01-01 08:00:00" and the like; an unreadable text gives the earliest date.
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
// Shows "运行时出错!" and ends the program, as the runtime does for an array index out of range, a
// division by zero or a missing system function.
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
