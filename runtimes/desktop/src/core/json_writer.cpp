#include <charconv>
#include <cmath>

#include "core/json.hpp"

namespace core {

namespace {

void write_value(std::string& out, const JsonValue& v);

template <class Int>
void write_integer(std::string& out, Int n) {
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
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void write_json_float(std::string& out, double f) {
    if (!std::isfinite(f)) {
        out += "null";
        return;
    }
    // The shortest digits come from to_chars; the layout around them keeps a fraction on
    // integral values and switches to an exponent outside 1e-5 .. 1e16.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // the decimal point sits after kk digits
    const int k = kk - length;
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        write_integer(out, kk - 1);
    }
}

}  // namespace core
