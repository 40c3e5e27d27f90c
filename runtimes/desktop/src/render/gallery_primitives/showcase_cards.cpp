// The small showcase cards: a treemap and a lineage chain of fixed samples, the mesh topology, the
// spectator strip, the three room cards, the dual timeline and the calendar heatmap. Each is a
// picture of a few props; none reacts to input.

#include <algorithm>

#include "render/gallery_primitives/card_parts.hpp"
#include "render/gallery_primitives/gallery.hpp"
#include "runtime/page_view.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/text_case.hpp"

namespace gallery_primitives {
namespace {

using ui::Color;

// Further entries are left out without a note on the card.
constexpr std::size_t kMaxMeshNodes = 8;
// The number of bars and also the upper bound for the window's start, size and end. It is a 64-bit
// unsigned value because std::min and std::clamp need both sides to have the same type.
constexpr std::uint64_t kTimelineSlots = 16;

ui::Element heading(std::string_view title, const VopTheme& theme) {
    return text_line(title, 13, 600, theme.text);
}

// Takes the element by value and returns it, so calls can be chained on either side. Siblings
// wrapped this way share the free width of their row evenly.
ui::Element equal_share(ui::Element e) {
    return std::move(e).flex_1();
}

ui::Element mesh_node_card(const core::JsonValue& item, const VopTheme& theme) {
    const auto* name = member_text(item, "name");
    const auto* status = member_text(item, "status");
    // A missing status, or one that is no text, counts as online. Other than that only the exact
    // text "online" gets the success dot; "Online" or "idle" gets the danger colour.
    const bool online = !status || *status == "online";
    const auto* hostname = member_text(item, "hostname");
    std::string address = hostname ? *hostname : std::string();
    const auto* subnets = item.find("subnets");
    // Only the first subnet is read. An absent or empty list, or an entry without a text ip,
    // leaves the hostname alone on the line.
    const auto* list = subnets ? subnets->if_array() : nullptr;
    if (list && !list->empty())
        if (const auto* ip = member_text(list->front(), "ip"); ip && !ip->empty())
            address += " · " + *ip;
    // The 180 px minimum works with the wrapping row in render_topology: cards that no longer fit
    // side by side at that width move to the next line instead of being squeezed.
    return equal_share(ui::div().flex_col().min_w(180).p(10).gap(4))
        .rounded(theme.radius_sm)
        .bg(Color::rgb(theme.surface_muted))
        .border(1, Color::rgb(theme.border))
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .child(ui::div().size(7).rounded(99).bg(
                       Color::rgb(online ? theme.success : theme.danger)))
                   .child(text_line(name ? *name : std::string("Node"), 12, 600, theme.text)))
        .child(text_line(address, 10, 400, theme.text_muted, theme.font_mono));
}

// The heatmap's fixed pattern: five levels cycling down the days and across the weeks.
std::uint32_t heat_colour(std::uint64_t week, std::uint64_t day, const VopTheme& theme) {
    // Week 0 gives the levels 0, 3, 1, 4, 2, 0, 3 from day 0 to day 6; since 3 and 5 share no
    // factor, five days in a row show all five levels. Week 1 starts at (7 + 1) % 5 = 3. The week
    // % 4 term changes the shift at every fourth week, so the columns do not form one unbroken
    // diagonal. The pattern repeats after 20 weeks.
    switch ((3 * day + 7 * week + week % 4) % 5) {
        case 0:
            return theme.surface_muted;
        case 1:
            return theme.accent_bg;
        case 2:
            return theme.border;
        case 3:
            return theme.accent;
        // Takes level 4, the one remainder not listed above, and gives every path a return value.
        default:
            return theme.success;
    }
}

}  // namespace

ui::Element render_treemap(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                           const core::JsonObject& scope, const core::JsonObject& ctx) {
    // This card is handed no UiCx, so kNoHost fills that place in the input; the cards below do
    // the same.
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string unit = in.text("unit").value_or("units");
    // The views point at string literals, which live as long as the program, so nothing is copied
    // until the text is built.
    struct Tile {
        std::string_view label, value;
        std::uint32_t fill;
    };
    // Only the unit and the title come from props. The four values add up to 100.0, so they also
    // read as shares when the unit is "%". Two fills follow the theme, which is why the table is
    // built on each call.
    const Tile tiles[] = {{"Inference", "42.8", theme.accent},
                          {"HOX Storage", "26.4", theme.success},
                          {"Mesh Relay", "18.2", 0x0284c7},
                          {"Indexers", "12.6", 0xd97706}};
    // The fixed height matters because each tile spreads its label and value to its top and bottom
    // edges.
    auto row = ui::div().flex_row().w_full().h(140).gap(6);
    for (const auto& tile : tiles)
        // Stretched to the row's height.
        row.child(equal_share(ui::div().flex_col().justify_between())
                      .p(10)
                      .rounded(theme.radius_sm)
                      .bg(Color::rgb(tile.fill))
                      .child(text_line(tile.label, 11.5f, 600, 0xffffff))
                      .child(text_line(std::string(tile.value) + " " + unit, 12.5f, 700, 0xffffff,
                                       theme.font_mono)));
    return card_frame(theme, 14, 10)
        .child(heading(in.text("title").value_or("Workload Allocation"), theme))
        .child(std::move(row));
}

ui::Element render_lineage_map(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                               const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    constexpr std::pair<std::string_view, std::string_view> kStages[] = {
        {"Origin", "HOX Record · Signed"},
        {"Transform", "Deterministic IR"},
        {"Attest", "DID Proof · Ed25519"},
        {"Commit", "State Root Verified"}};
    // Centring applies to the arrows, which are shorter than the boxes they stand between.
    auto row = ui::div().flex_row().w_full().items_center().gap(6);
    bool first = true;
    for (const auto& [label, detail] : kStages) {
        // The arrow goes in front of every stage but the first, so four stages get three arrows
        // and none trails at the end. It is not wrapped in equal_share, so the boxes divide the
        // width the arrows leave.
        if (!first) row.child(text_line("→", 12, 400, theme.accent));
        first = false;
        // A minimum width of 0 lets a box become narrower than its text; a flex item would
        // otherwise stop at its content's width and push the row past the card.
        row.child(equal_share(ui::div().flex_col().min_w(0).p(10).gap(3))
                      .rounded(theme.radius_sm)
                      .bg(Color::rgb(theme.surface_muted))
                      .border(1, Color::rgb(theme.border))
                      .child(text_line(label, 11.5f, 600, theme.text))
                      .child(text_line(detail, 10, 400, theme.text_muted, theme.font_mono)));
    }
    return card_frame(theme, 14, 10)
        .child(heading(
            in.text("title").value_or("Data Lineage & Provenance"),
            theme))
        .child(std::move(row));
}

ui::Element render_topology(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                            const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    // Read as JSON rather than text, because the nodes are needed as a structure.
    // render_grid_board reads a prop of the same name as plain text.
    const auto* topology = runtime::PropReader(node, store).json("topology");
    // Each step falls to null when the prop is missing or of the wrong kind, so the code below has
    // only one case to test.
    const auto* nodes_value = topology && topology->is_object() ? topology->find("nodes") : nullptr;
    const auto* nodes = nodes_value ? nodes_value->if_array() : nullptr;
    auto row = ui::div().flex_row().flex_wrap().w_full().gap(10);
    // The line of text stands for a missing or unusable list. An empty array is a list, so it
    // gives a row without cards and without this text.
    if (!nodes)
        row.child(text_line("Mesh nodes ready", 11.5f, 400, theme.text_muted));
    else
        for (std::size_t i = 0; i < std::min(nodes->size(), kMaxMeshNodes); ++i)
            row.child(mesh_node_card((*nodes)[i], theme));
    return card_frame(theme, 14, 10)
        .child(heading(
            in.text("title").value_or("Network Mesh Topology"),
            theme))
        .child(std::move(row));
}

ui::Element render_spectator_pool(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string room = in.text("roomId").value_or("room");
    // Built directly on the spread row instead of card_frame, which makes it a slim strip without
    // a title; the padding, radius and border are therefore set here.
    return spread_row(text_line("Spectators · " + room, 11.5f, 400, theme.text),
                      pill_badge("LIVE", theme.accent_bg, theme.accent))
        .w_full()
        .px(12)
        .py(8)
        .rounded(theme.radius_sm)
        .bg(Color::rgb(theme.surface_muted))
        .border(1, Color::rgb(theme.border));
}

ui::Element render_grid_board(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    // The board is always 4 rows by 5 columns. With 28 px cells and 4 px gaps it is 4 × 28 + 3 × 4
    // = 124 px high; the props change only the texts above it.
    auto board = ui::div().flex_col().w_full().gap(4);
    for (int r = 0; r < 4; ++r) {
        auto row = ui::div().flex_row().w_full().gap(4);
        // Cells whose row and column add up to an even number are muted, starting with the top
        // left one, so neighbours always differ. The cells have no content, so their height has to
        // be set.
        for (int c = 0; c < 5; ++c)
            row.child(equal_share(ui::div())
                          .h(28)
                          .rounded(4)
                          .border(1, Color::rgb(theme.border))
                          .bg(Color::rgb((r + c) % 2 == 0 ? theme.surface_muted : theme.surface)));
        board.child(std::move(row));
    }
    return card_frame(theme, 14, 8)
        .child(spread_row(
            text_line("Board · " + in.text("topology").value_or("grid"), 12.5f, 600, theme.text),
            text_line(in.text("roomId").value_or(""), 10.5f, 400, theme.text_muted,
                      theme.font_mono)))
        .child(std::move(board));
}

ui::Element render_zone_stack(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const std::string room = in.text("roomId").value_or("tabletop");
    // Has no full width and no equal shares: the four faces keep their 44 × 60 px size.
    auto row = ui::div().flex_row().gap(8);
    for (std::string_view face : {"A♠", "K♦", "Q♣", "J♥"})
        row.child(ui::div()
                      .flex_row()
                      .w(44)
                      .h(60)
                      .items_center()
                      .justify_center()
                      .rounded(6)
                      .bg(Color::rgb(theme.surface_muted))
                      .border(1, Color::rgb(theme.border))
                      .child(text_line(face, 13, 700, theme.text)));
    return card_frame(theme, 14, 8)
        .child(text_line("Zone Stack · " + room, 12, 600, theme.text_muted))
        .child(std::move(row));
}

ui::Element render_arcade_machine(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                  const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    // The fallback is chosen before the upper-casing, so it goes through the same step: without a
    // shell prop the badge reads "ARCADE · CABINET".
    const std::string shell = runtime::unicode_upper(in.text("shell").value_or("cabinet"));
    auto screen = ui::div()
                      .flex_row()
                      .h(84)
                      .items_center()
                      .justify(ui::Justify::SpaceAround)
                      .rounded(theme.radius_sm)
                      .bg(Color::rgb(0x0b0814))
                      .border(1, Color::rgb(0x4c1d95));
    // The first pair spells out its type because the bare braces after it give the compiler
    // nothing to deduce the list's element type from.
    for (const auto& [glyph, colour] : {std::pair<std::string_view, std::uint32_t>{"★", 0xfbbf24},
                                        {"◆", 0x38bdf8},
                                        {"★", 0xf472b6}})
        screen.child(text_line(glyph, 24, 400, colour));
    // The background and border colour are set after card_frame so that they replace the surface
    // look it gives; the 1 px border, radius and spacing stay.
    return card_frame(theme, 14, 10)
        .bg(Color::rgb(0x181326))
        .border_color(Color::rgb(theme.accent))
        .child(spread_row(
            pill_badge("ARCADE · " + shell, theme.accent, theme.on_accent),
            text_line(in.text("roomId").value_or(""), 10.5f, 400, 0xc4b5fd, theme.font_mono)))
        .child(std::move(screen));
}

ui::Element render_dual_timeline(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                                 const core::JsonObject& scope, const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    // Limiting the start to 16 and the size to 1 to 16 before they are added keeps the sum small,
    // so even a huge prop cannot overflow it. A size of 0 becomes 1.
    const std::uint64_t start =
        std::min(runtime::PropReader(node, store).index("windowStart").value_or(6), kTimelineSlots);
    const std::uint64_t size = std::clamp<std::uint64_t>(
        runtime::PropReader(node, store).index("windowSize").value_or(4), 1, kTimelineSlots);
    // One past the last lit slot. The defaults give 6 to 10 and light slots 6, 7, 8 and 9. Start
    // 14 with size 5 would reach 19 and is cut to 16, lighting 14 and 15. Start 16 lights none.
    const std::uint64_t end = std::min(start + size, kTimelineSlots);
    // Aligning to the end stands the bars on a common base line. The 72 px height less 8 px of
    // padding at top and bottom leaves 56 px.
    auto strip = ui::div()
                     .flex_row()
                     .w_full()
                     .h(72)
                     .items(ui::Align::End)
                     .gap(4)
                     .p(8)
                     .rounded(theme.radius_sm)
                     .bg(Color::rgb(theme.surface_muted));
    // Heights cycle through 23, 34, 45 and 56 px, so the tallest bar just fills the room inside
    // the strip. They carry no data; only the colour shows the window.
    for (std::uint64_t i = 0; i < kTimelineSlots; ++i)
        strip.child(equal_share(ui::div())
                        .h(23.0f + 11.0f * static_cast<float>(i % 4))
                        .rounded(2)
                        .bg(Color::rgb(i >= start && i < end ? theme.accent : theme.border)));
    // Prints the limited values rather than the raw props, so the label agrees with the lit bars.
    // The second number is the exclusive end.
    const std::string label = "window [" + std::to_string(start) + ".." + std::to_string(end) + "]";
    return card_frame(theme, 14, 8)
        .child(spread_row(
            heading(in.text("title").value_or("Dual-Scale Timeline"),
                    theme),
            text_line(label, 10.5f, 400, theme.text_muted, theme.font_mono)))
        .child(std::move(strip));
}

ui::Element render_calendar_heatmap(const VopJsonNode& node, runtime::PageView store,
                                    VopTheme theme, const core::JsonObject& scope,
                                    const core::JsonObject& ctx) {
    const renderer::RenderInput in{node, store, theme, scope, ctx, renderer::kNoHost};
    const auto weeks_prop = runtime::PropReader(node, store).index("weeks");
    // Without a usable prop the card shows 20 weeks; a given number is held between 8 and 28, so 3
    // becomes 8 and 52 becomes 28.
    const std::uint64_t weeks = weeks_prop ? std::clamp<std::uint64_t>(*weeks_prop, 8, 28) : 20;
    // Cells and columns refuse to shrink, so 20 weeks need 20 × 11 + 19 × 3 = 277 px and 28 weeks
    // need 389. On a narrower card the columns that do not fit are cut off instead of distorting
    // the cells.
    auto grid = ui::div().flex_row().w_full().gap(3).overflow_hidden();
    for (std::uint64_t w = 0; w < weeks; ++w) {
        auto column = ui::div().flex_col().gap(3).shrink(0);
        // One column per week with seven cells from top to bottom, which makes the grid 7 × 11 + 6
        // × 3 = 95 px high.
        for (std::uint64_t d = 0; d < 7; ++d)
            column.child(
                ui::div().size(11).shrink(0).rounded(2).bg(Color::rgb(heat_colour(w, d, theme))));
        grid.child(std::move(column));
    }
    // Uses the limited week count, so the label matches the columns drawn; the default reads "20w
    // · events". The valueLabel prop changes this text only, not the cells.
    const std::string label =
        std::to_string(weeks) + "w · " + in.text("valueLabel").value_or("events");
    return card_frame(theme, 14, 10)
        .child(spread_row(heading(in.text("title").value_or("Activity Heatmap"), theme),
                          text_line(label, 10.5f, 400, theme.text_muted)))
        .child(std::move(grid));
}

}  // namespace gallery_primitives
