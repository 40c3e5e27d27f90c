/*
 * Appends SVG fragments to a string the caller owns, and formats padded numbers and colours.
 * Circles and lines write their geometry through the attribute helper, which puts a space before
 * each name, so callers pass only the remaining attributes.
 */
#include "render/spatial_astral/spatial_props.hpp"

#include <charconv>
#include <cmath>

#include "core/decimal_text.hpp"
#include "runtime/unicode_text.hpp"

namespace spatial_astral {

void append_attr1(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_fixed(out, value, 1);
    out += '"';
}

void append_point(std::string& out, char command, double x, double y) {
    out += command;
    append_fixed(out, x, 1);
    out += ',';
    append_fixed(out, y, 1);
}

void append_circle(std::string& out, double x, double y, double r, std::string_view rest) {
    out += "<circle";
    append_attr1(out, "cx", x);
    append_attr1(out, "cy", y);
    append_attr1(out, "r", r);
    // Without further attributes no space is written, so the element ends directly after the
    // radius.
    if (!rest.empty()) out += ' ';
    out += rest;
    out += "/>";
}

void append_line(std::string& out, double x1, double y1, double x2, double y2,
                 std::string_view rest) {
    out += "<line";
    append_attr1(out, "x1", x1);
    append_attr1(out, "y1", y1);
    append_attr1(out, "x2", x2);
    append_attr1(out, "y2", y2);
    out += ' ';
    out += rest;
    out += "/>";
}

const core::JsonValue* first_present(const core::JsonObject& object,
                                     std::initializer_list<std::string_view> keys) {
    // The pointer refers into `object` and is valid only as long as that value stays there.
    for (auto key : keys)
        if (const auto* v = object.find(key)) return v;
    return nullptr;
}

std::string zero_padded(std::uint64_t n, std::size_t width) {
    return zero_padded(std::to_string(n), width);
}
std::string zero_padded(std::string text, std::size_t width) {
    // Text already at the width or longer is returned whole, never cut.
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string hex_colour(std::uint32_t rgb) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    // Takes four bits at a time from the highest digit down; bits above the lower 24 are ignored.
    // 0x38bdf8 gives "#38bdf8".
    for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(rgb >> shift) & 0xf];
    return out;
}

}  // namespace spatial_astral
