/*
 * Cuts, searches and converts UTF-8 byte strings, draws random numbers, keeps a UTC+8 clock and
 * ends the program. Forward searching, splitting and replacing share find_from, which works on
 * 0-based offsets while the public functions take and give 1-based ones. Number parsing has two
 * stages: leading_number copies the usable prefix into plain ASCII, then parse_integer or
 * parse_double evaluates it. Dates are plain second counts, turned into calendar fields on demand
 * through a day number. The random engine and the two handlers are process-wide and guarded by
 * mutexes; the clock's test controls are atomics.
 */
#include "common/runtime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>

namespace Common {

namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx. In E4 B8 AD, the lead byte E4
// gives false, B8 and AD give true.
bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Touches A to Z alone, so the bytes of multi-byte characters pass through unchanged and the text
// keeps its length.
char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The caller must make sure that pos + what.size() lies within text: the case-folding loop indexes
// without a bounds check.
bool equal_at(std::string_view text, std::size_t pos, std::string_view what, bool ignoreCase)
{
    if (!ignoreCase)
        return text.compare(pos, what.size(), what) == 0;
    for (std::size_t i = 0; i < what.size(); ++i) {
        if (fold(text[pos + i]) != fold(what[i]))
            return false;
    }
    return true;
}

// 0-based offset of the first match at or after from that starts on a character boundary, or npos.
std::size_t find_from(std::string_view text, std::string_view what, std::size_t from, bool ignoreCase)
{
    // Callers have already turned away an empty what. This test keeps the unsigned subtraction
    // below from wrapping round.
    if (what.size() > text.size())
        return std::string_view::npos;
    // The last offset at which a whole match still fits. A from beyond it skips the loop and gives
    // npos.
    const std::size_t last = text.size() - what.size();
    for (std::size_t pos = from; pos <= last; ++pos) {
        if (!ignoreCase) {
            // Jumps straight to the next candidate. If the boundary test below rejects it, the
            // loop's ++pos resumes one byte further on.
            pos = text.find(what, pos);
            if (pos == std::string_view::npos)
                return pos;
        } else if (!equal_at(text, pos, what, true)) {
            continue;
        }
        // A match that begins on a continuation byte would split a character.
        if (!is_continuation(static_cast<unsigned char>(text[pos])))
            return pos;
    }
    return std::string_view::npos;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The leading number of a text in plain ASCII: blanks skipped, full-width digits (U+FF10..U+FF19)
// made half-width when asked, an optional sign, digits, an optional fraction and exponent. Empty when
// the text does not start with a digit or a sign followed by a digit (or, with bareFraction, ".5").
std::string leading_number(std::string_view text, bool fullWidthDigits, bool bareFraction)
{
    // i is the read position shared by the lambdas below, and out collects the cleaned number. For
    // example, " +12.5E3x" gives "+12.5e3", "12." gives "12" and "3e" gives "3".
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    std::string out;
    // Looks at pos without moving i, so that a point or an exponent can be checked before it is
    // accepted. width tells how many bytes the digit takes up: 1 for ASCII, 3 for full-width.
    auto digitAt = [&](std::size_t pos, char &digit, std::size_t &width) {
        if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            digit = text[pos];
            width = 1;
            return true;
        }
        // U+FF10..U+FF19 are EF BC 90..99 in UTF-8.
        if (fullWidthDigits && pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xEF
            && static_cast<unsigned char>(text[pos + 1]) == 0xBC
            && static_cast<unsigned char>(text[pos + 2]) >= 0x90
            && static_cast<unsigned char>(text[pos + 2]) <= 0x99) {
            // The third byte carries the digit: EF BC 95 gives 0x95 - 0x90 = 5, so '5'.
            digit = static_cast<char>('0' + (static_cast<unsigned char>(text[pos + 2]) - 0x90));
            width = 3;
            return true;
        }
        return false;
    };
    auto takeDigits = [&] {
        char digit = 0;
        std::size_t width = 0;
        bool any = false;
        while (digitAt(i, digit, width)) {
            out += digit;
            i += width;
            any = true;
        }
        return any;
    };

    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        out += text[i];
        ++i;
    }
    // A sign may already be in out here; returning {} drops it, so "-abc" reads as no number at
    // all.
    if (!takeDigits()) {
        // strtod reads ".5"; to_int wants a digit or a sign first.
        char digit = 0;
        std::size_t width = 0;
        if (!bareFraction || i + 1 >= text.size() || text[i] != '.' || !digitAt(i + 1, digit, width))
            return {};
        // Puts a zero before the bare point, and the fraction step below then adds the rest: "-.5"
        // becomes "-0.5".
        out += '0';
    }
    // The point is taken only with a digit behind it, so the result never ends in a bare ".".
    if (i + 1 < text.size() && text[i] == '.') {
        char digit = 0;
        std::size_t width = 0;
        if (digitAt(i + 1, digit, width)) {
            out += '.';
            ++i;
            takeDigits();
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is read ahead with j and kept apart from out until a digit confirms it;
        // otherwise "3em" would leave a dangling "e". It is written as a lower-case "e", which
        // parse_integer looks for.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        char digit = 0;
        std::size_t width = 0;
        if (digitAt(j, digit, width)) {
            out += exponent;
            i = j;
            takeDigits();
        }
    }
    return out;
}

// Expects the output of leading_number, not raw text. An empty number gives 0, and a number too
// large to represent is held at the largest finite double instead of becoming infinity.
double parse_double(const std::string &number)
{
    if (number.empty())
        return 0.0;
    const char *first = number.data();
    const char *last = number.data() + number.size();
    // from_chars does not accept a leading plus, so the sign is stripped here and applied to the
    // result at the end. That way saturation works for both signs: "-1e999" gives the lowest
    // finite double.
    const bool negative = *first == '-';
    if (*first == '+' || *first == '-')
        ++first;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero, too large saturates.
        const bool tiny = number.find("e-") != std::string::npos || number.find("E-") != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
    } else if (ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

// Reads the integer with saturation: "-3.9" gives -3, "1.5e3" gives 1500 and ".5" gives 0, because
// a bare fraction is not accepted here.
template <typename Int>
Int parse_integer(std::string_view text)
{
    const std::string number = leading_number(text, true, false);
    if (number.empty())
        return 0;
    // With an exponent the value is only known through a double; otherwise the whole-number digits
    // are read exactly, so large 64-bit ids survive.
    if (number.find('e') != std::string::npos) {
        // The limits are compared as doubles before the cast, since casting an out-of-range double
        // is undefined. For 64 bits the maximum rounds up to 2^63 as a double, so >= is needed to
        // catch that value too.
        const double value = std::trunc(parse_double(number));
        if (value >= static_cast<double>(std::numeric_limits<Int>::max()))
            return std::numeric_limits<Int>::max();
        if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
            return std::numeric_limits<Int>::min();
        return static_cast<Int>(value);
    }
    const bool negative = number.front() == '-';
    std::size_t pos = (number.front() == '+' || number.front() == '-') ? 1 : 0;
    // Negative numbers are built downwards from 0 because the minimum has no positive counterpart:
    // -2147483648 is reached exactly, without passing through 2147483648.
    Int value = 0;
    for (; pos < number.size() && number[pos] != '.'; ++pos) {
        const Int digit = number[pos] - '0';
        if (negative) {
            if (value < (std::numeric_limits<Int>::min() + digit) / 10)
                return std::numeric_limits<Int>::min();
            value = value * 10 - digit;
        } else {
            // Tests before multiplying, so the next step cannot overflow. For a 32-bit int and
            // value 214748364, digit 7 gives the limit 214748364 and passes to 2147483647; digit 8
            // gives 214748363 and saturates.
            if (value > (std::numeric_limits<Int>::max() - digit) / 10)
                return std::numeric_limits<Int>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

// --- texts ---------------------------------------------------------------------------------------

std::string text_left(std::string_view text, int count)
{
    if (count <= 0)
        return {};
    return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

// Takes the last count bytes; a count longer than the text gives the whole text.
std::string text_right(std::string_view text, int count)
{
    if (count <= 0)
        return {};
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(count));
    return std::string(text.substr(text.size() - n));
}

// Start 3 and count 2 on "abcde" give first 2 and end 4, so "cd". Pulling a low start up to the
// first byte does not shorten count: start -5 and count 2 on "abc" give "ab".
std::string text_mid(std::string_view text, int start, int count)
{
    if (count <= 0)
        return {};
    // A start before the first byte counts as the first byte.
    const std::int64_t first = start < 1 ? 0 : static_cast<std::int64_t>(start) - 1;
    // Added in 64 bits, so that a huge count meaning "the rest" cannot overflow before it is cut
    // to the text's size.
    const std::int64_t end = std::min<std::int64_t>(first + count, static_cast<std::int64_t>(text.size()));
    if (first >= end)
        return {};
    return std::string(text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)));
}

// An empty what is answered before start is looked at, so it gives 1 even in an empty text. A
// start past the end gives -1.
int text_find(std::string_view text, std::string_view what, int start, bool ignoreCase)
{
    if (what.empty())
        return 1;
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size())
        return -1;
    const std::size_t pos = find_from(text, what, from, ignoreCase);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos) + 1;
}

// Walks backwards from the last offset where a match fits. With "a,b,c", "," and start 3 it tries
// offset 2, then finds the comma at offset 1 and returns 2. A start below 1 means from the end.
int text_find_last(std::string_view text, std::string_view what, int start, bool ignoreCase)
{
    if (what.empty() || what.size() > text.size())
        return -1;
    std::size_t pos = text.size() - what.size();
    if (start >= 1)
        pos = std::min(pos, static_cast<std::size_t>(start) - 1);
    for (;; --pos) {
        if (equal_at(text, pos, what, ignoreCase) && !is_continuation(static_cast<unsigned char>(text[pos])))
            return static_cast<int>(pos) + 1;
        // Tested before the loop's --pos, because pos is unsigned and would wrap round below 0.
        if (pos == 0)
            return -1;
    }
}

// "a,,b," gives "a", "" and "b". Text without the delimiter comes back as one field, and so does
// text with an empty delimiter.
std::vector<std::string> text_split(std::string_view text, std::string_view delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t pos = find_from(text, delimiter, from, false);
        if (pos == std::string_view::npos) {
            // After a delimiter at the very end, from equals the size and nothing is added.
            if (from < text.size())
                pieces.emplace_back(text.substr(from));
            break;
        }
        pieces.emplace_back(text.substr(from, pos - from));
        from = pos + delimiter.size();
    }
    return pieces;
}

// Matches are taken left to right without overlap, and inserted text is not searched again:
// replacing "aa" with "b" in "aaa" gives "ba". The bytes before start are copied unchanged, even
// where they match.
std::string text_replace_all(std::string_view text, std::string_view what, std::string_view with, int start,
                             int count, bool caseSensitive)
{
    if (what.empty() || count == 0)
        return std::string(text);
    std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size())
        return std::string(text);
    std::string out(text.substr(0, from));
    int done = 0;
    for (;;) {
        if (count > 0 && done >= count)
            break;
        const std::size_t pos = find_from(text, what, from, !caseSensitive);
        if (pos == std::string_view::npos)
            break;
        out.append(text.substr(from, pos - from));
        out.append(with);
        // Continues in the source text, not in out, so a replacement that contains what cannot
        // cause an endless loop.
        from = pos + what.size();
        ++done;
    }
    out.append(text.substr(from));
    return out;
}

std::string text_to_upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string text_to_lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = fold(c);
    return out;
}

// Strips spaces and tabs alone; line breaks stay, unlike the wider blank set that the number and
// date parsers skip.
std::string text_trim(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return std::string(text.substr(first, last - first));
}

std::string text_remove_spaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t')
            out += c;
    }
    return out;
}

// --- numbers -------------------------------------------------------------------------------------

int to_int(std::string_view text)
{
    return parse_integer<int>(text);
}

std::int64_t to_int64(std::string_view text)
{
    return parse_integer<std::int64_t>(text);
}

// Accepts a bare fraction (".5" gives 0.5) but not full-width digits, the reverse of what to_int
// does.
double to_double(std::string_view text)
{
    return parse_double(leading_number(text, false, true));
}

// to_chars writes no terminating zero, so the string is built from the range up to result.ptr. An
// int needs at most 11 characters.
std::string to_text(int value)
{
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string to_text(std::int64_t value)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string to_text(double value)
{
    // to_chars with general format and a precision is printf's %.13g without the locale's decimal
    // mark: Qt sets the user's locale, and a German one would write "0,5".
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 13);
    return std::string(buffer.data(), result.ptr);
}

std::string to_text_bool(bool value)
{
    return value ? "真" : "假";
}

// Rounds toward zero, so -7 / 2 gives -3. A zero divisor does not reach the division, because
// fatal_runtime_error does not return.
int int_divide(int a, int b)
{
    if (b == 0)
        fatal_runtime_error();
    // The one quotient that does not fit an int.
    if (a == std::numeric_limits<int>::min() && b == -1)
        return std::numeric_limits<int>::max();
    return a / b;
}

// --- random --------------------------------------------------------------------------------------

namespace {

// The mutex guards both the engine and seeded; take it before touching either.
struct RandomState
{
    std::mutex mutex;
    std::mt19937 engine;
    bool seeded = false;
};

// Built on first use, so draws made while other static objects are being set up still find a
// finished state.
RandomState &random_state()
{
    static RandomState state;
    return state;
}

unsigned clock_seed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const auto value = static_cast<std::uint64_t>(ticks);
    // Folds the upper half into the lower one, so that both halves of the tick count affect the
    // 32-bit seed.
    return static_cast<unsigned>(value ^ (value >> 32));
}

} // namespace

void random_seed()
{
    random_seed(clock_seed());
}

void random_seed(unsigned seed)
{
    RandomState &state = random_state();
    std::lock_guard lock(state.mutex);
    state.engine.seed(seed);
    // Keeps random_int from replacing a chosen seed with one from the clock on the first draw.
    state.seeded = true;
}

// A range of one value or a reversed one returns min without drawing, so it does not move the
// sequence on. Otherwise one engine output is used per call, which repeatable test draws depend
// on.
int random_int(int min, int max)
{
    if (min >= max)
        return min;
    RandomState &state = random_state();
    std::uint32_t value = 0;
    {
        std::lock_guard lock(state.mutex);
        // Done under the same lock as the draw, so two threads making the first draw cannot both
        // seed the engine.
        if (!state.seeded) {
            state.engine.seed(clock_seed());
            state.seeded = true;
        }
        value = static_cast<std::uint32_t>(state.engine());
    }
    // Computed in 64 bits, since the full int range spans 2^32 values. For 1 to 6 the span is 6,
    // and an engine value of 20 gives 20 % 6 = 2, so 3.
    const std::int64_t span = static_cast<std::int64_t>(max) - min + 1;
    return static_cast<int>(min + static_cast<std::int64_t>(value % static_cast<std::uint64_t>(span)));
}

// --- date and time -------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kUtcPlus8 = 8 * 3600;

// Seconds that now() adds to the running clock; a held clock does not look at it.
std::atomic<std::int64_t> g_clockOffset{0};
// A held clock reads this many seconds; kClockRuns while it runs.
constexpr std::int64_t kClockRuns = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> g_heldClock {kClockRuns};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end. 1970-01-01 thus has y = 1969.
    y -= m <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. Subtracting 399 for
    // negative years makes the division round down, so yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01: era 4, yoe 369, doy
    // 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil
{
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil, valid for days before 1970 too. Day 0 gives doe 135080, yoe 369
// and doy 306, then mp 10, which is January 1; the last line adds the year back to reach 1970.
Civil civil_from_days(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Plain division rounds toward zero, which would put the second before 1970 on the wrong day: -1 /
// 86400 is 0, while this gives -1. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t second_of_day(std::int64_t seconds)
{
    // The remainder, not seconds minus the day's start: that start lies below the lowest moment.
    const std::int64_t rest = seconds % kSecondsPerDay;
    return rest < 0 ? rest + kSecondsPerDay : rest;
}

bool is_leap(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1..12, because it indexes the table. 2000 has 29 days in February, 1900 has
// 28.
int days_in_month(std::int64_t year, int month)
{
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Reads 1 to maxDigits ASCII digits at pos.
bool read_field(std::string_view text, std::size_t &pos, std::size_t maxDigits, int &value)
{
    std::size_t n = 0;
    value = 0;
    // Stops after maxDigits even if more digits follow; they stay at pos and make the caller's
    // next check fail. The small limit also keeps value from overflowing.
    while (pos < text.size() && n < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++n;
    }
    return n > 0;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    // An overflowing product has no zero factor, so the signs alone tell which end was passed.
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return result;
}

} // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    // A sum overflows only when both numbers have the same sign, so the sign of b is enough to
    // choose the end.
    if (__builtin_add_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return result;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    // Subtracting a positive b can only leave the range at the low end, and a negative b only at
    // the high end.
    if (__builtin_sub_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return result;
}

std::int32_t truncate_to_int32(double value)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t clamp_to_int32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// seconds already holds UTC+8 wall time, so the field getters apply no zone shift. Flooring keeps
// moments before 1970 on the right day: -1 belongs to 1969-12-31.
int DateTime::year() const
{
    return static_cast<int>(civil_from_days(floor_div(seconds, kSecondsPerDay)).year);
}

int DateTime::month() const
{
    return static_cast<int>(civil_from_days(floor_div(seconds, kSecondsPerDay)).month);
}

int DateTime::day() const
{
    return static_cast<int>(civil_from_days(floor_div(seconds, kSecondsPerDay)).day);
}

// The time of day comes from a remainder that is never negative: for -1 it is 86399, which reads
// as 23:59:59.
int DateTime::hour() const
{
    return static_cast<int>(second_of_day(seconds) / 3600);
}

int DateTime::minute() const
{
    return static_cast<int>(second_of_day(seconds) % 3600 / 60);
}

int DateTime::second() const
{
    return static_cast<int>(second_of_day(seconds) % 60);
}

DateTime now()
{
    // A held moment already contains the UTC+8 shift and the offset of the time it was taken, so
    // neither is added again.
    if (const std::int64_t held = g_heldClock.load(); held != kClockRuns)
        return DateTime {held};
    const auto utc = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return DateTime{static_cast<std::int64_t>(utc) + kUtcPlus8 + g_clockOffset.load()};
}

// Out-of-range fields carry over instead of failing: month 13 of 2023 is January 2024, month 0 is
// December of the year before, and April 31 is May 1. Callers that want such dates refused must
// check first, as to_datetime does.
DateTime make_datetime(int year, int month, int day, int hour, int minute, int second)
{
    // Months outside 1..12 carry into the year, so the civil conversion always sees a real month.
    std::int64_t y = year;
    std::int64_t m = static_cast<std::int64_t>(month) - 1;
    y += floor_div(m, 12);
    m -= floor_div(m, 12) * 12;
    // Counts from the first of the month, which is what lets day run below 1 or past the month's
    // end.
    const std::int64_t days = days_from_civil(y, static_cast<unsigned>(m + 1), 1) + (day - 1);
    return DateTime{days * kSecondsPerDay + static_cast<std::int64_t>(hour) * 3600
                    + static_cast<std::int64_t>(minute) * 60 + second};
}

DateTime earliest_datetime()
{
    return make_datetime(100, 1, 1);
}

// Reads forms such as "2024/2/29", "2024-02-29 8:05" and "2024-02-29T08:05:30". A missing time of
// day is midnight, and the seconds may be left out.
DateTime to_datetime(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    const std::string_view t = text.substr(first, last - first);

    std::size_t pos = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    auto separator = [&](std::size_t at) { return at < t.size() && (t[at] == '/' || t[at] == '-'); };
    // The order matters: ++pos steps over a separator that the test before it has just confirmed,
    // and read_field then moves pos past the digits.
    if (!read_field(t, pos, 4, year) || !separator(pos) || !read_field(t, ++pos, 2, month) || !separator(pos)
        || !read_field(t, ++pos, 2, day))
        return earliest_datetime();
    if (pos < t.size()) {
        if (t[pos] != ' ' && t[pos] != 'T')
            return earliest_datetime();
        while (pos < t.size() && t[pos] == ' ')
            ++pos;
        if (pos < t.size() && t[pos] == 'T')
            ++pos;
        if (!read_field(t, pos, 2, hour) || pos >= t.size() || t[pos] != ':' || !read_field(t, ++pos, 2, minute))
            return earliest_datetime();
        // A colon after the minutes makes the seconds compulsory, so "8:05:" is refused.
        if (pos < t.size() && t[pos] == ':' && !read_field(t, ++pos, 2, second))
            return earliest_datetime();
        if (pos != t.size())
            return earliest_datetime();
    }
    // The month is checked before days_in_month uses it as an index. Fields have no lower check
    // where 0 is valid, since read_field takes no sign.
    if (year < 100 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23
        || minute > 59 || second > 59)
        return earliest_datetime();
    return make_datetime(year, month, day, hour, minute, second);
}

// A negative amount goes back in time. Days are taken as 86400 seconds, and a result beyond the
// 64-bit range stops at its end.
DateTime datetime_add(DateTime moment, TimeUnit unit, std::int64_t amount)
{
    std::int64_t scale = 1;
    switch (unit) {
    case TimeUnit::Day:
        scale = kSecondsPerDay;
        break;
    case TimeUnit::Hour:
        scale = 3600;
        break;
    case TimeUnit::Minute:
        scale = 60;
        break;
    case TimeUnit::Second:
        scale = 1;
        break;
    }
    return DateTime{saturating_add(moment.seconds, saturating_mul(amount, scale))};
}

// Days keep their fraction, so 36 hours give 1.5, while hours and minutes are cut toward zero:
// 5399 seconds are 1 hour and -5399 are -1.
double datetime_diff(DateTime a, DateTime b, TimeUnit unit)
{
    // Moments are far from the int64 limits in practice; a double difference cannot overflow.
    const double seconds = static_cast<double>(a.seconds) - static_cast<double>(b.seconds);
    switch (unit) {
    case TimeUnit::Day:
        return seconds / static_cast<double>(kSecondsPerDay);
    case TimeUnit::Hour:
        return std::trunc(seconds / 3600.0);
    case TimeUnit::Minute:
        return std::trunc(seconds / 60.0);
    case TimeUnit::Second:
        return seconds;
    }
    return seconds;
}

void set_clock_offset_for_testing(std::int64_t seconds)
{
    g_clockOffset.store(seconds);
}

// The clock is released first even when it is to be held, so that now() reads the running clock
// with its current offset rather than an earlier held moment. An offset set while the clock is
// held shows up after release.
void hold_clock_for_testing(bool hold)
{
    g_heldClock.store(kClockRuns);
    if (hold)
        g_heldClock.store(now().seconds);
}

// --- fatal errors and the end of the program -----------------------------------------------------

namespace {

// Guards both handlers below. It is held while one is copied or replaced, not while it runs.
std::mutex g_handlerMutex;
EndProgramHandler g_endProgramHandler;
FatalMessageHandler g_fatalMessageHandler;

} // namespace

[[noreturn]] void fatal_runtime_error()
{
    static const std::string kMessage = "运行时出错!";
    FatalMessageHandler handler;
    {
        // Copying under the lock and calling outside it lets the handler use the set functions
        // without a deadlock, and keeps it alive if another thread replaces it meanwhile.
        std::lock_guard lock(g_handlerMutex);
        handler = g_fatalMessageHandler;
    }
    // Written before the handler runs, so the message is on stderr whatever the handler does.
    std::fprintf(stderr, "%s\n", kMessage.c_str());
    if (handler)
        handler(kMessage);
    end_program(1);
}

[[noreturn]] void end_program(int code)
{
    EndProgramHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_endProgramHandler;
    }
    // A handler that throws leaves the function here, which is how a test can survive the call.
    // One that returns falls through to the real exit, so control does not come back to the
    // caller.
    if (handler)
        handler(code);
    // Worker threads may still be running: static destructors (std::exit) could tear down what they
    // use. The settings file is always replaced whole, so ending at once loses nothing written.
    std::fflush(nullptr);
    // quick_exit runs neither static destructors nor atexit functions, and it need not flush C
    // streams, hence the fflush before it.
    std::quick_exit(code);
}

// An empty handler restores the plain exit.
void set_end_program_handler(EndProgramHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_endProgramHandler = std::move(handler);
}

void set_fatal_message_handler(FatalMessageHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_fatalMessageHandler = std::move(handler);
}

} // namespace Common
