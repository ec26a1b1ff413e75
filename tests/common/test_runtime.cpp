// Runtime services: texts as 1-based byte positions, number conversions, the random generator, the
// UTC+8 program clock and the end of the program.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QDate>

#include "common/runtime.h"
#include "support/testsupport.h"

using namespace Common;

namespace {

// --- texts ---------------------------------------------------------------------------------------

struct FindCase
{
    const char *name;
    std::string text;
    std::string what;
    // Counted in bytes from 1. In the searches for the last match, -1 means from the end of the
    // text.
    int start;
    bool ignoreCase;
    // The 1-based byte position of the match, or -1 when there is none.
    int expected;
};

TEST(RuntimeText, FindFirst)
{
    // Each Chinese character here takes 3 bytes, so the four in 中文中文 start at bytes 1, 4, 7 and
    // 10. A search for 文 from 1 finds byte 4; from 5, inside that character, it goes on to byte
    // 10.
    const std::vector<FindCase> cases = {
        {"first match", "abcabc", "c", 1, false, 3},
        {"start skips earlier match", "abcabc", "c", 4, false, 6},
        {"start on the match", "abcabc", "c", 6, false, 6},
        {"start past the end", "abcabc", "c", 7, false, -1},
        {"start below 1 counts as 1", "abcabc", "a", 0, false, 1},
        {"not found", "abcabc", "x", 1, false, -1},
        {"longer than the text", "ab", "abc", 1, false, -1},
        {"empty search text", "abc", "", 1, false, 1},
        {"case differs", "xABC", "abc", 1, false, -1},
        {"case folded", "xABC", "abc", 1, true, 2},
        {"multi-byte character", "中文中文", "文", 1, false, 4},
        {"multi-byte from start inside a character", "中文中文", "文", 5, false, 10},
        // The tail of 中 and the head of 文 form these bytes: never a match.
        {"never inside a character", "中文", "\xAD\xE6", 1, false, -1},
        {"never inside a character, folded", "中文", "\xAD\xE6", 1, true, -1},
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_find(c.text, c.what, c.start, c.ignoreCase), c.expected);
    }
    // The reply checks rely on the exact text, including the comma after the number.
    EXPECT_TRUE(text_contains("{\"res\":0,", "\"res\":0,"));
    EXPECT_FALSE(text_contains("{\"res\":1,", "\"res\":0,"));
}

TEST(RuntimeText, FindLast)
{
    // In a','b','c the separators begin at bytes 2 and 6. The start limits where a match may
    // begin, not where it ends: 5 gives 2, while 6 gives 6 although that match runs on to byte 8.
    // An empty search text gives -1 here, whereas text_find answers 1.
    const std::vector<FindCase> cases = {
        {"last separator of a reply", "a','b','c", "','", -1, false, 6},
        {"at or before start", "a','b','c", "','", 5, false, 2},
        {"start on the match", "a','b','c", "','", 6, false, 6},
        {"not found", "abc", "x", -1, false, -1},
        {"match at the very end", "abcabc", "bc", -1, false, 5},
        {"match at the very start only", "abc", "ab", -1, false, 1},
        {"case folded", "aXbx", "X", -1, true, 4},
        {"never inside a character", "中文", "\xAD\xE6", -1, false, -1},
        {"empty search text", "abc", "", -1, false, -1},
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_find_last(c.text, c.what, c.start, c.ignoreCase), c.expected);
    }
}

TEST(RuntimeText, Split)
{
    struct Case
    {
        std::string text;
        std::string delimiter;
        std::vector<std::string> expected;
    };
    // One empty piece at the very end is dropped, but others are kept: "a,b," gives two pieces,
    // "a,," gives "a" and an empty one, and "," gives a single empty one. Empty text gives no
    // pieces at all, and an empty delimiter leaves the text whole.
    const std::vector<Case> cases = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {"a,,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"1|2||3|", "|", {"1", "2", "", "3"}},
        {"中☆文☆", "☆", {"中", "文"}},
        {"a<>b<>c", "<>", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" by \"" + c.delimiter + "\"");
        EXPECT_EQ(text_split(c.text, c.delimiter), c.expected);
    }
}

TEST(RuntimeText, ReplaceAll)
{
    struct Case
    {
        const char *name;
        std::string text, what, with;
        // The start is a 1-based byte position; the text before it is kept in the result. A count
        // of -1 means no limit, 0 means no replacement.
        int start, count;
        // The opposite sense of the ignoreCase flag that the find functions take, so the two are
        // easily mixed up.
        bool caseSensitive;
        std::string expected;
    };
    // Inserted text is not searched again: replacing "a" by "aa" in "aa" gives "aaaa" and ends.
    // From start 3 in "aXbXc", the X at byte 2 stays and the one at byte 4 is replaced.
    const std::vector<Case> cases = {
        {"all", "aXbXc", "X", "-", 1, -1, true, "a-b-c"},
        {"from a start", "aXbXc", "X", "-", 3, -1, true, "aXb-c"},
        {"one replacement", "aXbXc", "X", "-", 1, 1, true, "a-bXc"},
        {"no replacement for count 0", "aXbXc", "X", "-", 1, 0, true, "aXbXc"},
        {"case-sensitive misses", "aXbXc", "x", "-", 1, -1, true, "aXbXc"},
        {"case folded", "aXbXc", "x", "-", 1, -1, false, "a-b-c"},
        {"replacement holds the search text", "aa", "a", "aa", 1, -1, true, "aaaa"},
        {"empty search text", "abc", "", "-", 1, -1, true, "abc"},
        {"start past the end", "abc", "c", "-", 9, -1, true, "abc"},
        {"longer pieces", "\"res\":1,\"res\":1", "\"res\":1", "\"res\":0", 1, -1, true, "\"res\":0,\"res\":0"},
        {"multi-byte", "中文中文", "文", "字", 1, -1, true, "中字中字"},
        {"to nothing", "a b c", " ", "", 1, -1, true, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_replace_all(c.text, c.what, c.with, c.start, c.count, c.caseSensitive), c.expected);
    }
}

TEST(RuntimeText, LeftRightMid)
{
    const std::string t = "abcdef";
    struct Case
    {
        const char *name;
        // Computed while the table is built, so a call that crashes does so before any case name
        // is traced.
        std::string actual;
        std::string expected;
    };
    // Counts are bytes and are clipped to the text. A start below 1 is moved to 1 without
    // shortening the count, so (0, 2) gives "ab". With INT_MAX as start or count, adding the two
    // as int would overflow; (3, INT_MAX) must still give "cdef".
    const std::vector<Case> cases = {
        {"left", text_left(t, 3), "abc"},
        {"left 0", text_left(t, 0), ""},
        {"left negative", text_left(t, -2), ""},
        {"left clipped", text_left(t, 10), "abcdef"},
        {"left of empty", text_left("", 3), ""},
        {"right", text_right(t, 2), "ef"},
        {"right 0", text_right(t, 0), ""},
        {"right negative", text_right(t, -1), ""},
        {"right clipped", text_right(t, 99), "abcdef"},
        {"mid", text_mid(t, 2, 3), "bcd"},
        {"mid clipped at the end", text_mid(t, 5, 10), "ef"},
        {"mid start below 1", text_mid(t, 0, 2), "ab"},
        {"mid start past the end", text_mid(t, 7, 1), ""},
        {"mid count 0", text_mid(t, 2, 0), ""},
        {"mid count negative", text_mid(t, 2, -5), ""},
        {"mid huge", text_mid(t, INT_MAX, INT_MAX), ""},
        {"mid huge count", text_mid(t, 3, INT_MAX), "cdef"},
        {"left bytes of Chinese", text_left("中文", 3), "中"},
        {"right bytes of Chinese", text_right("中文", 3), "文"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(RuntimeText, CaseAndBlanks)
{
    // Only the ASCII letters change; the bytes of the Chinese characters have to come through
    // untouched.
    EXPECT_EQ(text_to_upper("aBc-z中文"), "ABC-Z中文");
    EXPECT_EQ(text_to_lower("AbC-Z中文"), "abc-z中文");
    EXPECT_EQ(text_trim("  a b \t"), "a b");
    EXPECT_EQ(text_trim(" \t "), "");
    EXPECT_EQ(text_trim("中 "), "中");
    // Unlike text_trim, this removes the blanks and tabs inside the text as well.
    EXPECT_EQ(text_remove_spaces(" a b\tc "), "abc");
}

// --- numbers -------------------------------------------------------------------------------------

TEST(RuntimeNumbers, ToInt)
{
    struct Case
    {
        const char *text;
        int expected;
    };
    // Reading stops at the first character that does not fit a number and keeps what came before:
    // "12abc" gives 12, "2e" gives 2, and "0x1A" gives the 0 before the x. Without a leading
    // number the result is 0, also for a number in quotes. Fractions are cut toward zero,
    // full-width digits count like ASCII ones, and values out of range stop at INT_MAX or INT_MIN.
    const std::vector<Case> cases = {
        {"123", 123},
        {"0", 0},
        {"-7", -7},
        {"+5", 5},
        {"  42", 42},
        {"\t-7x", -7},
        {"12abc", 12},
        {"", 0},
        {"null", 0},
        {"\"12\"", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"- 5", 0},
        {".5", 0},
        {"0x1A", 0},
        {"3.9", 3},
        {"-2.5", -2},
        {"-0.9", 0},
        {"3.", 3},
        {"1e3", 1000},
        {"2e", 2},
        {"１２３", 123},
        {"１2３abc", 123},
        {"-４５", -45},
        {"１.５", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
        {"1e300", INT_MAX},
        {"-1e300", INT_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(to_int(c.text), c.expected);
    }
}

TEST(RuntimeNumbers, ToInt64)
{
    struct Case
    {
        const char *text;
        std::int64_t expected;
    };
    // 9007199254740993 is 2^53 + 1, which a double would round to an even neighbour. The values
    // one beyond either limit must stop at the limit and not wrap around.
    const std::vector<Case> cases = {
        {"123456789012", 123456789012LL},
        // Above 2^53: must not pass through a double.
        {"9007199254740993", 9007199254740993LL},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", INT64_MIN},
        {"１２３４５６７８９０１２", 123456789012LL},
        {"-12.9", -12},
        {"null", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(to_int64(c.text), c.expected);
    }
}

TEST(RuntimeNumbers, ToDouble)
{
    struct Case
    {
        const char *text;
        double expected;
    };
    // The words "nan" and "inf" are read as 0, although strtod would accept them, so no such value
    // gets into later arithmetic. A number too small for a double, such as 1e-400, becomes 0 too.
    const std::vector<Case> cases = {
        {"3.25", 3.25},
        {"-1.5e2", -150.0},
        {" 7", 7.0},
        {"+2", 2.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"12px", 12.0},
        {"0.1", 0.1},
        {"", 0.0},
        {"abc", 0.0},
        {"null", 0.0},
        {"\"1.5\"", 0.0},
        {"nan", 0.0},
        {"inf", 0.0},
        {"1e-400", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_DOUBLE_EQ(to_double(c.text), c.expected);
    }
    // Too large for a double: the result has to be finite and huge, but the test leaves the exact
    // value open.
    EXPECT_TRUE(std::isfinite(to_double("1e400")));
    EXPECT_GT(to_double("1e400"), 1e300);
}

TEST(RuntimeNumbers, ToText)
{
    EXPECT_EQ(to_text(0), "0");
    EXPECT_EQ(to_text(-42), "-42");
    // The smallest value has no positive counterpart in its type, so a conversion that simply
    // negates it would overflow. The same goes for INT64_MIN below.
    EXPECT_EQ(to_text(INT_MIN), "-2147483648");
    EXPECT_EQ(to_text(std::int64_t{123456789012345}), "123456789012345");
    EXPECT_EQ(to_text(INT64_MIN), "-9223372036854775808");

    struct Case
    {
        double value;
        const char *expected;
    };
    // Whole numbers lose the decimal point and very large or small ones switch to an exponent. 1.0
    // / 3.0 shows 13 digits, fewer than a double holds, which also keeps 0.1 free of rounding
    // noise.
    const std::vector<Case> cases = {
        {1.0, "1"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-2.0, "-2"},
        {1e20, "1e+20"},
        {123456789012.0, "123456789012"},
        {1.0 / 3.0, "0.3333333333333"},
        {2000000.0, "2000000"},
        {1e-5, "1e-05"},
        {0.0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(to_text(c.value), c.expected);
    }
    EXPECT_EQ(to_text_bool(true), "真");
    EXPECT_EQ(to_text_bool(false), "假");
}

// Reply numbers of any size or kind reach these; a plain cast would be undefined for most of them.
TEST(RuntimeNumbers, IntoTheInt32Range)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Values are cut toward zero and then held to the range: 2147483647.9 becomes INT32_MAX by
    // cutting alone, 1e10 only by clamping. NaN compares false with any limit, so it needs a rule
    // of its own and gives 0.
    const std::pair<double, std::int32_t> truncations[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {1e10, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-1e10, INT32_MIN},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::nan(""), 0},
    };
    for (const auto &[value, expected] : truncations) {
        SCOPED_TRACE(value);
        EXPECT_EQ(truncate_to_int32(value), expected);
    }
    EXPECT_EQ(clamp_to_int32(-5), -5);
    // The cast comes before the addition; in 32 bits, INT32_MAX + 1 would overflow before the
    // function saw it.
    EXPECT_EQ(clamp_to_int32(std::int64_t(INT32_MAX) + 1), INT32_MAX);
    EXPECT_EQ(clamp_to_int32(INT64_MIN), INT32_MIN);
}

// Collects the messages of fatal errors, so tests can check both that one was reported and that
// none was.
class RuntimeFatal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler captures this, so TearDown has to take it out again before the fixture is
        // destroyed.
        set_fatal_message_handler([this](const std::string &message) { m_messages.push_back(message); });
    }
    void TearDown() override { set_fatal_message_handler({}); }
    std::vector<std::string> m_messages;
};

TEST_F(RuntimeFatal, IntDivideTruncatesTowardZero)
{
    struct Case
    {
        int a, b, expected;
    };
    // -7 / 2 gives -3, not the -4 of rounding down. INT_MIN / -1 would be 2147483648, one more
    // than an int holds and undefined with the plain operator, so it saturates at INT_MAX.
    const std::vector<Case> cases = {
        {7, 2, 3}, {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3}, {0, 5, 0}, {1, 3, 0}, {-1, 3, 0}, {INT_MIN, -1, INT_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        EXPECT_EQ(int_divide(c.a, c.b), c.expected);
    }
    // The saturated division is an ordinary result and must not be reported as an error.
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(RuntimeFatal, DivisionByZeroEndsTheProgram)
{
    // In the tests the end of the program arrives as a Testing::ProgramEnded exception that
    // carries the exit code. Getting past the call means that int_divide returned, which it must
    // not do for a zero divisor.
    try {
        int_divide(1, 0);
        ADD_FAILURE() << "division by zero returned";
    } catch (const Testing::ProgramEnded &ended) {
        EXPECT_EQ(ended.code, 1);
    }
    // The message has to be reported once, before the program ends; front() also needs the vector
    // not to be empty.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.front(), "运行时出错!");
    EXPECT_THROW(fatal_runtime_error(), Testing::ProgramEnded);
}

TEST(RuntimeEnd, EndProgramGoesThroughTheHandler)
{
    // The code given to end_program has to reach the handler unchanged.
    try {
        end_program(7);
        ADD_FAILURE() << "end_program returned";
    } catch (const Testing::ProgramEnded &ended) {
        EXPECT_EQ(ended.code, 7);
    }
}

TEST(RuntimeEndDeathTest, EndsWithTheCodeAndFlushesOutput)
{
    // In this style the child process runs the test binary afresh instead of going on from a bare
    // fork, which is unreliable once other threads exist. Inside it, stderr is switched to full
    // buffering, because it is normally unbuffered and a missing flush would not show.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A handler that returns must not keep the program alive; buffered output must not be lost.
    EXPECT_EXIT(
        {
            set_end_program_handler([](int) {});
            static char buffer[4096];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("last words", stderr);
            end_program(3);
        },
        ::testing::ExitedWithCode(3), "last words");
}

// --- random --------------------------------------------------------------------------------------

std::vector<int> draws(int count, int min, int max)
{
    // The order of the draws is kept, as the seed test compares whole sequences.
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(random_int(min, max));
    return values;
}

TEST(RuntimeRandom, SeedRepeatsTheSequence)
{
    random_seed(123);
    const std::vector<int> first = draws(50, 0, 1000000);
    random_seed(123);
    EXPECT_EQ(draws(50, 0, 1000000), first);
    random_seed(999);
    // With a million possible values per draw, two different sequences of 50 will not agree by
    // chance.
    EXPECT_NE(draws(50, 0, 1000000), first);
}

TEST(RuntimeRandom, BoundsAreIncludedAndHit)
{
    struct Case
    {
        int min, max;
    };
    // The ranges at INT_MAX and INT_MIN catch arithmetic that steps over the limits of int, for
    // instance by adding 1 to the upper bound.
    const std::vector<Case> cases = {{1, 3}, {0, 5}, {-5, 5}, {1000, 1001}, {INT_MAX - 2, INT_MAX}, {INT_MIN, INT_MIN + 2}};
    // A fixed seed makes the draws the same on each run, so the check for complete ranges cannot
    // fail now and then.
    random_seed(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        std::set<int> seen;
        // The widest range, -5 to 5, has 11 values, so 2000 draws leave practically no chance of
        // missing one.
        for (int v : draws(2000, c.min, c.max)) {
            ASSERT_GE(v, c.min);
            ASSERT_LE(v, c.max);
            seen.insert(v);
        }
        // Both bounds are included, hence the + 1: from 1 to 3 there are 3 values. The subtraction
        // is done in 64 bits so that no pair of int bounds can overflow it.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(static_cast<std::int64_t>(c.max) - c.min + 1));
    }
}

TEST(RuntimeRandom, DegenerateAndFullRanges)
{
    random_seed();
    EXPECT_EQ(random_int(4, 4), 4);
    // When the bounds are the wrong way round, the first one is returned.
    EXPECT_EQ(random_int(9, 2), 9);
    bool negative = false;
    bool positive = false;
    // The full range has 2^32 values, a count that wraps to 0 in 32 bits. Draws of both signs show
    // that the range did not collapse.
    for (int v : draws(200, INT_MIN, INT_MAX)) {
        negative = negative || v < 0;
        positive = positive || v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(RuntimeRandom, SharedByWorkerThreads)
{
    random_seed(1);
    std::vector<std::thread> workers;
    // Each worker writes only its own element, so the counters need no lock; they are read after
    // the joins.
    std::vector<int> bad(4, 0);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&bad, w] {
            for (int i = 0; i < 5000; ++i) {
                const int v = random_int(1, 10);
                if (v < 1 || v > 10)
                    ++bad[static_cast<std::size_t>(w)];
            }
        });
    }
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

// --- date and time -------------------------------------------------------------------------------

TEST(RuntimeDateTime, ReadsTexts)
{
    struct Case
    {
        const char *text;
        int year, month, day, hour, minute, second;
    };
    // Dates take slashes or dashes, with or without leading zeros. The time may be missing, then
    // it is midnight, or stop at the minutes, then the seconds are 0. A T may stand between date
    // and time, and blanks around the text are ignored.
    const std::vector<Case> cases = {
        {"1970/1/1", 1970, 1, 1, 0, 0, 0},
        {"1970-01-01 08:00:00", 1970, 1, 1, 8, 0, 0},
        {"2010/12/05 18:30:07", 2010, 12, 5, 18, 30, 7},
        {"2010-12-5 9:05", 2010, 12, 5, 9, 5, 0},
        {" 2024/02/29 23:59:59 ", 2024, 2, 29, 23, 59, 59},
        {"2000-2-29", 2000, 2, 29, 0, 0, 0},
        {"2010-12-05T18:30:07", 2010, 12, 5, 18, 30, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const DateTime d = to_datetime(c.text);
        // The accessors are checked one by one as well, since to_datetime and make_datetime could
        // share a mistake and still agree.
        EXPECT_EQ(d, make_datetime(c.year, c.month, c.day, c.hour, c.minute, c.second));
        EXPECT_EQ(d.year(), c.year);
        EXPECT_EQ(d.month(), c.month);
        EXPECT_EQ(d.day(), c.day);
        EXPECT_EQ(d.hour(), c.hour);
        EXPECT_EQ(d.minute(), c.minute);
        EXPECT_EQ(d.second(), c.second);
    }
}

TEST(RuntimeDateTime, UnreadableTextGivesTheEarliestDate)
{
    // Year 100 serves as the answer for text that cannot be read, so callers can recognise a
    // failure by comparing with this value.
    const DateTime earliest = earliest_datetime();
    EXPECT_EQ(earliest.year(), 100);
    EXPECT_EQ(earliest.month(), 1);
    EXPECT_EQ(earliest.day(), 1);
    EXPECT_EQ(earliest.hour(), 0);
    // Unlike the number conversions, a date is read completely or not at all: one trailing
    // character spoils it. An hour without minutes is not a time, 24:00:00 is out of range, and
    // 1900 has no 29 February because it is divisible by 100 but not by 400.
    for (const char *text : {"", "null", "abc", "2010/13/01", "2010/12/32", "1900-02-29", "2023-02-29",
                             "2010/12/05 24:00:00", "2010/12/05 18:60", "2010/12/05 18", "2010/12/05x",
                             "2010/12/05 18:30:07 junk", "12/05/2010", "2010/12"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(to_datetime(text), earliest);
    }
}

TEST(RuntimeDateTime, DifferencesAndAdditions)
{
    const DateTime epoch = to_datetime("1970/1/1");
    EXPECT_EQ(datetime_diff(to_datetime("1970-01-01 08:00:00"), epoch, TimeUnit::Second), 28800.0);

    // The two text forms of the game's clock.
    const DateTime base = to_datetime("1970-01-01 08:00:00");
    // 86399 is one second less than a day, so 08:00:00 moves to 07:59:59 on the next day.
    const DateTime end = datetime_add(base, TimeUnit::Second, 86399);
    EXPECT_EQ(end, make_datetime(1970, 1, 2, 7, 59, 59));

    struct DiffCase
    {
        const char *name;
        std::int64_t seconds;
        TimeUnit unit;
        double expected;
    };
    // Minutes and hours are cut toward zero, so -90 seconds are -1 minute and not -2. Days keep
    // their fraction: 36 hours are 1.5 days.
    const std::vector<DiffCase> diffs = {
        {"seconds", 90, TimeUnit::Second, 90},
        {"minutes truncated", 90, TimeUnit::Minute, 1},
        {"negative minutes truncated toward zero", -90, TimeUnit::Minute, -1},
        {"less than a minute", 59, TimeUnit::Minute, 0},
        {"hours", 5400, TimeUnit::Hour, 1},
        {"negative hours", -5400, TimeUnit::Hour, -1},
        {"days as a fraction", 36 * 3600, TimeUnit::Day, 1.5},
        {"negative days", -12 * 3600, TimeUnit::Day, -0.5},
    };
    for (const DiffCase &c : diffs) {
        SCOPED_TRACE(c.name);
        // The difference is the first moment minus the second, so a positive number of seconds
        // gives a positive result.
        EXPECT_DOUBLE_EQ(datetime_diff(DateTime{base.seconds + c.seconds}, base, c.unit), c.expected);
    }

    struct AddCase
    {
        const char *name;
        DateTime from;
        TimeUnit unit;
        std::int64_t amount;
        DateTime expected;
    };
    // 2100 is divisible by 100 but not by 400, so 28 February is followed by 1 March there, as in
    // 2023. The other cases carry over midnight, month and year in both directions.
    const std::vector<AddCase> adds = {
        {"day into a leap day", make_datetime(2024, 2, 28), TimeUnit::Day, 1, make_datetime(2024, 2, 29)},
        {"day past a leap day", make_datetime(2024, 2, 29), TimeUnit::Day, 1, make_datetime(2024, 3, 1)},
        {"no leap day in 2023", make_datetime(2023, 2, 28), TimeUnit::Day, 1, make_datetime(2023, 3, 1)},
        {"no leap day in 2100", make_datetime(2100, 2, 28), TimeUnit::Day, 1, make_datetime(2100, 3, 1)},
        {"hours over midnight", make_datetime(2010, 12, 31, 23), TimeUnit::Hour, 2, make_datetime(2011, 1, 1, 1)},
        {"minutes back", make_datetime(2010, 1, 1, 0, 0), TimeUnit::Minute, -1, make_datetime(2009, 12, 31, 23, 59)},
        {"seconds", make_datetime(2010, 1, 1), TimeUnit::Second, -1, make_datetime(2009, 12, 31, 23, 59, 59)},
    };
    for (const AddCase &c : adds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(datetime_add(c.from, c.unit, c.amount), c.expected);
    }
}

// Amounts far beyond any calendar saturate; what the moment then says must still be a time of day.
TEST(RuntimeDateTime, HugeAdditionsStayReadable)
{
    // The second base lies before 1970 and has negative seconds, so both signs meet both
    // directions.
    for (const DateTime base : {make_datetime(2024, 5, 6, 7, 8, 9), make_datetime(1969, 12, 31, 7, 8, 9)}) {
        // None of these day counts fits into 64 bits once turned into seconds. INT64_MAX / 86400 +
        // 1 is the first whose product with 86400 is too large, and 1e15 days would be 8.64e19
        // seconds, against a limit of about 9.22e18.
        for (const std::int64_t days : {INT64_MAX, INT64_MIN, INT64_MAX / 86400 + 1, -(INT64_MAX / 86400) - 1,
                 std::int64_t(1e15), std::int64_t(-1e15)}) {
            SCOPED_TRACE(std::to_string(base.seconds) + " + " + std::to_string(days) + " days");
            const DateTime moved = datetime_add(base, TimeUnit::Day, days);
            // Compares two truth values: the moment must move in the direction of the amount. A
            // product that wrapped around could come out on the wrong side.
            EXPECT_EQ(moved.seconds > base.seconds, days > 0);
            EXPECT_GE(moved.hour(), 0);
            EXPECT_LE(moved.hour(), 23);
            EXPECT_GE(moved.minute(), 0);
            EXPECT_LE(moved.minute(), 59);
            EXPECT_GE(moved.second(), 0);
            EXPECT_LE(moved.second(), 59);
            EXPECT_GE(moved.month(), 1);
            EXPECT_LE(moved.month(), 12);
            EXPECT_GE(moved.day(), 1);
            EXPECT_LE(moved.day(), 31);
        }
    }
    // The sum has to saturate as well as the product: this base is already negative, so adding the
    // lowest value to it would overflow again.
    EXPECT_EQ(datetime_add(make_datetime(1969, 12, 31), TimeUnit::Day, INT64_MIN).seconds, INT64_MIN);
    // Seconds need no multiplication, so here only the addition can overflow.
    EXPECT_EQ(datetime_add(make_datetime(2024, 1, 1), TimeUnit::Second, INT64_MAX).seconds, INT64_MAX);
    // The lowest moment: 08:29:52 of its day.
    EXPECT_EQ(DateTime {INT64_MIN}.hour(), 8);
    // INT64_MIN lies 55808 seconds below a multiple of 86400, and 86400 - 55808 = 30592 seconds
    // are 08:29:52. A remainder that keeps the negative sign would give negative fields instead.
    EXPECT_EQ(DateTime {INT64_MIN}.minute(), 29);
    EXPECT_EQ(DateTime {INT64_MIN}.second(), 52);
}

TEST(RuntimeDateTime, CivilDatesAgreeWithQDate)
{
    // Every 7th day from the earliest date to 9999: the accessors and make_datetime against Qt's own
    // calendar, including the days before 1970 (negative seconds).
    const QDate epoch(1970, 1, 1);
    // Counts days from 1970, so the loop begins far below zero and crosses the epoch on its way.
    for (std::int64_t days = QDate(100, 1, 1).toJulianDay() - epoch.toJulianDay();
         days < QDate(9999, 12, 31).toJulianDay() - epoch.toJulianDay(); days += 7) {
        const QDate expected = epoch.addDays(days);
        // 3661 seconds are 01:01:01, so each time field has to be 1, also on days with negative
        // seconds.
        const DateTime d{days * 86400 + 3661};
        // One plain condition instead of a set of assertions: the loop visits more than half a
        // million days, and FAIL stops at the first wrong one instead of flooding the output.
        if (d.year() != expected.year() || d.month() != expected.month() || d.day() != expected.day()
            || d.hour() != 1 || d.minute() != 1 || d.second() != 1
            || make_datetime(expected.year(), expected.month(), expected.day(), 1, 1, 1) != d) {
            FAIL() << "day " << days << " should be " << expected.toString(Qt::ISODate).toStdString() << ", got "
                   << d.year() << "-" << d.month() << "-" << d.day();
        }
    }
    const DateTime beforeEpoch = make_datetime(1969, 12, 31, 23, 59, 59);
    // One second before the epoch is -1, yet it must read as 23:59:59 of the day before and not as
    // a negative time.
    EXPECT_EQ(beforeEpoch.seconds, -1);
    EXPECT_EQ(beforeEpoch.hour(), 23);
    EXPECT_EQ(beforeEpoch.second(), 59);
}

// Saves the TZ variable and puts it back, because the time zone belongs to the whole process and
// later tests would inherit the change.
class RuntimeClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        // Remembered separately, since an unset TZ and an empty one are different settings and
        // have to be restored differently.
        m_hadTz = tz != nullptr;
        // Copied, because the pointer from getenv may no longer be valid after setenv.
        if (tz)
            m_oldTz = tz;
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library take over the restored value.
        tzset();
        set_clock_offset_for_testing(0);
    }
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(RuntimeClock, RunsOnUtcPlus8WhateverTheTimeZone)
{
    // POSIX zone rules, which need no time zone database. Their sign is the reverse of the usual
    // one: EST5 lies 5 hours behind UTC, JST-9 lies 9 hours ahead. Two of them have daylight
    // saving time, in opposite halves of the year.
    for (const char *zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        const std::time_t before = std::time(nullptr);
        // now() counts the seconds of the UTC+8 wall clock, which runs 8 * 3600 = 28800 ahead of
        // Unix time; taking them off makes it comparable with std::time.
        const double unixNow = datetime_diff(now(), to_datetime("1970/1/1"), TimeUnit::Second) - 28800.0;
        // Read on both sides of now(), so a second that passes in between does not fail the test.
        const std::time_t after = std::time(nullptr);
        EXPECT_GE(unixNow, static_cast<double>(before));
        EXPECT_LE(unixNow, static_cast<double>(after));
        // Reading a date from text must not depend on the zone either.
        EXPECT_EQ(datetime_diff(to_datetime("1970-01-01 08:00:00"), to_datetime("1970/1/1"), TimeUnit::Second),
                  28800.0);
    }
}

TEST_F(RuntimeClock, TestOffsetMovesTheClock)
{
    const DateTime before = now();
    // The offset is given in seconds; TearDown sets it back to 0 for the tests that follow.
    set_clock_offset_for_testing(3 * 86400);
    const double days = datetime_diff(now(), before, TimeUnit::Day);
    // The real clock goes on between the two readings, so the difference may exceed 3 days a
    // little; less than 5 seconds is allowed, written as a fraction of a day.
    EXPECT_GE(days, 3.0);
    EXPECT_LT(days, 3.0 + 5.0 / 86400);
}

} // namespace
