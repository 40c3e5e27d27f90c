// The world stage: a HUD bar naming the projection, fog, HUD theme and lighting, the scene
// rasterised from the SVG builder, and the node's children below it in the column.

#include "vop_engine/gallery_primitives/gallery.hpp"
#include "vop_engine/markdown/svg_image.hpp"
#include "vop_engine/renderer/node_dispatch.hpp"
#include "vop_engine/runtime/store.hpp"

namespace gallery_primitives {
namespace {

// Must match the fill written in the SVG below: the picture keeps its proportions inside its box,
// and the bands left beside it show this colour.
constexpr std::uint32_t kDayBackdrop = 0x1f7a9c;

// A text member of the `world` value (the override replaces the node's prop as a whole).
std::optional<std::string> world_member(const VopJsonNode& node, const VopRuntimeStore& store,
                                        std::string_view key) {
    const core::JsonValue* world = nullptr;
    // An override holding `world` wins even if it is no object or lacks the key: with an override
    // of {"fogMode": "mist"}, a projection in the node's own prop is not seen.
    if (auto it = store.prop_overrides.find(node.id); it != store.prop_overrides.end())
        world = it->second.find("world");
    if (!world && node.props) world = node.props->find("world");
    const auto* object = world ? world->if_object() : nullptr;
    if (!object) return std::nullopt;
    const auto* v = object->find(key);
    // The text is returned as stored, without the expansion resolve_prop does, and an empty one
    // counts as present, so the caller's default does not replace it.
    if (const auto* s = v ? v->if_string() : nullptr) return *s;
    return std::nullopt;
}

}  // namespace

// The scenes come with the gallery's scene Part; until then every scene is the day backdrop.
WorldStageScene build_world_stage_svg(std::string_view, std::string_view, std::string_view,
                                      std::string_view, std::string_view) {
    // The canvas is as high as the scene box in render_world_stage, so from a width of 720 up the
    // picture is shown at scale 1.
    return {R"(<svg xmlns="http://www.w3.org/2000/svg" width="720" height="300" )"
            R"(viewBox="0 0 720 300"><rect x="0" y="0" width="720" height="300" )"
            R"(fill="#1f7a9c"/></svg>)",
            kDayBackdrop};
}

ui::Element render_world_stage(const VopJsonNode& node, const VopRuntimeStore& store,
                               VopTheme theme, const core::JsonObject& scope,
                               const core::JsonObject& ctx, const renderer::UiCx& cx) {
    // A blank prop comes back as nothing, so the value_or defaults below cover a blank prop as
    // well as a missing one.
    auto prop = [&](std::string_view k) { return resolve_prop(node, k, store, scope, ctx); };
    const std::string hud = prop("hudTheme").value_or("ghibli-watercolor");
    const std::string lighting = prop("lightingMode").value_or("day");
    const std::string ghost = prop("ghostStamp").value_or("");
    // `jumpCoord` is consulted just when `selected` is absent or blank.
    const std::string scene =
        prop("selected").or_else([&] { return prop("jumpCoord"); }).value_or("village");
    // The `world` member comes first, then `renderMode`; an empty text in `world` still ends the
    // search.
    const std::string projection = world_member(node, store, "projection")
                                       .or_else([&] { return prop("renderMode"); })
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
    // Without a raster the scene box is left out whole; the bar and the children still appear on
    // the root's own background.
    if (auto raster = markdown::render_svg_trusted(built.svg))
        root.child(ui::div()
                       .w_full()
                       .h(300)
                       .shrink(0)
                       .bg(ui::Color::rgb(built.background))
                       .child(ui::img(raster->image, ui::ImageFit::Contain).size_full()));
    // Children go back through the node dispatch with the same scope and context, so they may be
    // of any type it knows, and they keep their order below the picture.
    if (node.children)
        for (const auto& child : *node.children)
            root.child(renderer::render_vop_node_with_ctx(child, store, theme, scope, ctx, cx));
    return root;
}

}  // namespace gallery_primitives
