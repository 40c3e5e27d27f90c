/*
 * Checks JSON parsing, writing, object lookup and record reading by comparing results with written
 * tables of expected values and exact error text. Most tests send text through parse_ok or
 * parse_error, which wrap JsonValue::parse, and compare the result's kind, its written form or its
 * message with line and column. Number tests also compare the bits of doubles with
 * std::from_chars. Object tests build or parse members, then look them up by key and by position,
 * since a repeated key or an erase must leave both views in agreement. Record tests run a small
 * reader callback over JsonReader to fix where its errors are placed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/json.hpp"
#include "core/json_reader.hpp"

using core::JsonKind;
using core::JsonObject;
using core::JsonReader;
using core::JsonValue;

namespace {

// A failed parse is recorded without stopping the test, and a null value is returned so the
// caller's own comparisons can still run.
JsonValue parse_ok(std::string_view text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
    return v ? *v : JsonValue();
}

// Text that parses by mistake yields an empty string, so a caller comparing with an expected
// message fails as well.
std::string parse_error(std::string_view text) {
    auto v = JsonValue::parse(text);
    EXPECT_FALSE(v.has_value()) << text;
    return v ? std::string() : v.error();
}

// nested(2) gives "[[]]". The count must not be negative, as the cast to std::size_t would turn it
// into a huge length.
std::string nested(int levels, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

}  // namespace

TEST(JsonNumbers, KindIsDecidedByTheTextOfTheNumber) {
    struct Row {
        const char* text;
        JsonKind kind;
        const char* written;
    };
    // Whole digits stay integers while they fit 64 bits: 2^64 - 1 is UInt and one more is Float,
    // -2^63 is Int and one less is Float. A fraction or exponent makes a Float even for a whole
    // value, so "2e1" is written "20.0". "-0" is a Float because an integer could not keep its
    // sign. Numbers too small for a double become zero with their sign kept.
    const Row rows[] = {
        {"0", JsonKind::UInt, "0"},
        {"20", JsonKind::UInt, "20"},
        {"18446744073709551615", JsonKind::UInt, "18446744073709551615"},
        {"18446744073709551616", JsonKind::Float, "1.8446744073709552e19"},
        {"-1", JsonKind::Int, "-1"},
        {"-9223372036854775808", JsonKind::Int, "-9223372036854775808"},
        {"-9223372036854775809", JsonKind::Float, "-9.223372036854776e18"},
        {"-0", JsonKind::Float, "-0.0"},
        {"20.0", JsonKind::Float, "20.0"},
        {"2e1", JsonKind::Float, "20.0"},
        {"1.5", JsonKind::Float, "1.5"},
        {"1E+2", JsonKind::Float, "100.0"},
        {"0.000001", JsonKind::Float, "1e-6"},
        {"0.00001", JsonKind::Float, "0.00001"},
        {"1e16", JsonKind::Float, "1e16"},
        {"1e15", JsonKind::Float, "1000000000000000.0"},
        {"123456789.125", JsonKind::Float, "123456789.125"},
        {"1.5e300", JsonKind::Float, "1.5e300"},
        {"1e-400", JsonKind::Float, "0.0"},
        {"-1e-400", JsonKind::Float, "-0.0"},
        {"1e-99999999999999999999", JsonKind::Float, "0.0"},
        {"0.1", JsonKind::Float, "0.1"},
    };
    for (const auto& row : rows) {
        JsonValue v = parse_ok(row.text);
        EXPECT_EQ(v.kind(), row.kind) << row.text;
        EXPECT_EQ(v.to_string(), row.written) << row.text;
        // What is written reads back as the same value.
        EXPECT_EQ(parse_ok(v.to_string()), v) << row.text;
    }
}

// Short decimals are read with one exact multiplication or division; the digits and powers of
// ten just beyond what that allows go the long way. Either way a float reads to the same bits as
// std::from_chars gives.
TEST(JsonNumbers, FloatsReadToTheNearestDouble) {
    // Whole numbers above 2^53 are no longer all exact doubles. 2^53 + 1 lies halfway between two
    // doubles and rounds to the even one, 2^53, while 9007199254740995 rounds up to
    // 9007199254740996. Some later entries carry the same digits with a decimal point inside, so
    // the point has to be counted into the power of ten.
    const char* mantissas[] = {"1",
                               "7",
                               "9007199254740991",  // 2^53 - 1
                               "9007199254740992",  // 2^53
                               "9007199254740993",  // 2^53 + 1
                               "9007199254740995",
                               "18014398509481983",  // 2^54 - 1
                               "123456789012345678901",
                               "0.1",
                               "0.3",
                               "3.0000000000000004",
                               "900719925474099.3",
                               "90071992547409.95",
                               "1.00000000000000000000000001"};
    for (const char* mantissa : mantissas) {
        // 10^22 is the largest power of ten a double holds exactly, so running to 26 on both sides
        // covers exponents within and beyond it.
        for (int exponent = -26; exponent <= 26; ++exponent) {
            for (const char* sign : {"", "-"}) {
                // The exponent is added even when it is 0, which keeps whole mantissas such as "7"
                // from being read as integers.
                const std::string text =
                    std::string(sign) + mantissa + "e" + std::to_string(exponent);
                double expected = 0;
                std::from_chars(text.data(), text.data() + text.size(), expected);
                const JsonValue v = parse_ok(text);
                ASSERT_TRUE(v.is_float()) << text;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(*v.if_float()),
                          std::bit_cast<std::uint64_t>(expected))
                    << text;
            }
        }
    }
}

TEST(JsonNumbers, FloatsAtTheEndsOfTheRange) {
    struct Row {
        const char* text;
        const char* written;
    };
    // 1.7976931348623157e308 is the largest double and 5e-324 the smallest above zero. 2e-324 is
    // less than half of that smallest one, so it rounds to zero rather than failing. Leading zeros
    // in an exponent add nothing to its size.
    const Row rows[] = {
        {"-0.0", "-0.0"},
        {"0e22", "0.0"},
        {"1.7976931348623157e308", "1.7976931348623157e308"},
        {"-1.7976931348623157e308", "-1.7976931348623157e308"},
        {"5e-324", "5e-324"},
        {"2e-324", "0.0"},
        {"0.0000000000000000000000000000000000000000001", "1e-43"},
        {"10000000000000000000000.0", "1e22"},
        {"1e0000000000000000000022", "1e22"},
    };
    for (const auto& row : rows) EXPECT_EQ(parse_ok(row.text).to_string(), row.written) << row.text;
    // Too large is an error where too small is not: this value lies past the point that still
    // rounds down to the largest double. Column 22 is the last character of the number.
    EXPECT_EQ(parse_error("1.7976931348623159e308"), "number out of range at line 1 column 22");
    EXPECT_EQ(parse_error("1e+"), "EOF while parsing a value at line 1 column 3");
    EXPECT_EQ(parse_error("1e+x"), "invalid number at line 1 column 4");
    EXPECT_EQ(parse_error("[1.5e]"), "invalid number at line 1 column 6");
}

TEST(JsonValues, AValueMovedFromIsNull) {
    // The loop variable is a copy because the elements of an initializer list are const and could
    // not be moved from. A string, an array and an object are tried in turn.
    for (JsonValue source : {JsonValue("a text too long to be kept inside the string"),
                             JsonValue(core::JsonArray{JsonValue(1), JsonValue("x")}),
                             JsonValue(JsonObject{{"k", JsonValue(true)}})}) {
        // Taken before the move, this copy is the only record of the value once source has been
        // emptied.
        const JsonValue copy = source;
        JsonValue moved(std::move(source));
        EXPECT_TRUE(source.is_null()) << copy.to_string();
        EXPECT_EQ(moved, copy);
        JsonValue assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(moved.is_null()) << copy.to_string();
        EXPECT_EQ(assigned, copy);
    }
}

// A non-negative int gets the same kind as parsed digits, so values built in code compare equal to
// parsed ones. Kind counts in equality, which is why 5 and 5.0 differ. JSON has no infinity, so it
// is written as null.
TEST(JsonNumbers, IntegersBuiltInCodeTakeTheSignedKindOnlyWhenNegative) {
    EXPECT_EQ(JsonValue(5).kind(), JsonKind::UInt);
    EXPECT_EQ(JsonValue(-5).kind(), JsonKind::Int);
    EXPECT_EQ(JsonValue(2.0).to_string(), "2.0");
    EXPECT_FALSE(JsonValue(5) == JsonValue(5.0));
    EXPECT_EQ(JsonValue(std::numeric_limits<double>::infinity()).to_string(), "null");
}

// Whole numbers take their own short way, every other number the shortest digits laid out by
// their size: each way and each edge between them writes the same text as a double read back.
TEST(JsonNumbers, FloatsAreWrittenWithAFractionOrAnExponentAndReadBackTheSame) {
    struct FloatCase {
        double value;
        const char* text;
    };
    // The layout changes between 1e15, written in full, and 1e16, and between 0.00001 and 1e-6. A
    // float widened to double shows the digits of the double it became, as 23.49f does.
    const FloatCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1440.0, "1440.0"},
        {-5.0, "-5.0"},
        {999999999999999.0, "999999999999999.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {-1.5e17, "-1.5e17"},
        {double(23.49f), "23.489999771118164"},
        {-0.1, "-0.1"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e300, "1e300"},
        {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const FloatCase& c : cases) {
        // Starting from a non-empty string shows that the text is appended and what was there is
        // kept.
        std::string appended = "[";
        core::write_json_float(appended, c.value);
        EXPECT_EQ(appended, "[" + std::string(c.text)) << c.value;
        char buf[core::kJsonFloatChars];
        EXPECT_EQ(std::string(buf, core::write_json_float(buf, c.value)), c.text);
        // NaN is written as null, which from_chars cannot read back as a number.
        if (std::isfinite(c.value)) {
            double back = 0;
            std::from_chars(c.text, c.text + std::strlen(c.text), back);
            // Bits are compared because == would accept 0.0 in place of -0.0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value))
                << c.text;
        }
    }
}

TEST(JsonObjects, KeepFirstPositionAndLastValueOfARepeatedKey) {
    JsonValue v = parse_ok(R"({"b":1,"a":2,"b":3})");
    EXPECT_EQ(v.to_string(), R"({"b":3,"a":2})");
    EXPECT_EQ(*v.find("b"), JsonValue(3));
}

// Narrow objects are searched member by member, wide ones through their index: both settle a
// repeated key the same way, and every key stays findable.
TEST(JsonObjects, RepeatedKeysSettleTheSameInNarrowAndWideObjects) {
    // Each member starts with a comma, so members(2) gives ,"k0":0,"k1":1 and the caller drops the
    // first character before adding the brace.
    auto members = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        return text;
    };
    struct RepeatCase {
        int count;  // members before the repeat of k1
    };
    for (const RepeatCase row : {RepeatCase{3}, RepeatCase{8}, RepeatCase{12}, RepeatCase{40}}) {
        const std::string text = "{" + members(row.count).substr(1) + R"(,"k1":"last"})";
        JsonValue v = parse_ok(text);
        const JsonObject& o = v.as_object();
        // The repeat of k1 replaces a value and adds no member, so the size stays at the count.
        ASSERT_EQ(o.size(), std::size_t(row.count)) << row.count;
        EXPECT_EQ(o.member_at(1).first, "k1") << row.count;
        EXPECT_EQ(o.member_at(1).second, JsonValue("last")) << row.count;
        for (int i = 0; i < row.count; ++i) {
            const JsonValue* found = o.find("k" + std::to_string(i));
            ASSERT_NE(found, nullptr) << row.count << " k" << i;
            // Addresses are compared, not values: the lookup must lead to the member in that very
            // position.
            EXPECT_EQ(found, &o.member_at(std::size_t(i)).second) << row.count << " k" << i;
        }
        // Kept as given in an input-order buffer, where a lookup finds the first.
        JsonReader r(text);
        JsonValue buffered = r.take_buffered_value();
        const JsonObject& b = buffered.as_object();
        ASSERT_EQ(b.size(), std::size_t(row.count) + 1) << row.count;
        EXPECT_EQ(*b.find("k1"), JsonValue(1)) << row.count;
        EXPECT_EQ(b.member_at(b.size() - 1).second, JsonValue("last")) << row.count;
    }
}

// Erasing "b" puts "d" from the end into slot 1, so an erase does not keep the order of members,
// and a position held across it may name another member.
TEST(JsonObjects, EraseMovesTheLastMemberIntoTheSlot) {
    JsonObject o{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    EXPECT_TRUE(o.erase("b"));
    EXPECT_FALSE(o.erase("b"));
    EXPECT_EQ(JsonValue(o).to_string(), R"({"a":1,"d":4,"c":3})");
}

TEST(JsonObjects, WideObjectsStayOrderedAndFindEveryKey) {
    auto key = [](int i) {
        std::string k = "k";
        k += std::to_string(i);
        return k;
    };
    JsonObject o;
    for (int i = 0; i < 200; ++i) o.insert_or_assign(key(i), i);
    // Assigning to a key already present adds nothing, so erasing the 100 even keys afterwards
    // leaves exactly 100.
    o.insert_or_assign("k7", "again");
    for (int i = 0; i < 200; i += 2) o.erase(key(i));
    ASSERT_EQ(o.size(), 100u);
    for (int i = 1; i < 200; i += 2) {
        const JsonValue* v = o.find(key(i));
        ASSERT_NE(v, nullptr) << i;
        if (i != 7) {
            EXPECT_EQ(*v, JsonValue(i));
        }
    }
    EXPECT_EQ(*o.find("k7"), JsonValue("again"));
    EXPECT_EQ(o.find("k0"), nullptr);
    // Erasing everything, in an order unrelated to insertion, leaves every other key findable.
    for (int step = 0; step < 100; ++step) {
        // 37 and 100 share no factor, so the steps visit each odd key once: k1, k75, k149, k23 and
        // so on.
        const int i = 1 + 2 * ((step * 37) % 100);
        ASSERT_TRUE(o.erase(key(i))) << i;
        // After each erase, every remaining key must lead to its own slot, including the member
        // that was just moved.
        for (const auto& [k, v] : o) ASSERT_EQ(o.find(k), &v) << k << " after erasing " << i;
    }
    EXPECT_TRUE(o.empty());
    // Indexing an absent key inserts it, here into an object that has been emptied by erases.
    o["new"] = true;
    EXPECT_EQ(o.member_at(o.size() - 1).first, "new");
}

TEST(JsonObjects, EqualityIgnoresOrderButNotValues) {
    EXPECT_EQ(parse_ok(R"({"a":1,"b":[2]})"), parse_ok(R"({"b":[2],"a":1})"));
    EXPECT_FALSE(parse_ok(R"({"a":1})") == parse_ok(R"({"a":1.0})"));
}

TEST(JsonWriter, WritesCompactTextWithEscapes) {
    JsonValue v = parse_ok(" { \"t\" : \"q\\\"b\\\\n\\n\\u0001\\u00e9\\ud83d\\ude00/\" , \"l\" : [ true , null , -3 ] } ");
    EXPECT_EQ(v.to_string(), "{\"t\":\"q\\\"b\\\\n\\n\\u0001\xC3\xA9\xF0\x9F\x98\x80/\",\"l\":[true,null,-3]}");
    EXPECT_EQ(parse_ok(v.to_string()), v);
}

TEST(JsonReaderErrors, GiveTheMessageWithLineAndColumn) {
    struct Row {
        std::string text;
        std::string error;
    };
    const Row rows[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"[1]\n\n  [2]", "trailing characters at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[nul]", "expected ident at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"@", "expected value at line 1 column 1"},
    };
    for (const auto& row : rows) EXPECT_EQ(parse_error(row.text), row.error) << row.text;
}

// The 128th opening bracket is the one refused. Each object level takes five characters, so its
// brace stands at 127 * 5 + 1 = 636.
TEST(JsonReaderErrors, AllowsOneHundredTwentySevenLevels) {
    EXPECT_EQ(parse_ok(nested(127)).to_string(), nested(127));
    EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

// The error comes at the 128th bracket however many follow, so the depth of recursion does not
// grow with the input.
TEST(JsonReaderErrors, HostileDepthFailsWithoutExhaustingTheStack) {
    EXPECT_EQ(parse_error(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

// A small record read straight from text, to pin how the machinery places record errors.
namespace {

struct Pair {
    std::string name;
    bool flag = false;
};

// The callback runs with the reader just past a key and has to consume that key's value. A
// duplicate is checked before the value is read, which places its error at the key. A missing name
// can only be known once the object has closed, so that error stands at the closing brace. An
// absent flag is allowed and stays false.
Pair read_pair(JsonReader& r) {
    Pair p;
    bool seen_name = false, seen_flag = false;
    r.take_object("struct Pair", [&](std::string_view key) {
        if (key == "name") {
            if (seen_name) r.fail_duplicate_field("name");
            seen_name = true;
            p.name = r.take_string("a string");
        } else if (key == "flag") {
            if (seen_flag) r.fail_duplicate_field("flag");
            seen_flag = true;
            p.flag = r.take_bool("a boolean");
        } else {
            // An unknown key's value must still be read past, or the reader would not be standing
            // at the next member.
            r.skip_value();
        }
    });
    if (!seen_name) r.fail_missing_field("name");
    return p;
}

std::expected<Pair, std::string> pair_from(std::string_view text) {
    return core::read_json_text<Pair>(text, read_pair);
}

}  // namespace

TEST(JsonRecordReading, ReadsKnownKeysAndSkipsOthers) {
    // The unknown member holds nested containers, and flag comes before name, so neither depth nor
    // key order may matter.
    auto p = pair_from(R"({"x":{"deep":[1,{"y":null}]},"flag":true,"name":"n\u0041"})");
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->name, "nA");
    EXPECT_TRUE(p->flag);
}

TEST(JsonRecordReading, PlacesErrorsWhereTheReaderStands) {
    struct Row {
        const char* text;
        const char* error;
    };
    // A wrong scalar is reported at its last character, so -2.50 gives column 13, while a sequence
    // is reported before its bracket is consumed, giving column 8, or 0 at the start of the text.
    // Numbers are quoted as the writer lays them out, hence -2.5. The last row shows that a
    // skipped value is still checked for valid JSON.
    const Row rows[] = {
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"({"flag":true})", "missing field `name` at line 1 column 13"},
        {"{}", "missing field `name` at line 1 column 2"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":-2.50})", "invalid type: floating point `-2.5`, expected a string at line 1 column 13"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"name":"a","flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 24"},
        {"[]", "invalid type: sequence, expected struct Pair at line 1 column 0"},
        {R"({"name":"a"} {})", "trailing characters at line 1 column 14"},
        {R"({"x":[[[}]]],"name":"a"})", "expected value at line 1 column 9"},
    };
    for (const auto& row : rows) {
        auto p = pair_from(row.text);
        // This must stop the test, since error() may not be called on a result that holds a value.
        ASSERT_FALSE(p.has_value()) << row.text;
        EXPECT_EQ(p.error(), row.error) << row.text;
    }
}

// JsonValue::parse would settle this text into two members; the buffered read keeps all three in
// input order, so the repeat is still there to be seen.
TEST(JsonRecordReading, BufferedValuesKeepRepeatedKeys) {
    JsonReader r(R"({"a":1,"b":2,"a":3})");
    JsonValue v = r.take_buffered_value();
    const JsonObject& o = v.as_object();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o.member_at(0).first, "a");
    EXPECT_EQ(o.member_at(2).first, "a");
    EXPECT_EQ(o.member_at(2).second, JsonValue(3));
}
