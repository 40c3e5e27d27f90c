/*
 * Pins down how times and identifiers become display text. Most tests are tables: each row goes
 * through one formatter and the result is compared exactly, with the row's input added to the
 * failure message. Local time comes from the TZ variable, so tests that depend on the zone set it
 * before they format anything. The cell and display formatters start from text, relative_text from
 * two millisecond counts, and parse_instant and instant_ms are tested on their own for what they
 * accept. "Now" is passed in as an argument, so no result depends on the clock.
 */
#include "render/format_cell/format_cell.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "core/json.hpp"

namespace {

using test_support::ScopedEnv;

// An expected nullopt means that the format is not a date format at all, which differs from a
// value that cannot be read and comes back as it was.
struct Row {
    const char* value;
    const char* format;
    std::optional<std::string> expected;
};

void expect_formats(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.value) + " | " + row.format);
        EXPECT_EQ(format_cell::format_datetime_cell(row.value, row.format), row.expected);
    }
}

TEST(FormatDatetimeCell, FormatsByWordAndOptionInLocalTime) {
    ScopedEnv tz("TZ", "Asia/Tokyo");
    // Tokyo is nine hours ahead, so 14:07:09Z reads 23:07:09. With offset -01:30 the same clock
    // time is 15:37:09Z, which is 00:37:09 on the next day, and the fraction is dropped. A run of
    // digits counts as milliseconds since 1970. Words after "plain" are ignored, and an unknown
    // option on "datetime" falls back to the full form with offset.
    expect_formats({
        {"2024-03-05T14:07:09Z", "date", "Mar 5, 2024"},
        // Late in the day in UTC is the next morning in Tokyo.
        {"2024-03-05T23:30:00Z", "date", "Mar 6, 2024"},
        {"2024-03-05T14:07:09Z", "date:ymd", "2024-03-05"},
        {"2024-03-05T14:07:09Z", "date:iso", "2024-03-05"},
        {"2024-03-05T14:07:09Z", "datetime:plain", "2024-03-05 23:07:09"},
        {"2024-03-05T14:07:09Z", "datetime:plain:extra", "2024-03-05 23:07:09"},
        {"2024-03-05T14:07:09Z", "datetime", "2024-03-05T23:07:09+09:00"},
        {"2024-03-05T14:07:09Z", "datetime:short", "2024-03-05T23:07:09+09:00"},
        {"2024-03-05T14:07:09.987-01:30", "datetime:plain", "2024-03-06 00:37:09"},
        {"2024-03-05t14:07:09z", "date:ymd", "2024-03-05"},
        {"1709647629000", "datetime:plain", "2024-03-05 23:07:09"},
        {"0", "date", "Jan 1, 1970"},
        {"2024-12-01T00:00:00+00:00", "date", "Dec 1, 2024"},
    });
}

TEST(FormatDatetimeCell, UnreadableValuesPassAndOtherFormatsAnswerNothing) {
    ScopedEnv tz("TZ", "Asia/Tokyo");
    // A day or hour that does not exist, a time without an offset, a bare date, a negative number
    // and one too large all come back unchanged. The last four rows hold a good value and a format
    // that is not known; the words are case sensitive, and "date", unlike "datetime", refuses an
    // unknown option.
    expect_formats({
        {"not a date", "date", "not a date"},
        {"2024-02-30T10:00:00Z", "date", "2024-02-30T10:00:00Z"},
        {"2024-03-05T24:00:00Z", "date", "2024-03-05T24:00:00Z"},
        {"2024-03-05T14:07:09", "date", "2024-03-05T14:07:09"},
        {"2024-03-05", "date", "2024-03-05"},
        {"-5", "date", "-5"},
        {"99999999999999999999999", "date", "99999999999999999999999"},
        {"", "datetime", ""},
        {"2024-03-05T14:07:09Z", "date:long", std::nullopt},
        {"2024-03-05T14:07:09Z", "time", std::nullopt},
        {"2024-03-05T14:07:09Z", "did", std::nullopt},
        {"2024-03-05T14:07:09Z", "Date", std::nullopt},
    });
}

TEST(FormatDatetimeCell, OffsetFollowsTheZoneAcrossDaylightSaving) {
    ScopedEnv tz("TZ", "America/New_York");
    // The same zone gives -05:00 in January and -04:00 in July, so the offset has to be looked up
    // for the instant being formatted and not once for the process.
    expect_formats({
        {"2024-01-15T12:00:00Z", "datetime", "2024-01-15T07:00:00-05:00"},
        {"2024-07-15T12:00:00Z", "datetime", "2024-07-15T08:00:00-04:00"},
    });
}

TEST(FormatRfc3339LocalPlain, ReadsOnlyFullDateTimes) {
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(format_cell::format_rfc3339_local_plain("2024-03-05T14:07:09+02:00"),
              "2024-03-05 12:07:09");
    EXPECT_EQ(format_cell::format_rfc3339_local_plain("2024-03-05"), std::nullopt);
    EXPECT_EQ(format_cell::format_rfc3339_local_plain("1709647629000"), std::nullopt);
}

TEST(CompactDid, KeepsHeadAndTailOnlyWhenEnoughIsLeftOut) {
    const std::string tail21 = "ABCDEFGHIJKLMNOPQRSTU";  // 21 characters
    const std::string tail17 = "ABCDEFGHIJKLMNOPQ";      // 17 = 8 + 6 + 3
    struct Case {
        std::string text;
        // Missing counts, and counts of zero, mean the defaults of 8 and 6.
        std::optional<std::uint64_t> head, tail;
        std::string expected;
    };
    // The "did:pyx:" prefix is removed first, and the rest is shortened only when it is longer
    // than head + tail + 3. So 21 characters become 8 and 6, 17 stay whole, and 21 with counts 2
    // and 3 exceed 8 and are cut. Another method's prefix is kept and fills the head, and
    // "did:pyx" without its last colon is not a prefix.
    const std::vector<Case> cases = {
        {"did:pyx:" + tail21, std::nullopt, std::nullopt, "ABCDEFGH…PQRSTU"},
        {"did:pyx:" + tail21, 0, 0, "ABCDEFGH…PQRSTU"},
        {"did:pyx:" + tail17, std::nullopt, std::nullopt, tail17},
        {tail21, 2, 3, "AB…STU"},
        {"did:pyx:" + tail21, 20, 20, tail21},
        {"did:pyx:" + tail21, UINT64_MAX, 1, tail21},
        // Counts whose sum wraps past 2^64 still keep the text whole.
        {"did:pyx:" + tail21, UINT64_MAX - 1, 5, tail21},
        {"did:pyx:" + tail21, UINT64_MAX, UINT64_MAX, tail21},
        {"did:pyx:", std::nullopt, std::nullopt, ""},
        {"did:pyx", std::nullopt, std::nullopt, "did:pyx"},
        {"did:web:" + tail21, std::nullopt, std::nullopt, "did:web:…PQRSTU"},
        // Characters, not bytes: each of these is three bytes.
        {"did:pyx:" + std::string(10, 'a') +
             "\u4e2d\u6587\u5b57\u7b26\u4e32\u8bd5\u9a8c\u4e00"
             "\u4e8c\u4e09\u56db",
         std::nullopt, std::nullopt, "aaaaaaaa…\u8bd5\u9a8c\u4e00\u4e8c\u4e09\u56db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_cell::compact_did(c.text, c.head, c.tail), c.expected);
    }
}

// A parse failure is recorded against the test but does not stop it; the caller then goes on with
// a null value.
core::JsonValue parsed(std::string_view text) {
    auto v = core::JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(core::JsonValue());
}

// 2024-03-05T14:07:00Z, the instant most rows format.
constexpr std::int64_t kMarch5 = 1709647620000;
constexpr std::int64_t kMinute = 60'000, kHour = 3'600'000, kDay = 86'400'000;

TEST(FormatDisplayTime, PatternsByLocaleAndStylesInTheLocalZone) {
    ScopedEnv tz("TZ", "Asia/Shanghai");  // UTC+8, no daylight saving
    const auto date_only = parsed(R"({"dateStyle":"medium"})").as_object();
    const auto time_only = parsed(R"({"timeStyle":"short"})").as_object();
    // The style strings themselves are not interpreted: "x" and "long" give the same text as no
    // options. What counts is which of the two keys holds a string.
    const auto both = parsed(R"({"dateStyle":"x","timeStyle":"long"})").as_object();
    // Values that are not strings count as absent, so this too shows both date and time.
    const auto not_strings = parsed(R"({"dateStyle":1,"timeStyle":true})").as_object();
    struct Case {
        const char* text;
        const core::JsonObject* options;
        const char* locale;
        const char* expected;
    };
    // Shanghai turns 14:07Z into 22:07. A CJK locale changes the pattern when a date is shown;
    // time alone stays in the 12-hour English form, even for "ja". 1700000000000 is 22:13 UTC on
    // November 14, hence 6:13 AM on the 15th. Text that does not read is returned trimmed, and
    // blank text, the ideographic space included, becomes a dash.
    const std::vector<Case> cases = {
        {"2024-03-05T14:07:00Z", nullptr, "en", "Mar 5, 2024, 10:07 PM"},
        {"2024-03-05T14:07:00Z", nullptr, "zh-CN", "2024年3月5日 22:07"},
        {"2024-03-05T14:07:00Z", &time_only, "en", "10:07 PM"},
        {"2024-03-05T14:07:00Z", &time_only, "ja", "10:07 PM"},
        {"2024-03-05T14:07:00Z", &date_only, "ja", "2024年3月5日"},
        {"2024-03-05T14:07:00Z", &date_only, "fr", "Mar 5, 2024"},
        {"2024-03-05T14:07:00Z", &both, "zh_TW", "2024年3月5日 22:07"},
        {"2024-03-05T14:07:00Z", &not_strings, "en", "Mar 5, 2024, 10:07 PM"},
        // "z" alone is not a CJK locale; a midnight hour reads 12 AM.
        {"2024-03-05T16:00:00Z", nullptr, "z", "Mar 6, 2024, 12:00 AM"},
        {"2024-03-05T04:30:00Z", nullptr, "en", "Mar 5, 2024, 12:30 PM"},
        {" 1700000000000 ", nullptr, "en", "Nov 15, 2023, 6:13 AM"},
        {"-1700000000000", nullptr, "en", "-1700000000000"},
        {"1.7e12", nullptr, "en", "1.7e12"},
        {"  soon  ", nullptr, "en", "soon"},
        {"", nullptr, "en", "—"},
        {" \t\u3000", nullptr, "en", "—"},
        {"—", nullptr, "zh", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.locale);
        EXPECT_EQ(
            format_cell::format_display_time(c.text, std::nullopt, c.options, c.locale, kMarch5),
            c.expected);
    }
    // Relative mode reads the given now, in Chinese for a Chinese locale and English otherwise.
    EXPECT_EQ(format_cell::format_display_time("2024-03-05T13:07:00Z", "relative", nullptr, "ja",
                                               kMarch5),
              "1 hour ago");
    EXPECT_EQ(format_cell::format_display_time("2024-03-05T13:07:00Z", "relative", nullptr, "zh",
                                               kMarch5),
              "1 小时前");
    // The mode is case sensitive: "Relative" is not recognised, so the absolute form is used,
    // 13:07Z being 9:07 PM in Shanghai.
    EXPECT_EQ(format_cell::format_display_time("2024-03-05T13:07:00Z", "Relative", nullptr, "en",
                                               kMarch5),
              "Mar 5, 2024, 9:07 PM");
}

TEST(FormatDatetimeCell, DateWordsDependOnTheZone) {
    struct Case {
        const char* zone;
        const char* value;
        const char* format;
        std::optional<std::string> expected;
    };
    // Bogota is five hours behind UTC, so 01:00Z is 20:00 on the day before. An empty option after
    // "date:" is refused, and "datetimes" shows that the word has to match whole and not just at
    // its start.
    const std::vector<Case> cases = {
        {"Asia/Shanghai", "2024-03-05T01:00:00Z", "date:ymd", "2024-03-05"},
        {"America/Bogota", "2024-03-05T01:00:00Z", "date:ymd", "2024-03-04"},
        {"America/Bogota", "2024-03-05T01:00:00Z", "date:", std::nullopt},
        {"America/Bogota", "2024-03-05T01:00:00Z", "datetime:plain:x", "2024-03-04 20:00:00"},
        {"Asia/Shanghai", "2024-03-05T01:00:00Z", "datetimes", std::nullopt},
        {"Asia/Shanghai", "soon", "datetime", "soon"},
        // Not trimmed when it does not read; read when only blanks surround it.
        {"Asia/Shanghai", " soon ", "datetime", " soon "},
        {"Asia/Shanghai", " 2024-03-05T01:00:00Z ", "date:iso", "2024-03-05"},
    };
    for (const auto& c : cases) {
        // Set inside the loop because each row has its own zone, so a zone remembered from the row
        // before would give wrong dates.
        ScopedEnv tz("TZ", c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.value + " | " + c.format);
        EXPECT_EQ(format_cell::format_datetime_cell(c.value, c.format), c.expected);
    }
}

TEST(ParseInstant, ReadsRfc3339AndDigitsOnly) {
    ScopedEnv tz("TZ", "America/Bogota");
    const auto t = format_cell::parse_instant("2024-03-05T14:07:00.5+01:00");
    ASSERT_TRUE(t.has_value());
    // 14:07:00.5 at +01:00 is 13:07:00.5 UTC, one hour before kMarch5 plus 500 ms. The clock
    // fields are local instead: 8:07 in Bogota, at -300 minutes.
    EXPECT_EQ(t->epoch_ms, kMarch5 - kHour + 500);
    EXPECT_EQ((std::array{t->hour, t->minute, t->offset_minutes}), (std::array{8, 7, -300}));
    EXPECT_EQ(format_cell::parse_instant("1700000000000")->epoch_ms, 1700000000000);
    // Signs, exponents and bare dates are refused. The first of the long numbers is one past the
    // 64-bit limit; the second fits the type but lies too far off to be a calendar date, so it is
    // refused as well.
    for (const char* text : {"-1700000000000", "+5", "1.7e12", "", "9223372036854775808",
                             "9223372036854775807", "2024-03-05"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(format_cell::parse_instant(text).has_value());
    }
}

TEST(InstantMs, NumbersSaturateStringsParseOthersAreNone) {
    ScopedEnv tz("TZ", "UTC");
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // Numbers outside the 64-bit range stop at its ends, and fractions are cut towards zero, so
    // -2.9 gives -2. Text goes the other way: half a millisecond before 1970 rounds down to -1.
    // Unlike digits in text, a JSON number may be negative.
    const std::vector<Case> cases = {
        {"18446744073709551615", 9223372036854775807},
        {"-5", -5},
        {"12", 12},
        {"-2.9", -2},
        {"2.9", 2},
        {"1e300", 9223372036854775807},
        {"-1e300", std::numeric_limits<std::int64_t>::min()},
        {R"("2024-03-05T14:07:00Z")", kMarch5},
        {R"("1969-12-31T23:59:59.9995Z")", -1},
        {R"("soon")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(format_cell::instant_ms(parsed(c.json)), c.expected);
    }
}

TEST(RelativeText, LargestWholeUnitRoundedHalfAwayInEitherLanguage) {
    struct Case {
        std::int64_t offset;  // time − now
        const char* english;
        const char* chinese;
    };
    // The unit is picked from the exact distance and the count rounded afterwards. So 90 seconds
    // are 1.5 minutes and read as 2, and one millisecond short of an hour is still in minutes,
    // reading "60 minutes" and not "1 hour". Less than a full minute either way is "now".
    const std::vector<Case> cases = {
        {0, "now", "刚刚"},
        {-59'999, "now", "刚刚"},
        {59'999, "now", "刚刚"},
        {-kMinute, "1 minute ago", "1 分钟前"},
        {-90'000, "2 minutes ago", "2 分钟前"},
        {-3'599'999, "60 minutes ago", "60 分钟前"},
        {-kHour, "1 hour ago", "1 小时前"},
        {3 * kDay, "in 3 days", "3 天后"},
        {364 * kDay, "in 12 months", "12 个月后"},
        {365 * kDay, "in 1 year", "1 年后"},
        {-3 * 365 * kDay, "3 years ago", "3 年前"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(format_cell::relative_text(kMarch5 + c.offset, kMarch5), c.english);
        // Leaving out labels and locale has to give the same text as asking for English.
        EXPECT_EQ(format_cell::relative_text(kMarch5 + c.offset, kMarch5, nullptr, "en"),
                  c.english);
        EXPECT_EQ(format_cell::relative_text(kMarch5 + c.offset, kMarch5, nullptr, "zh-CN"),
                  c.chinese);
    }
}

TEST(RelativeText, DistancesNearTheLimitsSaturateInsteadOfWrapping) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // 9223372036854775807 ms is 292471208.7 years.
    EXPECT_EQ(format_cell::relative_text(kMax, -kDay), "in 292471209 years");
    EXPECT_EQ(format_cell::relative_text(kMin, kDay), "292471209 years ago");
    EXPECT_EQ(format_cell::relative_text(kMin, kMax), "292471209 years ago");
    EXPECT_EQ(format_cell::relative_text(kMax, kMin), "in 292471209 years");
    const auto labels = parsed(R"({"dh":"{d}d","in":"+{label}","ago":"-{label}"})").as_object();
    // With labels, days are counted whole and not rounded: the same saturated distance is
    // 106751991167.3 days, and the fraction is dropped.
    EXPECT_EQ(format_cell::relative_text(kMin, kMax, &labels), "-106751991167d");
    EXPECT_EQ(format_cell::relative_text(kMax, kMin, &labels), "+106751991167d");
}

TEST(RelativeText, LabelsBuildTheTextFromTemplates) {
    const auto zh = parsed(R"({"min":"{m}分钟","ago":"{label}前","in":"{label}后"})").as_object();
    const auto full = parsed(
                          R"({"justNow":"just now {m}","min":"{m}m","hm":"{h}h{m}m","dh":"{d}d{h}h",
            "in":"in {label}","ago":"{label} ago {label}"})")
                          .as_object();
    // The 7 is no template, so "ago" counts as missing and the whole text comes out empty even
    // though the minute label could be built.
    const auto partial = parsed(R"({"min":"{m}m","ago":7})").as_object();
    struct Case {
        const core::JsonObject* labels;
        std::int64_t offset;  // time − now
        const char* expected;
    };
    // Labels cut where the built-in words round: 90 seconds are "1分钟" here and "2 minutes" above.
    // A missing template counts as empty, so two hours without "hm" leave just the suffix. From
    // the full set, 2 h 5 min 59 s gives "2h5m", placed at both {label} marks, while "justNow" is
    // used as it stands, with its {m} unfilled.
    const std::vector<Case> cases = {
        {&zh, -90'000, "1分钟前"},
        {&zh, 2 * kHour, "后"},
        {&zh, -30'000, ""},
        {&full, -30'000, "just now {m}"},
        {&full, -(2 * kHour + 5 * kMinute + 59'000), "2h5m ago 2h5m"},
        {&full, 3 * kDay + 4 * kHour, "in 3d4h"},
        {&full, 0, "just now {m}"},
        {&partial, -kMinute, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(format_cell::relative_text(kMarch5 + c.offset, kMarch5, c.labels), c.expected);
    }
}

TEST(FillTime, ReplacesEachPlaceholderThenTheLabel) {
    using Pair = std::pair<std::string_view, std::int64_t>;
    const Pair pairs[] = {{"d", -3}, {"h", 12}};
    // Numbers are filled in at every occurrence, and the label after them, so the {h} inside the
    // label stays as text. A name without a value, {x}, is left alone.
    EXPECT_EQ(format_cell::fill_time("{d}/{h}/{d} {label} {x}", pairs, "L{h}"),
              "-3/12/-3 L{h} {x}");
    // No label differs from an empty one: the placeholder stays in the text.
    EXPECT_EQ(format_cell::fill_time("{label}", {}, std::nullopt), "{label}");
}

}  // namespace
