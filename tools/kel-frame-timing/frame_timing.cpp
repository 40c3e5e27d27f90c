/*
 * Turns raw measurements into figures: frame-trace lines, timed screen changes and smaps text
 * become response times, start-up times, memory totals and ratios; it also writes the pages to be
 * measured. Trace lines are parsed into frames, which response_to narrows to one input's burst,
 * and screen_response does the same for screen changes. The memory functions share one smaps
 * reader and one rule for what counts as a file. No state is kept between calls.
 */
#include "frame_timing.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "core/json.hpp"
#include "peer_content.hpp"

namespace frame_timing {

namespace {

constexpr std::string_view kPrefix = "kel-desktop: frame ";

// The whole text has to be the number: from_chars alone would accept 7.25ms and stop at the m, so
// the end pointer is checked too. An empty text fails by its error code.
template <class T>
bool read_number(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::optional<Frame> parse_frame_line(std::string_view line) {
    if (!line.starts_with(kPrefix)) return std::nullopt;
    line.remove_prefix(kPrefix.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    Frame f;
    // Every field once; a line missing one was cut short (or is of another format).
    unsigned seen = 0;
    // Ten fields, one bit each from 1 to 512, so a full line adds up to 1023.
    constexpr unsigned kAll = (1u << 10) - 1;
    while (!line.empty()) {
        const auto space = line.find(' ');
        const std::string_view field = line.substr(0, space);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        const auto eq = field.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        const std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
        bool ok = true;
        unsigned bit = 0;
        if (key == "win") ok = read_number(value, f.window), bit = 1;
        else if (key == "n") ok = read_number(value, f.number), bit = 2;
        else if (key == "cause") ok = !value.empty(), f.cause = value, bit = 4;
        else if (key == "wait") ok = read_number(value, f.wait), bit = 8;
        else if (key == "rebuilds") ok = read_number(value, f.rebuilds), bit = 16;
        else if (key == "rebuild") ok = read_number(value, f.rebuild), bit = 32;
        else if (key == "layout") ok = read_number(value, f.layout), bit = 64;
        else if (key == "paint") ok = read_number(value, f.paint), bit = 128;
        else if (key == "present") ok = read_number(value, f.present), bit = 256;
        else if (key == "at") ok = read_number(value, f.at), bit = 512;
        else continue;  // a field added later
        if (!ok || (seen & bit)) return std::nullopt;
        seen |= bit;
    }
    if (seen != kAll) return std::nullopt;
    return f;
}

std::optional<Response> response_to(const std::vector<Frame>& frames, std::uint64_t window,
                                    double sent, double quiet) {
    // Pointers into the caller's vector, used only during this call; sorting them leaves the
    // caller's order alone.
    std::vector<const Frame*> mine;
    for (const Frame& f : frames)
        if ((window == 0 || f.window == window) && f.at >= sent && f.caused_at() >= sent) mine.push_back(&f);
    std::sort(mine.begin(), mine.end(), [](const Frame* a, const Frame* b) { return a->at < b->at; });
    if (mine.empty()) return std::nullopt;
    Response r;
    r.first = mine.front()->at - sent;
    const Frame* last = mine.front();
    for (const Frame* f : mine) {
        // The first frame is compared with itself, a gap of 0, so it is counted too, and a gap of
        // exactly quiet still continues the burst. With quiet at 200, frames at 102, 106, 140 and
        // 900 count as three, since the gap of 760 ends it.
        if (f->at - last->at > quiet) break;
        last = f;
        ++r.frames;
    }
    r.last = last->at - sent;
    r.final_frame = *last;
    return r;
}

// The same walk as response_to, on bare times; there is no frame to report, so final_frame keeps
// its defaults.
std::optional<Response> screen_response(const std::vector<ScreenChange>& changes, double sent,
                                        double quiet) {
    std::vector<double> times;
    for (const ScreenChange& c : changes)
        if (c.at >= sent) times.push_back(c.at);
    std::sort(times.begin(), times.end());
    if (times.empty()) return std::nullopt;
    Response r;
    r.first = times.front() - sent;
    double last = times.front();
    for (double t : times) {
        if (t - last > quiet) break;
        last = t;
        ++r.frames;
    }
    r.last = last - sent;
    return r;
}

std::optional<FirstShowing> first_showing(const std::vector<ScreenChange>& window,
                                          const std::vector<ScreenChange>& rows, double started) {
    if (rows.empty()) return std::nullopt;
    // Both lists have to be in time order: the last entry of rows is taken as the final picture,
    // and the search stops at the first equal hash. Hashes 12, 10, 12 at 120, 140, 150 give 120.
    const std::uint64_t final_rows = rows.back().hash;
    double rows_at = rows.back().at;
    for (const ScreenChange& c : rows)
        if (c.hash == final_rows) {
            rows_at = c.at;
            break;
        }
    FirstShowing out;
    out.rows_at = rows_at - started;
    // Each picture stands from its change to the next one, or to the rows.
    for (std::size_t i = 0; i < window.size() && window[i].at < rows_at; ++i) {
        ++out.pictures_before;
        if (!window[i].blank) continue;
        out.blank = true;
        // A blank picture ends at the next change but not later than rows_at. Blank at 120,
        // replaced at 160, rows at 200: 40 ms.
        const double until = i + 1 < window.size() ? std::min(window[i + 1].at, rows_at) : rows_at;
        out.blank_for += until - window[i].at;
    }
    return out;
}

Summary summarize(std::vector<double> values) {
    Summary s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // ceil(0.9 n) in integers: 0.9 has no exact double, and its product may land just above.
    const std::size_t rank = (9 * n + 9) / 10;
    // Ranks count from 1, indexes from 0. Eleven values give rank (99 + 9) / 10 = 10, so
    // values[9].
    s.p90 = values[rank - 1];
    return s;
}

namespace {

// The KiB of one of smaps's per-mapping fields ("Rss:", "Anonymous:"), summed by mapping name.
std::map<std::string, long> kib_by_mapping(std::string_view smaps, std::string_view field_name) {
    std::map<std::string, long> out;
    // Points at the total of the mapping being read. std::map does not move its elements on
    // insertion, so the pointer stays valid while names are added.
    long* current = nullptr;
    // Tells a mapping's header line from its field lines: a first word such as Rss: has no dash
    // and holds characters that are not hex digits.
    auto is_range = [](std::string_view field) {
        const auto dash = field.find('-');
        return dash != std::string_view::npos && dash > 0 && dash + 1 < field.size() &&
               std::all_of(field.begin(), field.end(),
                           [](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); });
    };
    while (!smaps.empty()) {
        const auto nl = smaps.find('\n');
        std::string_view line = smaps.substr(0, nl);
        smaps = nl == std::string_view::npos ? std::string_view() : smaps.substr(nl + 1);
        if (is_range(line.substr(0, line.find(' ')))) {
            // address range, permissions, offset, device, inode, then the name (which may hold
            // spaces, as "(deleted)" does) or nothing
            std::string_view rest = line;
            // find gives npos when the line runs out; min turns that into the remaining length, so
            // remove_prefix does not go past the end.
            for (int field = 0; field < 5 && !rest.empty(); ++field) {
                rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
                rest.remove_prefix(std::min(rest.find(' '), rest.size()));
            }
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            // Mappings sharing a name reach the same total, and one without the wanted field still
            // appears, with 0. Moving current here also keeps the next field line from being added
            // to the previous mapping.
            current = &out[rest.empty() ? std::string("[anonymous]") : std::string(rest)];
        } else if (current && line.starts_with(field_name)) {
            std::string_view value = line.substr(field_name.size());
            value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
            long kib = 0;
            std::from_chars(value.data(), value.data() + value.size(), kib);
            *current += kib;
        }
    }
    return out;
}

}  // namespace

std::map<std::string, long> resident_by_mapping(std::string_view smaps) {
    return kib_by_mapping(smaps, "Rss:");
}

// The reader sums Anonymous: for each mapping name, then the file rule drops the heap, the unnamed
// and the memfds.
long written_in_files(std::string_view smaps) {
    return resident_in_files(kib_by_mapping(smaps, "Anonymous:"));
}

std::optional<double> ratio(const std::vector<double>& program, const std::vector<double>& peer) {
    if (program.empty() || peer.empty()) return std::nullopt;
    // A peer median of 0 cannot be divided by, so it gives no ratio.
    const double below = summarize(peer).median;
    if (below <= 0) return std::nullopt;
    return summarize(program).median / below;
}

std::string page_string(std::string_view text) {
    // The page language's strings take JSON's escapes, and only those.
    std::string out;
    core::write_json_string(out, text);
    return out;
}

std::string list_page(int n) {
    std::string out =
        "// " + std::to_string(n) + " one-line rows, the list peer's.\n"
        "view #rows layout={ direction: \"column\", gap: \"none\" } style={ height: \"100%\", overflowY: \"auto\" } {\n";
    for (int i = 1; i <= n; ++i) out += "  text " + page_string(peer_content::row_text(i)) + "\n";
    return out + "}\n";
}

// page_string escapes the document's line breaks, so the whole content stays on one line of the
// page.
std::string markdown_page(int n) {
    return "// A markdown document of " + std::to_string(n) +
           " elements, the markdown peer's.\n"
           "view #document style={ height: \"100%\", overflowY: \"auto\" } {\n"
           "  markdown #doc content=" +
           page_string(peer_content::markdown_source(n)) + "\n}\n";
}

// Goes by the name alone: mapped files are listed by absolute path, while [heap] and [anonymous]
// do not start with a slash.
long resident_in_files(const std::map<std::string, long>& by_mapping) {
    long kib = 0;
    for (const auto& [name, resident] : by_mapping)
        if (name.starts_with('/') && !name.starts_with("/memfd:")) kib += resident;
    return kib;
}

}  // namespace frame_timing
