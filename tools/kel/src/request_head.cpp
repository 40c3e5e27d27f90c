/*
 * Turns the raw text of a request head into an httplib request, and works out from its headers how
 * many body bytes follow. The two steps are separate: parse_head checks the form of the lines
 * without judging any header's meaning, and announced_length then takes the parsed result. Both
 * answer nullopt for input they refuse.
 */
#include "request_head.hpp"

#include <algorithm>
#include <string>

namespace kel {

std::optional<httplib::Request> parse_head(std::string_view head) {
    // A bare CR or LF, or a NUL, is where two readers of the same head could part ways (this one
    // and httplib's, which reads it again): such a head is refused whole.
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        // CR and LF pass only as a pair, so each is checked against its neighbour, and one at the
        // very edge of the head fails too.
        if (c == '\0' || (c == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) ||
            (c == '\n' && (i == 0 || head[i - 1] != '\r')))
            return std::nullopt;
    }
    httplib::Request req;
    size_t line_end = head.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view line = head.substr(0, line_end);
    // A line with a single space, such as "GET /x", makes both positions equal and is refused.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) return std::nullopt;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    req.version = std::string(line.substr(sp2 + 1));
    const size_t query = req.target.find('?');
    // Without a '?', query is npos and substr takes the whole target. The false leaves '+' in a
    // path as it is.
    req.path = httplib::detail::decode_url(req.target.substr(0, query), false);
    if (query != std::string::npos)
        httplib::detail::parse_query_text(req.target.substr(query + 1), req.params);
    size_t at = line_end + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        // An empty line, where the next CRLF starts right at the current position, ends the
        // headers.
        if (end == std::string_view::npos || end == at) break;
        std::string_view field = head.substr(at, end - at);
        size_t colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        size_t value = field.find_first_not_of(" \t", colon + 1);
        // A value of blanks only becomes empty text, since substr would throw on npos.
        std::string_view text =
            value == std::string_view::npos ? std::string_view() : field.substr(value);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        req.headers.emplace(std::string(field.substr(0, colon)), std::string(text));
        at = end + 2;
    }
    return req;
}

std::optional<size_t> announced_length(const httplib::Request& head) {
    // This comes first, so a head with both headers is refused whatever its Content-Length says.
    if (head.has_header("Transfer-Encoding")) return std::nullopt;
    const size_t lengths = head.get_header_value_count("Content-Length");
    if (lengths == 0) return size_t(0);
    if (lengths > 1) return std::nullopt;  // which one the body follows would be a guess
    const std::string text = head.get_header_value("Content-Length");
    // Fifteen digits stay far below the 64-bit limit, so stoull cannot overflow; the digit test
    // keeps out signs and spaces, which stoull would accept.
    if (text.empty() || text.size() > 15 ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return size_t(std::stoull(text));
}

}  // namespace kel
