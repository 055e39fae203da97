/*
 * Checks the text and time helpers the stored data depends on: writing and reading timestamps,
 * making ids and trimming. The timestamp tests compare exact nanosecond instants, first each
 * direction alone and then both together, so an error that writing and reading share cannot hide.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/ids.hpp"
#include "core/text.hpp"
#include "core/timestamp.hpp"

namespace brenlo {
namespace {

using namespace std::chrono;

TEST(Timestamp, WritesUtcWithTheShortestExactFraction) {
    const TimePoint base = sys_days{2026y / March / 5} + 9h + 7min;
    // The fraction has no digits, three, six or nine, whichever is the shortest that loses
    // nothing: 250ms gives .250, 1us gives .000001 and 7ns gives .000000007.
    const struct {
        nanoseconds extra;
        const char* text;
    } cases[] = {
        {0ns, "2026-03-05T09:07:00+00:00"},           {250ms, "2026-03-05T09:07:00.250+00:00"},
        {1us, "2026-03-05T09:07:00.000001+00:00"},    {123456us, "2026-03-05T09:07:00.123456+00:00"},
        {7ns, "2026-03-05T09:07:00.000000007+00:00"}, {999999999ns, "2026-03-05T09:07:00.999999999+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timestamp(base + c.extra), c.text);
    EXPECT_EQ(format_timestamp(sys_days{1999y / December / 31} + 23h + 59min + 59s), "1999-12-31T23:59:59+00:00");
}

TEST(Timestamp, ReadsAnyRfc3339OffsetAndRefusesTheRest) {
    const TimePoint moment = sys_days{2026y / March / 5} + 9h + 7min;
    // 10:37 at +01:30 and 23:07 the day before at -10:00 are both 09:07 UTC. Digits after the
    // ninth are cut off, so .123456789123 reads as 123456789ns. Among the refused are texts
    // without an offset or seconds, a dot with no digits, an offset without its colon, a trailing
    // space, and 29 February in 2027, which is no leap year.
    const struct {
        const char* text;
        std::optional<TimePoint> expected;
    } cases[] = {
        {"2026-03-05T09:07:00+00:00", moment},
        {"2026-03-05T09:07:00Z", moment},
        {"2026-03-05t09:07:00z", moment},
        {"2026-03-05T10:37:00+01:30", moment},
        {"2026-03-04T23:07:00-10:00", moment},
        {"2026-03-05T09:07:00.5Z", moment + 500ms},
        {"2026-03-05T09:07:00.123456789123Z", moment + 123456789ns},
        {"2028-02-29T00:00:00Z", sys_days{2028y / February / 29}},
        {"", std::nullopt},
        {"not a time", std::nullopt},
        {"2026-03-05", std::nullopt},
        {"2026-03-05T09:07:00", std::nullopt},
        {"2026-03-05 09:07:00Z", std::nullopt},
        {"2026-03-05T09:07Z", std::nullopt},
        {"2026-03-05T09:07:00.Z", std::nullopt},
        {"2026-03-05T09:07:00+0000", std::nullopt},
        {"2026-03-05T09:07:00Z ", std::nullopt},
        {"2026-13-05T09:07:00Z", std::nullopt},
        {"2027-02-29T09:07:00Z", std::nullopt},
        {"2026-03-05T24:00:00Z", std::nullopt},
        {"2026-03-05T09:60:00Z", std::nullopt},
        {"2026-03-05T09:07:00+24:00", std::nullopt},
        {"+2026-03-05T09:07:00Z", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_timestamp(c.text), c.expected) << c.text;
}

TEST(Timestamp, WhatIsWrittenReadsBackExactly) {
    // These cover each length of fraction: none, nine digits, three, six, and nine with all of
    // them in use.
    for (const nanoseconds extra : {0ns, 1ns, nanoseconds{1ms}, nanoseconds{999us}, 123456789ns}) {
        const TimePoint moment = sys_days{2026y / December / 15} + 14h + extra;
        EXPECT_EQ(parse_timestamp(format_timestamp(moment)), moment);
    }
}

TEST(Ids, AreRandomVersion4UuidsInLowercase) {
    // The fixed 4 is the UUID version and [89ab] the variant; the other digits are free.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto id = new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A repeated id would make the set smaller than the number of rounds.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    // The third case mixes white space of two and three UTF-8 bytes, so trimming must step by
    // whole characters. White space between words stays as it is.
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"  Write the headings  ", "Write the headings"},
        {"\t\n\r\v\f x \n", "x"},
        {"\u00a0\u3000\u2003idea\u2028\u202f\u205f\u0085", "idea"},
        {"inner  \u3000 space", "inner  \u3000 space"},
        {" \u200b ", "\u200b"}, // zero-width space is not white space
        {"   ", ""},
        {"\u3000\u00a0", ""},
        {"", ""},
        {"caf\u00e9 ", "caf\u00e9"},
        {" \xff\xfe ", "\xff\xfe"}, // broken UTF-8 is kept, not eaten
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
}

} // namespace
} // namespace brenlo
