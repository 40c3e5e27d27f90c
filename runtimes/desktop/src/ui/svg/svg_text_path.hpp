#pragma once

// Text along a path, laid out before librsvg sees the document (librsvg draws no textPath).

#include <optional>
#include <string>
#include <string_view>

class QPainterPath;

namespace ui {

// The document with every <text> that holds a <textPath href> (or xlink:href) replaced by one
// <text> per character, each placed and turned along the referenced <path> as SVG lays out text
// on a path: startOffset (length or percentage), text-anchor start, middle or end, dy along the
// normal; characters whose middle falls off either end of the path are dropped, and a text whose
// path cannot be read is left out. Every other byte stays as written. Nothing when the document
// holds no such text or does not read as XML.
std::optional<std::string> lay_out_text_on_paths(std::string_view svg);

// Path data with absolute M, L, C, A and Z commands; nothing for any other command or bad numbers.
std::optional<QPainterPath> read_path_data(std::string_view d);

// Path data in the whole path grammar (every command, absolute and relative); nothing for any
// error, where a renderer would draw the path up to it.
std::optional<QPainterPath> read_svg_path_data(std::string_view d);

}  // namespace ui
