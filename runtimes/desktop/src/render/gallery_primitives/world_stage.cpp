// The world stage: a HUD bar naming the projection, fog, HUD theme and lighting, the scene
// rasterised from the SVG builder, and the node's children below it in the column.

#include <cctype>

#include "render/gallery_primitives/gallery.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/runemark/svg_text.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/svg/svg_raster.hpp"

namespace gallery_primitives {
namespace {

// A text member of the `world` value (the override replaces the node's prop as a whole).
std::optional<std::string> world_member(const VopJsonNode& node, runtime::PageView store,
                                        std::string_view key) {
    // A world that is not an object, a missing key and a member that is not a string all give an
    // empty result, so the caller's fallback applies: a numeric fogMode reads as "none".
    const core::JsonValue* world = runtime::PropReader(node, store).json("world");
    const auto* object = world ? world->if_object() : nullptr;
    if (!object) return std::nullopt;
    const auto* v = object->find(key);
    if (const auto* s = v ? v->if_string() : nullptr) return *s;
    return std::nullopt;
}

}  // namespace

namespace {

// Colours are kept as "#rrggbb" text because they are written straight into the SVG. The backdrop
// is also parsed by hex_colour, so it has to keep exactly that form. The views point at string
// literals and stay valid for the whole run.
struct Palette {
    std::string_view backdrop, shallows, land, hills, roofs, marker;
    bool glow;
};
constexpr Palette kDay{"#1f7a9c", "#7dd3fc", "#4d9e5f", "#3a7d4a", "#c85a3a", "#f59e0b", false};
constexpr Palette kParchment{"#c8d6d0", "#e5dec9", "#d6caa8", "#bfa97a",
                             "#9a3412", "#b45309", false};
constexpr Palette kNight{"#0b1526", "#1e3a5f", "#1a332b", "#263d34", "#f59e0b", "#fbbf24", true};
constexpr Palette kNeon{"#081124", "#22d3ee", "#123242", "#1d4459", "#c084fc", "#38bdf8", true};

// The order of the tests settles combinations: the neon HUD stays neon at night, while the
// parchment HUD under night lighting gets the night palette. Unknown names end at the day palette.
// The reference returned is to a constant of this file, so callers may keep it.
const Palette& choose_palette(std::string_view hud, std::string_view lighting) {
    if (hud == "cyber-neon") return kNeon;
    if (lighting == "night" || hud == "dark-pixel-dungeon") return kNight;
    if (hud == "medieval-parchment") return kParchment;
    return kDay;
}

// The position is in the scene's own 560 by 300 units and serves the marker, the fog's opening and
// the minimap dot alike.
struct Place {
    std::string_view plate;
    int cx, cy;
};

// Parts of the name are searched with exact case and the first hit wins, so "harbor-shrine" goes
// to the lighthouse. Text that matches nothing, empty text included, lands on the village.
Place choose_place(std::string_view world) {
    auto has = [&](std::string_view part) { return world.find(part) != std::string_view::npos; };
    if (has("harbor")) return {"TIDAL LIGHTHOUSE", 138, 224};
    if (has("shrine")) return {"WATERFALL SHRINE", 146, 92};
    if (has("citadel") || has("relic")) return {"CLOCKWORK CITADEL", 402, 96};
    if (has("dome") || has("conservatory")) return {"SOLAR ECO-DOME", 418, 214};
    return {"HEARTHSTONE VILLAGE", 276, 158};
}

// The leading "#" is dropped and the rest read as base 16, so "#1f7a9c" becomes 0x1f7a9c.
// std::stoul throws on text that does not start with a number, so this is for the palette
// constants and not for page values.
std::uint32_t hex_colour(std::string_view hash_hex) {
    return static_cast<std::uint32_t>(std::stoul(std::string(hash_hex.substr(1)), nullptr, 16));
}

// This site is drawn finished or as a dashed outline, both centred on (418, 214), the spot
// choose_place gives the dome. The test is separate from that choice: "harbor-dome" puts the
// marker at the lighthouse and still shows the dome built.
std::string fourth_site(std::string_view world) {
    const bool built = world.find("dome") != std::string_view::npos ||
                       world.find("conservatory") != std::string_view::npos;
    if (built)
        return R"(<circle cx="418" cy="214" r="24" fill="#10b981" fill-opacity="0.32" )"
               R"(stroke="#34d399" stroke-width="2"/>)"
               R"(<polygon points="418,194 435,204 435,224 418,234 401,224 401,204" )"
               R"(fill="#059669" fill-opacity="0.65" stroke="#a7f3d0" stroke-width="1.5"/>)";
    return R"(<rect x="404" y="202" width="28" height="24" rx="3" fill="#94a3b8" )"
           R"(fill-opacity="0.45" stroke="#cbd5e1" stroke-dasharray="3 2"/>)";
}

// The fog is one dark sheet over the scene, seen through a mask that is white everywhere except
// for a black circle at the place, which leaves a clear opening there. "black-unexplored" is
// opaque outside a radius of 108; "two-tier" opens 122 and lets the land show dimly beyond. Other
// values add nothing.
std::string fog_mask(std::string_view fog, const Place& place) {
    int radius = 0;
    std::string_view opacity;
    if (fog == "black-unexplored") {
        radius = 108;
    } else if (fog == "two-tier") {
        radius = 122;
        opacity = R"( fill-opacity="0.58")";
    } else {
        return {};
    }
    // The last literal needs its own delimiter: the text contains a closing parenthesis followed
    // by a quote, after the mask's name, which would end a plain raw string early.
    return runemark::fill_format(
        R"(<defs><mask id="fogm"><rect x="0" y="0" width="560" height="300" fill="white"/>)"
        R"(<circle cx="{}" cy="{}" r="{}" fill="black"/></mask></defs>)"
        R"svg(<rect x="0" y="0" width="560" height="300" fill="#05080f"{} mask="url(#fogm)"/>)svg",
        {std::to_string(place.cx), std::to_string(place.cy), std::to_string(radius), opacity});
}

// Only characters that need no escaping reach the plate.
std::string stamp_plate(std::string_view stamp) {
    if (stamp.empty() || stamp == "none") return {};
    std::string kept;
    for (char c : stamp) {
        // The limit counts the characters kept, not those read, so dropped ones cost nothing: "ab
        // c!" yields "abc".
        if (kept.size() == 18) break;
        // std::isalnum is undefined for negative values, which a plain char can hold, hence the
        // cast. The bound below 0x80 also drops every byte of a multi-byte UTF-8 character,
        // whatever the locale says about it.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || c == '-' || c == '_')) kept += c;
    }
    return R"(<rect x="14" y="266" width="160" height="20" rx="4" fill="#0f172a" )"
           R"(fill-opacity="0.82"/><text x="22" y="280" fill="#34d399" font-family="monospace" )"
           R"(font-size="10">STAMP: )" +
           kept + "</text>";
}

}  // namespace

// SVG paints in document order, so the order of the appends is the stacking: land and buildings,
// glow, marker, fog, minimap and name plate, then the stamp. The backdrop is returned as a number
// too, so the element around the picture can match it.
WorldStageScene build_world_stage_svg(std::string_view hud_theme, std::string_view lighting,
                                      std::string_view fog, std::string_view world,
                                      std::string_view ghost_stamp) {
    const Palette& pal = choose_palette(hud_theme, lighting);
    const Place place = choose_place(world);
    // The numbered fields are positions in the argument list at the end, and some are used more
    // than once: {1} colours both the water's ellipse and the path across the land. Inserting a
    // colour in the list shifts every field after it.
    std::string svg = runemark::fill_format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="560" height="300" viewBox="0 0 560 300">)"
        R"(<rect x="0" y="0" width="560" height="300" fill="{0}"/>)"
        R"(<ellipse cx="282" cy="156" rx="228" ry="118" fill="{1}" fill-opacity="0.45"/>)"
        R"(<path d="M90 198 C66 134 114 64 206 52 C298 40 434 54 472 118 C504 172 470 248 378 258 )"
        R"(C276 268 122 258 90 198 Z" fill="{2}"/>)"
        R"(<path d="M108 118 C122 72 184 58 232 76 C214 112 162 132 108 118 Z" fill="{3}"/>)"
        R"(<path d="M342 74 C394 64 452 88 456 128 C412 142 356 124 342 74 Z" fill="{3}"/>)"
        R"(<path d="M168 92 Q232 136 276 158 T382 222" fill="none" stroke="{1}" stroke-width="10" )"
        R"(stroke-linecap="round"/>)"
        R"(<rect x="260" y="144" width="16" height="14" fill="{4}"/>)"
        R"(<rect x="282" y="150" width="14" height="12" fill="{4}"/>)"
        R"(<rect x="268" y="164" width="14" height="12" fill="#e2e8f0"/>)"
        R"(<rect x="132" y="204" width="12" height="28" fill="#f8fafc"/>)"
        R"(<rect x="132" y="212" width="12" height="6" fill="#dc2626"/>)"
        R"(<circle cx="138" cy="202" r="5" fill="#fde047"/>)"
        R"(<rect x="388" y="84" width="28" height="24" fill="#cbd5e1" stroke="#475569" )"
        R"(stroke-width="2"/>)"
        R"(<polygon points="384,84 402,68 420,84" fill="#64748b"/>)",
        {pal.backdrop, pal.shallows, pal.land, pal.hills, pal.roofs});
    svg += fourth_site(world);
    // The lights sit at the village and the lighthouse, whichever place is selected.
    if (pal.glow)
        svg += runemark::fill_format(
            R"(<circle cx="276" cy="158" r="46" fill="{0}" fill-opacity="0.16"/>)"
            R"(<circle cx="138" cy="224" r="34" fill="{0}" fill-opacity="0.22"/>)",
            {pal.marker});
    svg += runemark::fill_format(
        R"(<circle cx="{0}" cy="{1}" r="18" fill="none" stroke="{2}" stroke-width="2.5" )"
        R"(stroke-dasharray="4 3"/>)"
        R"(<circle cx="{0}" cy="{1}" r="5" fill="{2}" stroke="#ffffff" stroke-width="2"/>)",
        {std::to_string(place.cx), std::to_string(place.cy), pal.marker});
    // The fog covers the marker as well, but its opening is centred on the same point, so the
    // marker stays visible. Whatever is appended after this line keeps its full brightness.
    svg += fog_mask(fog, place);
    // The minimap is 64 × 52 units at (478, 14); float arithmetic fixes the rounding of the
    // written decimals.
    const float mx = static_cast<float>(place.cx) / 560.0f * 64.0f + 478.0f;
    // For the village at (276, 158) this gives 276 / 560 * 64 + 478 = 509.54 and 158 / 300 * 52 +
    // 14 = 41.39, written with one decimal as 509.5 and 41.4.
    const float my = static_cast<float>(place.cy) / 300.0f * 52.0f + 14.0f;
    svg += runemark::fill_format(
        R"(<rect x="476" y="12" width="70" height="58" rx="4" fill="#05080f" fill-opacity="0.85" )"
        R"(stroke="#475569" stroke-width="1"/>)"
        R"(<ellipse cx="511" cy="41" rx="24" ry="15" fill="{0}" fill-opacity="0.65"/>)"
        R"(<circle cx="{1}" cy="{2}" r="3.5" fill="{3}"/>)"
        R"(<rect x="14" y="14" width="184" height="20" rx="4" fill="#0f172a" fill-opacity="0.82"/>)"
        R"(<text x="22" y="28" fill="#f8fafc" font-family="monospace" font-size="10">{4}</text>)",
        {pal.land, spatial_astral::fixed(mx, 1), spatial_astral::fixed(my, 1), pal.marker,
         place.plate});
    svg += stamp_plate(ghost_stamp);
    svg += "</svg>";
    return {std::move(svg), hex_colour(pal.backdrop)};
}

// The props are first reduced to plain texts with defaults, and the builder works from those alone
// without touching the node or the store. The column is then filled in order: bar, picture,
// children.
ui::Element render_world_stage(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const core::JsonObject& scope, const core::JsonObject& ctx,
                               const renderer::UiCx& cx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, cx};
    const std::string hud = in.text("hudTheme").value_or("ghibli-watercolor");
    const std::string lighting = in.text("lightingMode").value_or("day");
    const std::string ghost = in.text("ghostStamp").value_or("");
    // This text is only searched for a place name, so a jumpCoord without a known word in it shows
    // the village.
    const std::string scene =
        in.text("selected").or_else([&] { return in.text("jumpCoord"); }).value_or("village");
    // The world's own value comes before the renderMode prop. The projection appears in the bar's
    // badge only; it is not passed to the builder and does not change the drawing.
    const std::string projection = world_member(node, store, "projection")
                                       .or_else([&] { return in.text("renderMode"); })
                                       .value_or("orthogonal");
    const std::string fog = world_member(node, store, "fogMode").value_or("none");

    const auto built = build_world_stage_svg(hud, lighting, fog, scene, ghost);
    auto root = ui::div()
                    .flex_col()
                    .w_full()
                    .rounded(theme.radius_md)
                    .bg(ui::Color::rgb(built.background))
                    .border(1, ui::Color::rgb(theme.border))
                    .overflow_hidden()
                    .child(ui::div()
                               .flex_row()
                               .items_center()
                               .justify_between()
                               .px(14)
                               .py(9)
                               .bg(ui::Color::rgb(0x0f172a))
                               .child(pill_badge("WORLD STAGE · " + projection + " · fog:" + fog,
                                                 theme.accent_bg, theme.accent))
                               .child(ui::text(hud + " · " + lighting)
                                          .font_family(theme.font_mono)
                                          .text_size(10.5f)
                                          .text_color(ui::Color::rgb(0x94a3b8))));
    // Of the page's texts only the stamp is written into this SVG, after stamp_plate has filtered
    // it; the others merely select among constants. Keep it that way when extending the builder,
    // because page-supplied SVG is meant for the other entry, render_svg_raw. If rasterising
    // fails, the bar and the children still show. Contain keeps the proportions, and the backdrop
    // colour fills the strips left beside the picture.
    if (auto raster = ui::render_svg_trusted(built.svg))
        root.child(ui::div()
                       .w_full()
                       .h(300)
                       .shrink(0)
                       .bg(ui::Color::rgb(built.background))
                       .child(ui::img(raster->image, ui::ImageFit::Contain).size_full()));
    // The children get the same scope, context and host as the stage itself, so they resolve their
    // values as the stage does.
    if (node.children)
        for (const auto& child : *node.children)
            root.child(renderer::render_vop_node_with_ctx(child, store, theme, scope, ctx, cx));
    return root;
}

}  // namespace gallery_primitives
