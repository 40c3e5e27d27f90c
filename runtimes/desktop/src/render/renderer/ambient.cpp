/*
 * Draws the ambient effects as SVG text and shows them as a picture layer, next to a strip of
 * buttons for the intensity. Phase, strength and intensity are first reduced to one Frame of
 * rounded numbers, and a preset's template then only fills those numbers in. Because the phase is
 * cut into steps, calls within one step yield identical text, and frame_picture relies on that to
 * return the picture it kept instead of rasterising again. The strip reports a click to the host
 * and changes nothing itself.
 */
#include "render/renderer/ambient.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "render/renderer/ui_text.hpp"
#include "ui/surface/surface.hpp"
#include "ui/svg/svg_raster.hpp"
#include "core/decimal_text.hpp"

namespace renderer {
namespace {

// The frame's numbers are worked out in 32-bit floats, so every platform writes the same text.
constexpr float kTau = 6.2831855f;

// Half away from zero, as a signed 32-bit value.
std::int32_t round_i(float v) {
    return std::int32_t(std::lround(v));
}

std::string num(std::int32_t v) {
    return std::to_string(v);
}

// The leading space lets calls be joined directly after a tag name. The value is not escaped, so
// it must hold no quote, ampersand or angle bracket; the callers here pass numbers, fixed strings
// and text built from them.
std::string attr(std::string_view name, std::string_view value) {
    std::string out = " ";
    out += name;
    out += "=\"";
    out += value;
    out += '"';
    return out;
}

// Leaves the element open; each template appends its own closing tag.
std::string svg_open(int width, int height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attr("width", std::to_string(width)) +
           attr("height", std::to_string(height)) +
           attr("viewBox", "0 0 " + std::to_string(width) + " " + std::to_string(height)) + ">";
}

// What a template needs to know of the moment: o and p are opacities and rotation is in degrees,
// all three already text. dx and w are pixel offsets, and s and c the sine and cosine of the
// quantised angle.
struct Frame {
    std::string o, p, rotation;
    std::uint32_t step = 0;
    std::int32_t dx = 0, w = 0;
    float s = 0, c = 0;
};

// Other intensities, "dappled" among them, keep the multiplier 1. Strength 0.5 at "deep" gives
// 0.775, which the clamp lowers to 0.68, and p follows as 0.68 * 0.62, written "0.42". The lower
// limits keep a faint picture even at strength zero.
Frame frame_of(std::string_view intensity, float phase, float strength) {
    float multiplier = 1.0f;
    if (intensity == "soft")
        multiplier = 0.55f;
    else if (intensity == "deep")
        multiplier = 1.55f;
    const float o = std::clamp(strength * multiplier, 0.06f, 0.68f);
    const float p = std::clamp(o * 0.62f, 0.04f, 0.55f);
    float u = std::fmod(phase / kTau, 1.0f);
    // fmod keeps the sign of the phase, so a negative one is moved up a turn: minus a quarter turn
    // becomes 0.75 and lands on step 18.
    if (u < 0) u += 1.0f;
    const float scaled = std::floor(24.0f * u);
    std::uint32_t k = 0;
    // Converting a float outside the integer's range is undefined, hence the explicit bounds. A
    // phase that is not a number fails both tests and draws step 0.
    if (scaled >= float(std::numeric_limits<std::uint32_t>::max()))
        k = std::numeric_limits<std::uint32_t>::max();
    else if (scaled > 0)
        k = std::uint32_t(scaled);
    // The angle is rebuilt from the step and not taken from the phase. Using the raw phase would
    // make the text differ between calls within one step and defeat the reuse. Phase 1.6 gives 24
    // * 0.2546, step 6, a quarter turn: dx is 18 and w is -8.
    const float theta = (float(k) / 24.0f) * kTau;
    Frame f;
    f.s = std::sin(theta);
    f.c = std::cos(theta);
    f.step = k;
    f.dx = round_i(18.0f * f.s);
    // Runs at twice the angle, so the vertical sway completes two cycles for each sideways one.
    f.w = round_i(8.0f * std::cos(2.0f * theta));
    f.o = core::fixed(o, 2);
    f.p = core::fixed(p, 2);
    f.rotation = core::fixed(3.8f * f.c, 1);
    return f;
}

std::string caustics(const Frame& f, bool dark) {
    const char* first = dark ? "#38bdf8" : "#0284c7";
    const char* second = dark ? "#22d3ee" : "#38bdf8";
    // The outline's centre and horizontal radius vary with the frame, while ry, colour and stroke
    // width are fixed per ellipse.
    auto ellipse = [](std::int32_t cx, std::int32_t cy, std::int32_t rx, int ry,
                      std::string_view stroke, std::string_view width) {
        return "<ellipse" + attr("cx", num(cx)) + attr("cy", num(cy)) + attr("rx", num(rx)) +
               attr("ry", std::to_string(ry)) + attr("stroke", stroke) +
               attr("stroke-width", width) + "/>";
    };
    // The two heights move against each other, so the wave flattens and steepens: w = 8 gives 118
    // and 140, w = -8 gives 102 and 156.
    const std::int32_t y1 = 110 + f.w, y2 = 148 - f.w;
    return svg_open(800, 420) + "<g" + attr("fill", "none") + attr("opacity", f.o) + ">" +
           ellipse(210 + f.dx, 150 + f.w, 88 + round_i(14.0f * f.s), 58, first, "5") +
           ellipse(540 - f.dx, 250 - f.w, 124 + round_i(16.0f * f.c), 72, second, "4") +
           ellipse(390 + f.dx / 2, 160, 150, 64, first, "3.5") + "<path" +
           attr("d",
                "M40 " + num(y1) + " Q220 " + num(y2) + " 410 " + num(y1) + " T770 " + num(y2)) +
           attr("stroke", second) + attr("stroke-width", "4") + "/></g></svg>";
}

std::string aurora(const Frame& f, bool dark) {
    // Step and theme are part of the gradient's id, so frames that differ in either do not share
    // one.
    const std::string id = "aur_" + std::to_string(f.step) + "_" + (dark ? "1" : "0");
    const std::string fill = "url(#" + id + ")";
    // Heights shared by both bands, which makes them move together. At step 6, with dx = 18 and w
    // = -8, they are a = 149, b = 54, e = 253 and g = 306.
    const std::int32_t a = 165 + 2 * f.w, b = 72 - f.dx, e = 235 + f.dx, g = 290 - 2 * f.w;
    auto stop = [](std::string_view offset, std::string_view colour, std::string_view opacity) {
        return "<stop" + attr("offset", offset) + attr("stop-color", colour) +
               attr("stop-opacity", opacity) + "/>";
    };
    // The upper band is closed along the top edge and the lower along the bottom. Both run from
    // -40 to 840, so their side edges fall outside the 800 wide view.
    return svg_open(800, 420) + "<defs><linearGradient" + attr("id", id) + attr("x1", "0") +
           attr("y1", "0") + attr("x2", "1") + attr("y2", "1") + ">" +
           stop("0%", dark ? "#34d399" : "#10b981", f.o) +
           stop("52%", dark ? "#38bdf8" : "#0ea5e9", f.p) +
           stop("100%", dark ? "#818cf8" : "#6366f1", f.o) + "</linearGradient></defs><path" +
           attr("d", "M-40 " + num(a) + " C190 " + num(b) + ", 420 " + num(e) + ", 840 " + num(a) +
                         " L840 0 L-40 0 Z") +
           attr("fill", fill) + "/><path" +
           attr("d", "M-40 " + num(g) + " C260 " + num(a) + ", 540 " + num(b) + ", 840 " + num(e) +
                         " L840 420 L-40 420 Z") +
           attr("fill", fill) + attr("opacity", "0.65") + "/></svg>";
}

// The shapes have fixed places; the motion comes from one transform on the outer group, which
// turns everything about (640, 90) and then shifts it by dx and w.
std::string leaf_shadow(const Frame& f, bool dark) {
    struct Leaf {
        int cx, cy, rx, ry, angle;
    };
    static constexpr std::array<Leaf, 6> kLeaves{{{690, 82, 128, 38, -24},
                                                  {560, 134, 112, 32, -14},
                                                  {748, 168, 118, 34, -32},
                                                  {628, 218, 96, 28, -19},
                                                  {480, 76, 92, 26, -9},
                                                  {790, 256, 104, 30, -28}}};
    struct Spot {
        int cx, cy, r;
    };
    static constexpr std::array<Spot, 3> kSpots{{{615, 112, 34}, {705, 146, 26}, {545, 186, 22}}};
    std::string out =
        svg_open(880, 460) + "<g" +
        attr("transform",
             "translate(" + num(f.dx) + " " + num(f.w) + ") rotate(" + f.rotation + " 640 90)") +
        "><g" + attr("fill", dark ? "#94a3b8" : "#1e293b") + attr("opacity", f.o) + ">";
    for (const auto& l : kLeaves) {
        const std::string cx = std::to_string(l.cx), cy = std::to_string(l.cy);
        // Each leaf is tilted about its own centre, hence cx and cy inside the rotation. Without
        // them it would swing around the origin.
        out += "<ellipse" + attr("cx", cx) + attr("cy", cy) + attr("rx", std::to_string(l.rx)) +
               attr("ry", std::to_string(l.ry)) +
               attr("transform", "rotate(" + std::to_string(l.angle) + " " + cx + " " + cy + ")") +
               "/>";
    }
    // The light spots come after the leaves because SVG paints in document order, and this puts
    // them on top.
    out += "</g><g" + attr("fill", dark ? "#fde68a" : "#fef3c7") + attr("opacity", f.p) + ">";
    for (const auto& s : kSpots)
        out += "<circle" + attr("cx", std::to_string(s.cx)) + attr("cy", std::to_string(s.cy)) +
               attr("r", std::to_string(s.r)) + "/>";
    return out + "</g></g></svg>";
}

// A running effect's 24 window-sized frames outgrow the shared SVG cache's budget, so going
// through it they would push the page's icons and pictures out every cycle. Frames are drawn
// outside it instead, and only the one on show is kept, for the redraws within its step.
std::optional<ui::SvgRaster> frame_picture(const std::string& svg) {
    // The text and its picture belong together, so mu guards them as a pair.
    static std::mutex mu;
    static std::string shown_svg;
    static std::optional<ui::SvgRaster> shown;
    {
        std::lock_guard lock(mu);
        if (shown && shown_svg == svg) return shown;
    }
    // Rasterising happens with the lock released, so a slow frame does not block other callers.
    // Two threads may then draw the same frame, and the later one is kept.
    auto picture = ui::rasterise_svg_picture(svg, {}, nullptr);
    // A failed frame is not remembered: the previous picture stays stored and the next call tries
    // again.
    if (!picture || !picture->image) return std::nullopt;
    std::lock_guard lock(mu);
    shown_svg = svg;
    shown = picture;
    return picture;
}

std::string_view preset_label(std::string_view preset) {
    if (preset == "aurora") return "🌌 Aurora";
    if (preset == "caustics") return "💧 Caustics";
    return "🌿 Canopy";
}

}  // namespace

std::optional<std::string> ambient_fx_svg(std::string_view preset, std::string_view intensity,
                                          bool dark, float phase, float strength) {
    if (intensity == "off") return std::nullopt;
    const Frame f = frame_of(intensity, phase, strength);
    if (preset == "caustics") return caustics(f, dark);
    if (preset == "aurora") return aurora(f, dark);
    // Any other preset name draws the leaves, matching the "Canopy" fallback of preset_label.
    return leaf_shadow(f, dark);
}

std::optional<ui::Element> render_ambient_fx_layer(std::string_view preset,
                                                   std::string_view intensity, bool dark,
                                                   float phase, float strength) {
    auto svg = ambient_fx_svg(preset, intensity, dark, phase, strength);
    if (!svg) return std::nullopt;
    auto picture = frame_picture(*svg);
    if (!picture) return std::nullopt;
    // A cover fit can exceed the box when the proportions differ, so the overflow is clipped to
    // the layer.
    return ui::div().absolute().inset(0).overflow_hidden().child(
        ui::img(picture->image, ui::ImageFit::Cover).size_full());
}

ui::Element render_ambient_hud(std::string_view node_id, std::string_view preset,
                               std::string_view intensity, bool chinese, VopTheme theme,
                               const UiCx& cx) {
    // The first of each pair is the value compared with the intensity and sent to the host; the
    // second is the English label handed to ui_text.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOptions{{
        {"off", "Off"},
        {"soft", "Soft"},
        {"dappled", "Dappled"},
        {"deep", "Deep"},
    }};
    const std::string_view locale = chinese ? "zh" : "en";
    const std::string_view name = preset_label(preset);
    auto strip = ui::div()
                     .with_id("ambient-hud-" + std::string(node_id))
                     .occlude()
                     .flex_row()
                     .items_center()
                     .gap(4)
                     .py(5)
                     .px(10)
                     .rounded(999)
                     .bg(ui::Color::rgb(theme.surface))
                     .border(1, ui::Color::rgb(theme.border))
                     .shadows(ui::shadow_sm())
                     .child(ui::div()
                                .padding({ui::Length::px(0), ui::Length::px(4), ui::Length::px(0),
                                          ui::Length::px(0)})
                                .text_size(10.5f)
                                .font_weight(600)
                                .text_color(ui::Color::rgb(theme.text_muted))
                                .child(ui::text(ui_text(name, locale))));
    for (const auto& [value, label] : kOptions) {
        // An intensity outside the four values highlights no button, although frame_of still draws
        // it with multiplier 1.
        const bool active = intensity == value;
        strip.child(ui::div()
                        .with_id("amb-btn-" + std::string(node_id) + "-" + std::string(value))
                        .cursor_pointer()
                        .py(2)
                        .px(7)
                        .rounded(999)
                        .text_size(10.5f)
                        .font_weight(active ? 600 : 400)
                        .bg(ui::Color::rgb(active ? theme.accent : theme.surface_muted))
                        .text_color(ui::Color::rgb(active ? theme.on_accent : theme.text))
                        .on_click([cx, id = std::string(node_id), value = std::string(value)](
                                      const ui::MouseEvent&, ui::EventContext& ev) {
                            ev.stop_propagation();
                            // Despite the host method's name, the value passed is the intensity,
                            // not the effect's preset.
                            cx.with_host(
                                [&](AppWidgetHost& h) { h.vop_set_ambient_preset(id, value); });
                        })
                        .child(ui::text(ui_text(label, locale))));
    }
    return strip;
}

}  // namespace renderer
