/*
 * Builds one self-contained HTML page around a body fragment. Theme colours are first turned into
 * six-digit hex strings, then written line by line as CSS variables on the root element, followed
 * by a small base stylesheet and the body. The second public function does not build its own page:
 * it runs the first and swaps the policy text in the result, so the two variants differ only in
 * that policy. Nothing is kept between calls.
 */
#include "runtime/webview_island_document.hpp"

#include <cstdio>

#include "core/decimal_text.hpp"
#include "core/vop_theme.hpp"

namespace runtime {

namespace {

// form-action and base-uri are spelled out because neither falls back to default-src; without them
// forms and base elements would stay unrestricted. The whole content attribute is one constant
// because the trusted variant finds it by exact text.
constexpr std::string_view kRestrictedPolicy =
    "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:; "
    "form-action 'none'; base-uri 'none';\"";
// Adds inline script only; script files by URL stay blocked, and connect-src keeps those scripts
// from fetching.
constexpr std::string_view kTrustedPolicy =
    "content=\"default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data:; font-src data:; connect-src 'none'; form-action 'none'; base-uri 'none';\"";
// Carries its own closing semicolon, so the lines that write it pass no third part.
constexpr std::string_view kFontStack =
    "-apple-system, BlinkMacSystemFont, \"PingFang SC\", \"Hiragino Sans GB\", sans-serif;";

// The mask drops anything above 24 bits, which keeps the result at six digits and within the
// buffer: 0xFF00AA11 becomes "00aa11".
std::string hex6(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", rgb & 0xFFFFFFu);
    return buf;
}

}  // namespace

// `dark` changes only the data-mode attribute and the shadow. All colours come from `theme`, so
// the caller has to pass the theme that belongs to the mode.
std::string wrap_webview_island_document(std::string_view body, const VopTheme& theme,
                                         bool dark) {
    const std::string shadow =
        dark ? "0 12px 34px rgba(0, 0, 0, 0.36)" : "0 12px 34px rgba(15, 23, 42, 0.07)";
    const std::string bg = hex6(theme.bg), surface = hex6(theme.surface),
                      subtle = hex6(theme.surface_muted), border = hex6(theme.border),
                      text = hex6(theme.text), muted = hex6(theme.text_muted),
                      accent = hex6(theme.accent), accent_bg = hex6(theme.accent_bg),
                      on_accent = hex6(theme.on_accent);
    std::string out;
    out.reserve(2400 + body.size());
    auto line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        out += a;
        out += b;
        out += c;
        out += '\n';
    };
    line("<!DOCTYPE html>");
    line("<html data-mode=\"", dark ? "dark" : "light", "\">");
    line("<head>");
    line("<meta charset=\"utf-8\">");
    // A policy in a meta element governs only what follows it, so it has to stay ahead of the
    // style block and the body.
    line("<meta http-equiv=\"Content-Security-Policy\" ", kRestrictedPolicy, ">");
    line("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">");
    line("<style>");
    line(":root {");
    line("  --color-bg: #", bg, ";");
    line("  --color-surface: #", surface, ";");
    line("  --surface-muted: #", subtle, ";");
    line("  --card-bg: #", surface, ";");
    line("  --card-border: 1px solid #", border, ";");
    line("  --color-border: #", border, ";");
    line("  --color-text: #", text, ";");
    line("  --color-dim: #", muted, ";");
    line("  --color-accent: #", accent, ";");
    line("  --color-accent-secondary: #", accent, ";");
    line("  --color-accent-bg: #", accent_bg, ";");
    line("  --color-on-accent: #", on_accent, ";");
    line("  --color-hero-ink: #", text, ";");
    line("  --color-hero-accent: #", accent, ";");
    line("  --color-trace: #", accent, ";");
    line("  --color-trace-soft: #", accent_bg, ";");
    line("  --font-body: ", kFontStack);
    line("  --font-display: ", kFontStack);
    line("  --font-heading: ", kFontStack);
    line("  --font-utility: ui-monospace, SFMono-Regular, Menlo, monospace;");
    line("  --grid-min-width: 240px;");
    line("  --shadow-card: ", shadow, ";");
    line("  --shadow-hover: ", shadow, ";");
    // The joined string is a temporary that lives until the call ends, long enough for the view
    // `line` takes of it.
    line("  --heading-gradient: linear-gradient(135deg, #" + text + ", #", accent, ");");
    line("  --radius-sm: ", core::shortest(theme.radius_sm), "px;");
    line("  --radius-md: ", core::shortest(theme.radius_md), "px;");
    line("  --radius-lg: ", core::shortest(theme.radius_lg), "px;");
    line("  --space-block: 18px;");
    line("  --space-section: 28px;");
    line("  --container-max: 1080px;");
    line("  --content-max: 46rem;");
    line("}");
    line("* { box-sizing: border-box; }");
    line("html, body {");
    line("  margin: 0;");
    line("  padding: 0;");
    line("  background: var(--color-surface);");
    line("  color: var(--color-text);");
    line("  font-family: var(--font-body);");
    line("  line-height: 1.6;");
    line("  overflow-x: hidden;");
    line("  overflow-y: auto;");
    line("}");
    line(".vop-wc-island { padding: 20px 24px; }");
    line("a { color: var(--color-accent); text-decoration: none; }");
    line("img { max-width: 100%; height: auto; }");
    // The policy loads images from data: URIs only, so others are hidden instead of showing as
    // broken.
    line("img:not([src^=\"data:\"]) { display: none; }");
    line("</style>");
    line("</head>");
    line("<body>", body, "</body>");
    out += "</html>";
    return out;
}

std::string wrap_trusted_site_island_document(std::string_view body, const VopTheme& theme,
                                              bool dark) {
    std::string doc = wrap_webview_island_document(body, theme, dark);
    std::string out;
    // The trusted policy is 48 characters longer than the restricted one, so one swap fits in the
    // spare 64 without reallocation.
    out.reserve(doc.size() + 64);
    std::size_t from = 0;
    for (std::size_t at; (at = doc.find(kRestrictedPolicy, from)) != std::string::npos;) {
        out.append(doc, from, at - from);
        out += kTrustedPolicy;
        // The search resumes behind the match in the source text, so inserted policy text is never
        // scanned again.
        from = at + kRestrictedPolicy.size();
    }
    out.append(doc, from);
    return out;
}

}  // namespace runtime
