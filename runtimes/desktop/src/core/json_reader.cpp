/*
 * Reads JSON text with one forward cursor, cur_, on demand: callers peek at a token, take a scalar
 * or whole value, or walk a container with open_container, next_key or next_element and a close
 * method. parse_value builds trees through stacks that all nesting levels share. Strings come back
 * as views into the text, or into scratch_ when they hold escapes, so a view must be used or
 * copied before the next string is read. Errors are thrown as JsonError, some without a position,
 * which is filled in later. JsonValueReader offers similar calls over a value already built, and
 * place_long_array with piece_firsts divides a long array into pieces.
 */
#include "core/json_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/decimal_text.hpp"
#include "core/unicode_text.hpp"

namespace core {

namespace {

// Bytes are compared as unsigned char, 0 to 255, so -1 cannot be confused with a byte of the text,
// not even 0xFF.
constexpr int kEof = -1;

// Bytes that end the fast scan of a string: quote, backslash, control bytes and non-ASCII.
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

// The first byte from p on that ends a plain run of string text (see kStringStop), or end.
const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
    // Sixteen bytes a step: compared as signed bytes, those from 0x80 up fall below 0x20 along
    // with the control bytes.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // A load reads sixteen bytes, so a shorter remainder is left to the byte loop below; loading
    // it here would read past the end.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmplt_epi8(v, space));
        // The mask has one bit per byte, the lowest for the first byte, so the count of trailing
        // zeros is the distance to the first stop: mask 0b1000 gives p + 3.
        if (const int mask = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

bool is_json_digit(char c) { return c >= '0' && c <= '9'; }

// The largest integer up to which every integer is a double, and the powers of ten that are.
constexpr std::uint64_t kMaxExactDigits = std::uint64_t{1} << 53;
// The table ends at 1e22 because that is the last exact power: 5^22 is below 2^53, while 5^23 is
// above it.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Length of the well-formed UTF-8 sequence at p, or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    std::size_t len;
    std::uint32_t cp;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // none of them is accepted as a first byte.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused without reading beyond it.
    if (static_cast<std::size_t>(end - p) < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Below 0x800 a shorter form exists (E0 80 80 would decode to 0), and 0xD800 to 0xDFFF are
    // surrogates, which UTF-8 may not encode.
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    // The same overlong rule for four bytes, and the upper limit of Unicode: F4 90 80 80 would
    // decode to 0x110000.
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string quoted for messages, with quotes, backslashes and control characters escaped.
std::string quote_for_message(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    std::string m = "invalid type: ";
    m += found;
    m += ", expected ";
    m += expected;
    return m;
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// Scalars show their value and containers only their kind, so a message stays short however large
// the array or object is.
std::string describe_json_value(const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case JsonKind::UInt:
        case JsonKind::Int:
        case JsonKind::Float: {
            std::string s = v.is_float() ? "floating point `" : "integer `";
            v.write_to(s);
            s += '`';
            return s;
        }
        case JsonKind::String: return "string " + quote_for_message(v.as_string());
        case JsonKind::Array: return "sequence";
        case JsonKind::Object: return "map";
    }
    return "value";
}

std::string json_position_suffix(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t last_nl = before.rfind('\n');
    const std::size_t line_start = last_nl == std::string_view::npos ? 0 : last_nl + 1;
    const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// An error thrown by a fail method and never placed carries npos, and then the caller's fallback
// offset is reported.
std::string json_error_message(const JsonError& e, std::string_view text, std::size_t fallback) {
    return e.message + json_position_suffix(text, e.offset == JsonError::npos ? fallback : e.offset);
}

std::expected<JsonValue, std::string> JsonValue::parse(std::string_view text) {
    return read_json_text<JsonValue>(text, [](JsonReader& r) { return r.take_value(); });
}

// For errors about bytes already consumed: the column then counts up to and including the last
// byte read.
void JsonReader::error_here(std::string message) {
    throw JsonError{std::move(message), offset()};
}

// For errors about the byte under the cursor, not yet consumed. Adding one makes the column
// include it, so a bad first byte is reported at column 1; at the end of the text there is no such
// byte, hence the minimum.
void JsonReader::error_peek(std::string message) {
    throw JsonError{std::move(message), std::min(offset() + 1, text().size())};
}

// For errors of meaning rather than syntax. The position stays open until place_error or
// json_error_message supplies one.
void JsonReader::fail(std::string message) { throw JsonError{std::move(message), JsonError::npos}; }

void JsonReader::fail_duplicate_field(std::string_view name) {
    fail("duplicate field `" + std::string(name) + "`");
}

void JsonReader::fail_missing_field(std::string_view name) {
    fail("missing field `" + std::string(name) + "`");
}

void JsonReader::fail_invalid_length(std::size_t length, std::string_view expected) {
    fail(invalid_length_message(length, expected));
}

namespace {

// Judges by the first byte alone: "nope" counts as Null here and fails only when it is taken.
JsonToken token_of(int c) {
    switch (c) {
        case kEof: return JsonToken::End;
        case 'n': return JsonToken::Null;
        case 't':
        case 'f': return JsonToken::Bool;
        case '"': return JsonToken::String;
        case '[': return JsonToken::Array;
        case '{': return JsonToken::Object;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return JsonToken::Number;
        default: return JsonToken::Invalid;
    }
}

}  // namespace

JsonToken JsonReader::peek() { return token_of(value_char()); }

// Looks past the bracket with a pointer of its own, so the array is still unread afterwards. End
// stands for an empty array and also for text that stops behind the bracket; the real read reports
// the latter.
JsonToken JsonReader::peek_first_element() {
    if (value_char() != '[') return JsonToken::Invalid;
    const char* p = cur_ + 1;
    while (p != end_ && is_space(*p)) ++p;
    if (p == end_ || *p == ']') return JsonToken::End;
    return token_of(static_cast<unsigned char>(*p));
}

// Expects the word's first letter to be consumed already. A wrong letter is consumed before the
// error is thrown, so the position includes it.
void JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (cur_ == end_) error_here("EOF while parsing a value");
        if (*cur_++ != expected) error_here("expected ident");
    }
}

// Counts down, and reaching zero is the failure: with 3 remaining, two containers may nest and the
// third is refused. Each successful call is paired with leave() in close_object or close_array.
// Callers enter before stepping over the bracket, so the error points at the bracket.
void JsonReader::enter() {
    if (--remaining_depth_ == 0) error_peek("recursion limit exceeded");
}

// False leaves the value unread, so the caller can go on to take it as another kind.
bool JsonReader::take_null() {
    if (value_char() != 'n') return false;
    ++cur_;
    parse_ident("ull");
    return true;
}

bool JsonReader::take_bool(std::string_view expected) {
    const int c = value_char();
    if (c == 't') {
        ++cur_;
        parse_ident("rue");
        return true;
    }
    if (c == 'f') {
        ++cur_;
        parse_ident("alse");
        return false;
    }
    // Throws in every case, so no return value is needed after it.
    fail_invalid_type(expected);
}

// The view lies in the text, or in scratch_ if the string has escapes; in that case the next
// string with escapes overwrites it. Use take_string to keep the content.
std::string_view JsonReader::take_string_view(std::string_view expected) {
    if (value_char() != '"') fail_invalid_type(expected);
    ++cur_;
    return parse_str();
}

std::string JsonReader::take_string(std::string_view expected) {
    return std::string(take_string_view(expected));
}

JsonValue JsonReader::take_value() { return parse_value(false); }

JsonValue JsonReader::take_buffered_value() { return parse_value(true); }

JsonObject JsonReader::take_object_value(std::string_view expected) {
    if (value_char() != '{') fail_invalid_type(expected);
    // The brace tested above guarantees an object here, so as_object cannot throw. Its content is
    // moved out before the temporary value dies at the end of the statement.
    return std::move(parse_value(false).as_object());
}

// Reads a scalar whole before complaining, so the message can show it and the position lies behind
// it. A malformed scalar therefore reports its own syntax error instead. Containers are only
// named, with the cursor left on their bracket.
void JsonReader::fail_invalid_type(std::string_view expected) {
    std::string found;
    switch (value_char()) {
        // error_peek throws, so control does not fall into the next case.
        case kEof: error_peek("EOF while parsing a value");
        case 'n':
            ++cur_;
            parse_ident("ull");
            found = "null";
            break;
        case 't':
            ++cur_;
            parse_ident("rue");
            found = "boolean `true`";
            break;
        case 'f':
            ++cur_;
            parse_ident("alse");
            found = "boolean `false`";
            break;
        case '"':
            ++cur_;
            found = "string " + quote_for_message(parse_str());
            break;
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (*cur_ == '-' || is_json_digit(*cur_)) {
                found = describe_json_value(parse_number());
                break;
            }
            error_peek("expected value");
    }
    error_here(invalid_type_message(found, expected));
}

// Only white space may follow the value: "1 2" is refused although "1" was read in full.
void JsonReader::finish() {
    if (peek_char() != kEof) error_peek("trailing characters");
}

void JsonReader::open_container(char open, std::string_view expected) {
    if (value_char() != static_cast<unsigned char>(open)) fail_invalid_type(expected);
    enter();
    ++cur_;
}

// The caller starts with `first` true and passes the same flag on each call; it decides whether a
// comma is due. False leaves the cursor on the closing brace for close_object. A caller may ignore
// a member it does not know, since its value is then skipped on the next call.
bool JsonReader::next_key(bool& first) {
    if (colon_pending_) skip_value();  // the member's reader left its value unread
    int c = peek_char();
    if (c == '}') return false;
    if (c == ',' && !first) {
        ++cur_;
        c = peek_char();
    } else if (c == kEof) {
        error_peek("EOF while parsing an object");
    } else if (!first) {
        error_peek("expected `,` or `}`");
    }
    first = false;
    if (c != '"') {
        // A brace can reach this test only behind a comma, since one without a comma already ended
        // the object above.
        if (c == '}') error_peek("trailing comma");
        if (c == kEof) error_peek("EOF while parsing a value");
        error_peek("key must be a string");
    }
    ++cur_;
    // An escaped key lives in scratch_, so reading the value may overwrite it; whoever needs the
    // key longer must copy it first.
    key_ = parse_str();
    // The colon is read with the value, so that an error about the key stands right behind it.
    colon_pending_ = true;
    return true;
}

int JsonReader::peek_char_after_space() {
    while (cur_ != end_ && is_space(*cur_)) ++cur_;
    return cur_ == end_ ? kEof : static_cast<unsigned char>(*cur_);
}

// Expects a key just read, whose colon is still owed. The flag is cleared first, so looking at the
// same value again does not ask for a second colon. The cursor ends on the value's first byte.
int JsonReader::value_char_after_space() {
    colon_pending_ = false;
    const int c = peek_char();
    if (c != ':') {
        if (c == kEof) error_peek("EOF while parsing an object");
        error_peek("expected `:`");
    }
    ++cur_;
    return peek_char();
}

// Follows the comma rule of next_key. A comma before the first element is not caught here: "[,1"
// returns true, and reading the element then fails on the comma.
bool JsonReader::next_element(bool& first) {
    int c = peek_char();
    if (c == ']') return false;
    if (c == ',' && !first) {
        ++cur_;
        c = peek_char();
    } else if (c == kEof) {
        error_peek("EOF while parsing a list");
    } else if (!first) {
        error_peek("expected `,` or `]`");
    }
    first = false;
    if (c == ']') error_peek("trailing comma");
    if (c == kEof) error_peek("EOF while parsing a value");
    return true;
}

void JsonReader::close_object() {
    peek_char();
    ++cur_;  // next_key stopped at the closing brace
    leave();
}

// After next_element has returned false the cursor stands on the bracket and this just steps over
// it. The other branches serve callers that stopped after a fixed number of elements.
void JsonReader::close_array() {
    const int c = peek_char();
    if (c == ']') {
        ++cur_;
        leave();
        return;
    }
    // Only a record read in array form stops early; anything left over is an error.
    if (c == ',') {
        ++cur_;
        if (peek_char() == ']') error_peek("trailing comma");
        // The cursor now stands on the first surplus element, so the position points there rather
        // than at the comma.
        error_peek("trailing characters");
    }
    if (c == kEof) error_peek("EOF while parsing a list");
    error_peek("trailing characters");
}

// Gives a position to an error that has none: behind the closing bracket if that comes next, else
// at the cursor. An error already placed is left alone, so the innermost container to handle it
// decides.
void JsonReader::place_error(JsonError& e, char close) {
    if (e.offset != JsonError::npos) return;
    if (peek_char() == static_cast<unsigned char>(close)) ++cur_;
    e.offset = offset();
}

// Starts just behind the opening quote and ends just behind the closing one. Without escapes
// nothing is copied. The first backslash hands over to parse_escaped_str, with the cursor still on
// that backslash.
std::string_view JsonReader::parse_str() {
    const char* start = cur_;
    for (;;) {
        cur_ = scan_plain(cur_, end_);
        if (cur_ == end_) error_here("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*cur_);
        if (c == '"') {
            std::string_view s(start, static_cast<std::size_t>(cur_ - start));
            ++cur_;
            return s;
        }
        if (c == '\\') return parse_escaped_str(start);
        if (c < 0x20) {
            ++cur_;
            error_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // scan_plain stops at each non-ASCII byte, so sequences are checked one at a time and the
        // fast scan resumes behind each.
        const auto n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(cur_),
                                            reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
            ++cur_;
            error_here("invalid unicode code point");
        }
        cur_ += n;
    }
}

std::string_view JsonReader::parse_escaped_str(const char* start) {
    // Everything before the first backslash is already checked, so it is copied as it stands. The
    // loop then starts on the backslash itself, with an empty first run.
    scratch_.assign(start, static_cast<std::size_t>(cur_ - start));
    for (;;) {
        const char* run = cur_;
        cur_ = scan_plain(cur_, end_);
        scratch_.append(run, static_cast<std::size_t>(cur_ - run));
        if (cur_ == end_) error_here("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*cur_);
        if (c == '"') {
            ++cur_;
            return scratch_;
        }
        if (c < 0x20) {
            ++cur_;
            error_here("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c >= 0x80) {
            const auto n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(cur_),
                                                reinterpret_cast<const unsigned char*>(end_));
            if (n == 0) {
                ++cur_;
                error_here("invalid unicode code point");
            }
            scratch_.append(cur_, n);
            cur_ += n;
            continue;
        }
        // A backslash.
        ++cur_;
        if (cur_ == end_) error_here("EOF while parsing a string");
        const char esc = *cur_++;
        switch (esc) {
            case '"': scratch_ += '"'; break;
            case '\\': scratch_ += '\\'; break;
            case '/': scratch_ += '/'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'u': {
                auto read_hex4 = [this]() -> std::uint32_t {
                    std::uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (cur_ == end_) error_here("EOF while parsing a string");
                        const int h = hex_value(*cur_++);
                        if (h < 0) error_here("invalid escape");
                        v = (v << 4) | static_cast<std::uint32_t>(h);
                    }
                    return v;
                };
                std::uint32_t cp = read_hex4();
                // A low surrogate is only valid as the second half of a pair, so it cannot come
                // first.
                if (cp >= 0xDC00 && cp <= 0xDFFF) error_here("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end_ - cur_ < 2 || cur_[0] != '\\' || cur_[1] != 'u') {
                        if (cur_ == end_) error_here("EOF while parsing a string");
                        error_here("unexpected end of hex escape");
                    }
                    cur_ += 2;
                    const std::uint32_t low = read_hex4();
                    if (low < 0xDC00 || low > 0xDFFF) error_here("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(scratch_, cp);
                break;
            }
            default: error_here("invalid escape");
        }
    }
}

// Expects the cursor on "-" or a digit. One pass checks the syntax and gathers the digits. The
// result is an integer if there is no fraction or exponent and it fits, else a float by the fast
// path, else the whole text is read again by read_float.
JsonValue JsonReader::parse_number() {
    const char* start = cur_;
    const bool negative = *cur_ == '-';
    if (negative) ++cur_;
    if (cur_ == end_) error_here("EOF while parsing a value");
    std::uint64_t mantissa = 0;
    bool overflow = false;
    const char first = *cur_++;
    if (first == '0') {
        // JSON allows no leading zeros, so "01" is an error while "0" and "0.5" pass.
        if (cur_ != end_ && is_json_digit(*cur_)) error_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        mantissa = static_cast<std::uint64_t>(first - '0');
        while (cur_ != end_ && is_json_digit(*cur_)) {
            const auto d = static_cast<std::uint64_t>(*cur_ - '0');
            // Tested before the multiplication. 18446744073709551615 still fits; with a last digit
            // of 6 the limit drops to 1844674407370955160 and the flag is set. The mantissa then
            // wraps, but the flag keeps it from being used.
            if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            mantissa = mantissa * 10 + d;
            ++cur_;
        }
    } else {
        error_here("invalid number");
    }
    if (cur_ == end_ || (*cur_ != '.' && *cur_ != 'e' && *cur_ != 'E')) {
        if (!overflow) {
            if (!negative) return JsonValue(mantissa);
            // -0 and anything below the signed range are floats.
            if (mantissa != 0 && mantissa <= (std::uint64_t{1} << 63)) {
                // Negated while unsigned, where wrapping is defined. A mantissa of 2^63 thus
                // becomes the smallest int64, which negating a signed value could not produce.
                return JsonValue(static_cast<std::int64_t>(0 - mantissa));
            }
            if (mantissa == 0) return JsonValue(-0.0);
        }
        // An integer too wide for its 64-bit kind is kept as the nearest double instead of
        // refused: 18446744073709551616 becomes a float.
        return read_float(start);
    }
    // The digits as one integer and a power of ten, while they still fit, for the fast path below.
    std::uint64_t digits = mantissa;
    int exponent = 0;
    if (*cur_ == '.') {
        ++cur_;
        if (cur_ == end_) error_peek("EOF while parsing a value");
        if (!is_json_digit(*cur_)) error_peek("invalid number");
        for (; cur_ != end_ && is_json_digit(*cur_); ++cur_) {
            // Tested before a digit is added: at most 2^53 * 10 + 9 can result, which fits 64
            // bits. Beyond the limit further digits are only checked for syntax, and the flag
            // sends the number to read_float.
            if (digits > kMaxExactDigits) {
                overflow = true;
                continue;
            }
            // Each fraction digit joins the integer and lowers the exponent by one: "12.5" becomes
            // 125 and -1.
            digits = digits * 10 + static_cast<std::uint64_t>(*cur_ - '0');
            --exponent;
        }
    }
    if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
        ++cur_;
        const bool down = cur_ != end_ && *cur_ == '-';
        if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
        if (cur_ == end_) error_here("EOF while parsing a value");
        if (!is_json_digit(*cur_)) {
            ++cur_;
            error_here("invalid number");
        }
        int written = 0;
        for (; cur_ != end_ && is_json_digit(*cur_); ++cur_) {
            // Growth stops once 10000 is reached, so `written` stays below 100000 and cannot
            // overflow. Such an exponent is far outside the fast path, and read_float sees the
            // full text anyway.
            if (written < 10000) written = written * 10 + (*cur_ - '0');
        }
        // Joins the written exponent with the shift from the fraction: "1.5e3" has 15 and -1,
        // which gives 15 and 2, so 1500.
        exponent += down ? -written : written;
    }
    // Clinger's fast path: an integer below 2^53 and a power of ten up to 1e22 are both exact
    // doubles, so one multiplication or division rounds just as a full decimal read would.
    if (!overflow && digits <= kMaxExactDigits && exponent >= -22 && exponent <= 22) {
        double value = static_cast<double>(digits);
        // Divides by the positive power because a negative one such as 1e-1 is not an exact
        // double, and multiplying by it would round twice.
        value = exponent < 0 ? value / kExactPowersOfTen[-exponent]
                             : value * kExactPowersOfTen[exponent];
        return JsonValue(negative ? -value : value);
    }
    return read_float(start);
}

// Reads from the sign or first digit up to the cursor, so it must be called once the whole number
// is consumed. "1e-400" gives 0, while "1e400" comes back infinite and is refused.
JsonValue JsonReader::read_float(const char* start) {
    // Too small to hold reads as zero; too large is an error.
    const auto value =
        read_decimal(std::string_view(start, static_cast<std::size_t>(cur_ - start)));
    if (!value || !std::isfinite(*value)) error_here("number out of range");
    return JsonValue(*value);
}

// The flag passes down to every nested value, so repeated keys are treated alike at each depth.
JsonValue JsonReader::parse_value(bool buffered) {
    switch (value_char()) {
        case kEof: error_peek("EOF while parsing a value");
        case 'n':
            ++cur_;
            parse_ident("ull");
            return JsonValue();
        case 't':
            ++cur_;
            parse_ident("rue");
            return JsonValue(true);
        case 'f':
            ++cur_;
            parse_ident("alse");
            return JsonValue(false);
        case '"':
            ++cur_;
            return JsonValue(parse_str());
        // Elements and members gather on the reader's stacks (nested containers above them, gone
        // again before they return) and move once into a container of their exact size: grown
        // element by element, every container was reallocated and moved several times.
        case '[': {
            enter();
            ++cur_;
            // An index, since reading an element may grow the stack and invalidate iterators. In
            // "[1,[2,3]]" the inner array starts at base 1, takes 2 and 3 from above it, and is
            // then pushed as the outer array's second element.
            const std::size_t base = element_stack_.size();
            bool first = true;
            while (next_element(first)) element_stack_.push_back(parse_value(buffered));
            close_array();
            const auto from = element_stack_.begin() + static_cast<std::ptrdiff_t>(base);
            JsonArray items(std::make_move_iterator(from),
                            std::make_move_iterator(element_stack_.end()));
            // Cuts the stack back to where this array began, so the enclosing array finds only its
            // own elements.
            element_stack_.erase(from, element_stack_.end());
            return JsonValue(std::move(items));
        }
        case '{': {
            enter();
            ++cur_;
            const std::size_t base = member_stack_.size();
            const std::size_t key_text_base = key_text_.size();
            bool first = true;
            while (next_key(first)) {
                const char* key = key_.data();
                const auto key_size = static_cast<std::uint32_t>(key_.size());
                std::uint32_t key_offset = 0;
                // A key without escapes can stay a pointer into the text. One in scratch_ would be
                // lost when the value's strings are read, so it is copied to key_text_ and noted
                // by offset, because that buffer may move as it grows.
                if (key == scratch_.data()) {
                    key = nullptr;
                    key_offset = static_cast<std::uint32_t>(key_text_.size());
                    key_text_ += key_;
                }
                // parse_value moves key_ on: the key is taken first.
                member_stack_.emplace_back(key, key_size, key_offset, parse_value(buffered));
            }
            close_object();
            JsonObject::Members read;
            read.reserve(member_stack_.size() - base);
            for (std::size_t i = base; i < member_stack_.size(); ++i) {
                PendingMember& m = member_stack_[i];
                // Only now, with all nested reads finished, is key_text_ stable enough to turn
                // offsets into pointers.
                const char* key = m.key ? m.key : key_text_.data() + m.key_offset;
                read.emplace_back(std::piecewise_construct, std::forward_as_tuple(key, m.key_size),
                                  std::forward_as_tuple(std::move(m.value)));
            }
            member_stack_.resize(base);
            key_text_.resize(key_text_base);
            JsonObject members;
            // Settles repeated keys: {"a":1,"a":2} ends with the single member a = 2, or with both
            // members when buffered.
            members.assign_read_members(std::move(read), buffered);
            return JsonValue(std::move(members));
        }
        default:
            if (*cur_ == '-' || is_json_digit(*cur_)) return parse_number();
            error_peek("expected value");
    }
}

// Moves past one value without building arrays or objects, yet with the same checks of syntax,
// UTF-8 and depth, so a skipped member can still fail the read. Numbers and literals go through
// parse_value, which costs little for them.
void JsonReader::skip_value() {
    switch (value_char()) {
        case '"':
            ++cur_;
            parse_str();
            return;
        case '[': {
            enter();
            ++cur_;
            bool first = true;
            while (next_element(first)) skip_value();
            close_array();
            return;
        }
        case '{': {
            enter();
            ++cur_;
            bool first = true;
            while (next_key(first)) skip_value();
            close_object();
            return;
        }
        default: parse_value(false); return;
    }
}

namespace {

// Just past the quote closing the string whose text starts at p, or null when the text ends
// first. Escapes are stepped over whole; nothing else is checked.
const char* skip_string_text(const char* p, const char* end) {
    for (;;) {
        p = scan_plain(p, end);
        if (p == end) return nullptr;
        if (*p == '"') return p + 1;
        if (*p == '\\') {
            // A backslash as the last byte has nothing behind it to step over, so the string is
            // unclosed.
            if (end - p < 2) return nullptr;
            p += 2;
            continue;
        }
        ++p;  // a control or non-ASCII byte: the readers check those
    }
}

}  // namespace

// Notes where each element of the coming array starts, without moving the cursor past its bracket,
// so the array can still be read the usual way. Starts are appended, so `layout` must come in
// empty, and after false it may hold leftovers that are not to be used.
bool JsonReader::place_long_array(std::size_t long_bytes, ArrayLayout& layout) {
    // The budget bounds repeated scans, for instance of long arrays nested in each other: no scan
    // begins once twice the text has been covered, and one scan covers at most the text, so the
    // total stays below three times its size.
    if (static_cast<std::size_t>(end_ - cur_) < long_bytes || scanned_ >= 2 * text().size()) {
        return false;
    }
    if (value_char() != '[') return false;
    const char* const open = cur_;
    const char* p = open + 1;
    // Offsets count from the start of the text, and white space belongs to the element behind it:
    // "[1, 2]" at offset 0 gives starts 1 and 3 and close 5.
    layout.starts.push_back(static_cast<std::size_t>(p - begin_));
    // Nesting inside the array, counted over both kinds of bracket: a bracket of the wrong kind
    // only misplaces elements, and nesting too deep is for the pieces' readers to refuse.
    std::size_t depth = 0;
    bool closed = false;
    while (p != end_ && !closed) {
        switch (*p) {
            case '"':
                p = skip_string_text(p + 1, end_);
                // An unclosed string ends the scan with `closed` still false, so the result is
                // false and the ordinary read reports the error.
                if (p == nullptr) p = end_;
                continue;
            case '[':
            case '{':
                ++depth;
                break;
            case ']':
            case '}':
                if (depth == 0) {
                    closed = true;
                    // Leaves p on the closing bracket, because the step at the end of the loop is
                    // passed over; the tests below rely on that.
                    continue;
                }
                --depth;
                break;
            case ',':
                if (depth == 0) layout.starts.push_back(static_cast<std::size_t>(p + 1 - begin_));
                break;
            default: break;
        }
        ++p;
    }
    // Charged whether or not the scan succeeds, since a failed one costs just as much.
    scanned_ += static_cast<std::size_t>(p - open);
    // `closed` is tested first because p may equal end_ otherwise. The bracket can still be a
    // brace, since both kinds are counted together. A single element gives nothing to divide.
    if (!closed || *p != ']' || static_cast<std::size_t>(p - open) < long_bytes ||
        layout.starts.size() < 2) {
        return false;
    }
    layout.close = static_cast<std::size_t>(p - begin_);
    return true;
}

// Returns the index of each piece's first element, with the element count at the end, so piece k
// runs from firsts[k] up to firsts[k + 1]. `layout.starts` must not be empty. For "[1,2,3,4]" and
// width 2, the targets 2, 3 and 4 find elements 1, 1 and 2, which gives 0, 1, 2, 4.
std::vector<std::size_t> JsonReader::piece_firsts(const ArrayLayout& layout, std::size_t width) {
    const std::size_t count = layout.starts.size();
    // A few pieces a thread, so that one slow piece does not hold the rest waiting.
    const std::size_t pieces = std::min(count, width <= 1 ? 1 : width * 4);
    const std::size_t from = layout.starts.front();
    const std::size_t bytes = layout.close - from;
    std::vector<std::size_t> firsts{0};
    for (std::size_t k = 1; k < pieces; ++k) {
        // Targets are spaced by bytes, not by elements, so pieces hold similar amounts of text
        // even when element sizes differ widely.
        const std::size_t target = from + bytes / pieces * k;
        const auto at = std::lower_bound(layout.starts.begin(), layout.starts.end(), target);
        const auto first = static_cast<std::size_t>(at - layout.starts.begin());
        // One element longer than a piece makes several targets land on the same index, and a
        // target behind the last start finds `count`. Dropping both keeps every piece non-empty.
        if (first > firsts.back() && first < count) firsts.push_back(first);
    }
    firsts.push_back(count);
    return firsts;
}

// There is always a value here, so End is not among the answers, unlike in JsonReader::peek.
JsonToken JsonValueReader::peek() const {
    switch (next_->kind()) {
        case JsonKind::Null: return JsonToken::Null;
        case JsonKind::Bool: return JsonToken::Bool;
        case JsonKind::UInt:
        case JsonKind::Int:
        case JsonKind::Float: return JsonToken::Number;
        case JsonKind::String: return JsonToken::String;
        case JsonKind::Array: return JsonToken::Array;
        case JsonKind::Object: return JsonToken::Object;
    }
    return JsonToken::Invalid;
}

// Taking consumes nothing: the value stays where it is and can be read again, which is why these
// methods are const.
bool JsonValueReader::take_bool(std::string_view expected) const {
    const bool* b = next_->if_bool();
    if (b == nullptr) fail_invalid_type(expected);
    return *b;
}

std::string JsonValueReader::take_string(std::string_view expected) const {
    return std::string(take_string_view(expected));
}

// The view points into the value's own string, so it lasts as long as that value is unchanged and
// is not overwritten by later reads.
std::string_view JsonValueReader::take_string_view(std::string_view expected) const {
    const std::string* s = next_->if_string();
    if (s == nullptr) fail_invalid_type(expected);
    return *s;
}

// Copies the object, since the value is only borrowed; JsonReader can move its own out instead.
JsonObject JsonValueReader::take_object_value(std::string_view expected) const {
    const JsonObject* o = next_->if_object();
    if (o == nullptr) fail_invalid_type(expected);
    return *o;
}

// A built value has no text position, so the error carries npos and whoever handles it must supply
// the place.
void JsonValueReader::fail(std::string message) const {
    throw JsonError{std::move(message), JsonError::npos};
}

void JsonValueReader::fail_duplicate_field(std::string_view name) const {
    fail("duplicate field `" + std::string(name) + "`");
}

void JsonValueReader::fail_missing_field(std::string_view name) const {
    fail("missing field `" + std::string(name) + "`");
}

void JsonValueReader::fail_invalid_type(std::string_view expected) const {
    fail(invalid_type_message(describe_json_value(*next_), expected));
}

void JsonValueReader::fail_invalid_length(std::size_t length, std::string_view expected) const {
    fail(invalid_length_message(length, expected));
}

}  // namespace core
