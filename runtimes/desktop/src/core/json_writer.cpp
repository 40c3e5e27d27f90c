/*
 * Writes JSON values as compact text, appended to a string the caller owns. write_value switches
 * on the kind and recurses, directly for array elements and through write_json_object for members.
 * The comma before a key is decided from the last byte already in the output, so a key has to
 * follow either its object's opening brace or a finished value. Floats are laid out in a plain
 * character buffer first and then appended.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"

namespace core {

namespace {

void write_value(std::string& out, const JsonValue& v);

template <class Int>
void write_integer(std::string& out, Int n) {
    // The longest 64-bit integers take 20 characters, sign included, so the conversion can't run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void write_value(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Null: out += "null"; return;
        case JsonKind::Bool: out += v.as_bool() ? "true" : "false"; return;
        case JsonKind::UInt: write_integer(out, *v.if_u64()); return;
        case JsonKind::Int: write_integer(out, *v.if_i64()); return;
        case JsonKind::Float: write_json_float(out, *v.if_float()); return;
        case JsonKind::String: write_json_string(out, v.as_string()); return;
        case JsonKind::Array: {
            out += '[';
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out += ',';
                first = false;
                write_value(out, e);
            }
            out += ']';
            return;
        }
        case JsonKind::Object: write_json_object(out, v.as_object()); return;
    }
}

}  // namespace

void JsonValue::write_to(std::string& out) const { write_value(out, *this); }

void write_json_object(std::string& out, const JsonObject& object) {
    out += '{';
    for (const auto& [key, value] : object) {
        write_json_key(out, key);
        write_value(out, value);
    }
    out += '}';
}

void write_json_key(std::string& out, std::string_view key) {
    // Every value ends in something other than '{', so an opening brace just before means this
    // member is the first.
    if (out.empty() || out.back() != '{') out += ',';
    write_json_string(out, key);
    out += ':';
}

std::string JsonValue::to_string() const {
    std::string out;
    write_value(out, *this);
    return out;
}

void write_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Ordinary bytes are only passed over here and copied later as one run. The unsigned cast
        // keeps bytes from 0x80 up out of the control range, so UTF-8 sequences pass through
        // unchanged.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Only control bytes below 0x20 get here, so two hex digits complete the escape:
                // 0x1f ends in 001f.
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Writes no terminating null and returns the position after the last character. The buffer needs
// room for kJsonFloatChars characters.
char* write_json_float(char* out, double f) {
    auto put = [&out](std::string_view s) { out = std::copy(s.begin(), s.end(), out); };
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(f)) {
        put("null");
        return out;
    }
    // Whole numbers, most of a layout's, need no search for their shortest digits: below 1e15
    // every one is exact as an integer.
    if (f == std::trunc(f) && std::fabs(f) < 1e15) {
        // The sign is written separately because the integer conversion would lose it for negative
        // zero, which comes out as -0.0.
        if (std::signbit(f)) *out++ = '-';
        out = std::to_chars(out, out + 16, static_cast<std::int64_t>(std::fabs(f))).ptr;
        put(".0");
        return out;
    }
    // The shortest digits come from to_chars; the layout around them keeps a fraction on
    // integral values and switches to an exponent outside 1e-5 .. 1e16.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    if (!sci.empty() && sci.front() == '-') {
        *out++ = '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_at = sci.find('e');
    char digit_buf[24];
    std::size_t length = 0;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') digit_buf[length++] = c;
    }
    const std::string_view digits(digit_buf, length);
    int exp10 = 0;
    // from_chars rejects a leading plus sign, so it is skipped; a minus sign is left for it to
    // read.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);
    // For 0.00123 the digits are 123 and the exponent is -3, so kk is -2 and k is -5: the third
    // case below writes 0., two zeros and 123.
    const int kk = exp10 + 1;  // the decimal point sits after kk digits
    const int k = kk - static_cast<int>(length);
    // The digits end at or before the decimal point, and k zeros fill the distance: 1e15 has one
    // digit and k = 15.
    if (k >= 0 && kk <= 16) {
        put(digits);
        out = std::fill_n(out, k, '0');
        put(".0");
    } else if (kk > 0 && kk <= 16) {
        // The point falls among the digits: 123.45 has kk = 3, giving 123, the point and 45.
        put(digits.substr(0, static_cast<std::size_t>(kk)));
        *out++ = '.';
        put(digits.substr(static_cast<std::size_t>(kk)));
    } else if (kk > -5 && kk <= 0) {
        put("0.");
        out = std::fill_n(out, -kk, '0');
        put(digits);
    } else {
        *out++ = digits[0];
        if (length > 1) {
            *out++ = '.';
            put(digits.substr(1));
        }
        *out++ = 'e';
        // to_chars adds neither a plus sign nor padding, so the results read 1e16 and 1.5e-7.
        out = std::to_chars(out, out + 8, kk - 1).ptr;
    }
    return out;
}

void write_json_float(std::string& out, double f) {
    char buf[kJsonFloatChars];
    out.append(buf, write_json_float(buf, f));
}

}  // namespace core
