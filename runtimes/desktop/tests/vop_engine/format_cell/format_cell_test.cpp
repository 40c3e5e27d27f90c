/*
 * Checks the formatters that turn timestamps and did identifiers into short display text. The date
 * tests set TZ before formatting, because the results are in local time and would otherwise depend
 * on the machine. Most of them pass rows to a shared helper, where nullopt means the format is not
 * handled and an unchanged value means the value could not be read.
 */
#include "vop_engine/format_cell/format_cell.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace {

using test_support::ScopedEnv;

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
    // The value 14:07:09.987-01:30 is 15:37:09 in UTC, and Tokyo's nine hours make it 00:37:09 the
    // next day, with the fraction dropped. A value of digits alone counts milliseconds since 1970.
    // An unknown option after datetime falls back to the form with the offset.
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
    // A day or hour that does not exist, a missing offset, a negative number and digits beyond 64
    // bits all come back as they went in. Format words are case-sensitive, and an unknown option
    // after date gives nullopt, unlike one after datetime.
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
    // New York is five hours behind UTC in January and four in July, so the offset has to belong
    // to the instant shown, not to the day the test runs.
    expect_formats({
        {"2024-01-15T12:00:00Z", "datetime", "2024-01-15T07:00:00-05:00"},
        {"2024-07-15T12:00:00Z", "datetime", "2024-07-15T08:00:00-04:00"},
    });
}

TEST(FormatRfc3339LocalPlain, ReadsOnlyFullDateTimes) {
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(format_cell::format_rfc3339_local_plain("2024-03-05T14:07:09+02:00"),
              "2024-03-05 12:07:09");
    // Here unreadable input gives nullopt rather than the input itself, and milliseconds are not
    // accepted.
    EXPECT_EQ(format_cell::format_rfc3339_local_plain("2024-03-05"), std::nullopt);
    EXPECT_EQ(format_cell::format_rfc3339_local_plain("1709647629000"), std::nullopt);
}

TEST(CompactDid, KeepsHeadAndTailOnlyWhenEnoughIsLeftOut) {
    const std::string tail21 = "ABCDEFGHIJKLMNOPQRSTU";  // 21 characters
    const std::string tail17 = "ABCDEFGHIJKLMNOPQ";      // 17 = 8 + 6 + 3
    struct Case {
        std::string text;
        std::optional<std::uint64_t> head, tail;
        std::string expected;
    };
    // The did:pyx: prefix is dropped before counting, while did:web: stays and uses up the head.
    // The defaults are 8 and 6, also when 0 is given: of 21 characters 7 are left out, but of 17
    // only 3 would be, so that text stays whole. With UINT64_MAX and 1 a plain sum would wrap to 0
    // and make the text look long enough to cut.
    const std::vector<Case> cases = {
        {"did:pyx:" + tail21, std::nullopt, std::nullopt, "ABCDEFGH…PQRSTU"},
        {"did:pyx:" + tail21, 0, 0, "ABCDEFGH…PQRSTU"},
        {"did:pyx:" + tail17, std::nullopt, std::nullopt, tail17},
        {tail21, 2, 3, "AB…STU"},
        {"did:pyx:" + tail21, 20, 20, tail21},
        {"did:pyx:" + tail21, UINT64_MAX, 1, tail21},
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

}  // namespace
