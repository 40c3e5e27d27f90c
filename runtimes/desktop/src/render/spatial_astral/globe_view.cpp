/*
 * Turns one node into a globe card and wires its clicks and drags to the host. render_globe_view
 * reads the node's props, lets a view state stored under the node's id replace the starting view,
 * fetches the SVG text through a memo and rasterises it into the viewport. Nothing here changes
 * the view directly: the tabs, shell buttons and mouse press only call host methods, and a later
 * render reads the stored state again. The memo is keyed by globe_svg_key, so that key and the
 * picture's inputs must change together.
 */
#include "render/spatial_astral/globe_view.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/decimal_text.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/renderer/ui_text.hpp"
#include "runtime/gesture_states.hpp"
#include "runtime/page_view.hpp"
#include "runtime/store_gesture_views.hpp"
#include "runtime/store_page_session.hpp"
#include "runtime/unicode_text.hpp"
#include "render/spatial_astral/globe_svg.hpp"
#include "render/spatial_astral/spatial_props.hpp"
#include "render/spatial_astral/svg_text_memo.hpp"
#include "runtime/prop_reader.hpp"
#include "ui/surface/surface.hpp"
#include "ui/svg/svg_raster.hpp"

namespace spatial_astral {
namespace {

using ui::Color;

// View centre in degrees for a node without coordinates of its own; centre_text prints it as
// 22.0°N, 18.0°E.
constexpr double kDefaultLat = 22, kDefaultLon = 18;

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has. std::tolower needs a value in the unsigned char range, so the casts keep bytes of non-ASCII
// text from reaching it as negative numbers.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The node's settings once defaults and aliases are resolved. lat, lon and start_flat describe
// only the starting view: when the store holds a state for the node, render_globe_view draws from
// that state, while the other fields apply on each render.
struct GlobeInputs {
    double lat = kDefaultLat, lon = kDefaultLon;
    bool start_flat = false;
    std::string title;
    bool orbital = false;
    bool day_night = true;
    bool hide_header = false;
    double height = 360;
};

GlobeInputs read_inputs(const VopJsonNode& node, runtime::PageView store,
                        const core::JsonObject& scope, const core::JsonObject& ctx) {
    const auto input = renderer::RenderInput::reading(node, store, scope, ctx);
    GlobeInputs in;
    in.title =
        renderer::ui_text("Orbital Telemetry & Global Trajectories", store.page_session().locale());
    in.lat = input.number("lat").value_or(kDefaultLat);
    // lng wins over lon when both are given. Each coordinate falls back separately, so a node with
    // only lat 40 starts at 40, 18.
    in.lon = input.number("lng").or_else([&] { return input.number("lon"); }).value_or(kDefaultLon);
    if (auto mode = input.text("viewMode")) in.start_flat = equals_ignoring_case(*mode, "2d");
    // label wins over title, and either one replaces the translated default set above.
    if (auto title = input.text("label").or_else([&] { return input.text("title"); }))
        in.title = *title;
    // The first match switches the orbit shells on: engine "orbital", then constellation
    // "starlink", both in any letter case. An engine with another value does not end the search,
    // which goes on to the constellation and then to the three props.
    if (auto engine = input.text("engine"); engine && equals_ignoring_case(*engine, "orbital")) {
        in.orbital = true;
    } else if (auto c = input.text("constellation"); c && equals_ignoring_case(*c, "starlink")) {
        in.orbital = true;
    } else {
        // Only the presence of one of these props counts; its content is not looked at here.
        in.orbital = runtime::PropReader(node, store).json("shells") ||
                     runtime::PropReader(node, store).json("satellites") ||
                     runtime::PropReader(node, store).json("orbits");
    }
    // terminator hides dayNight as soon as it is present. With terminator set to a string and
    // dayNight to false, the string is chosen, fails the bool test below, and day_night keeps its
    // default of true.
    const auto* day = runtime::PropReader(node, store).json("terminator")
                          ? runtime::PropReader(node, store).json("terminator")
                          : runtime::PropReader(node, store).json("dayNight");
    if (day && day->is_bool()) in.day_night = day->as_bool();
    if (const auto* hide = runtime::PropReader(node, store).json("hideHeader");
        hide && hide->is_bool())
        in.hide_header = hide->as_bool();
    in.height = globe_height(input.px("height"));
    return in;
}

// One preset of the shell bar. key is compared with the view's shell, ends the button's element id
// and goes to the host on a click; label is English text that is looked up through ui_text at
// render time.
struct ShellButton {
    const char* key;
    const char* label;
};
// The key "all" has to match the shell in render_globe_view's starting state, or no button would
// be highlighted before the first choice.
constexpr ShellButton kShellButtons[] = {{"all", "All Shells (4)"},
                                         {"leo", "53° LEO Core"},
                                         {"polar", "97.6° Polar SSO"},
                                         {"iss", "51.6° ISS"},
                                         {"meo", "55° MEO Relay"}};

template <class F>
ui::MouseHandler host_call(const renderer::UiCx& cx, F f) {
    // The handler runs after the render call has returned, so it owns copies of cx and the action
    // instead of references. Stopping propagation keeps the click from also reaching the elements
    // around the button.
    return [cx, f = std::move(f)](const ui::MouseEvent&, ui::EventContext& ev) {
        ev.stop_propagation();
        cx.with_host(f);
    };
}

// One half of the mode switch. The inactive tab gets a fully transparent background, so the dark
// pill behind both tabs shows through and only the active one stands out.
ui::Element tab(std::string id, std::string_view text, bool active, ui::MouseHandler click) {
    return ui::div()
        .with_id(std::move(id))
        .cursor_pointer()
        .py(3)
        .px(9)
        .rounded(999)
        .text_size(10.5f)
        .font_weight(600)
        .bg(active ? Color::rgb(0x0284c7) : Color::rgba(0))
        .text_color(Color::rgb(active ? 0xffffff : 0x94a3b8))
        .on_click(std::move(click))
        .child(ui::text(text));
}

}  // namespace

std::string globe_svg_key(const GlobeSvgInput& in, const std::vector<FlightSpec>& flights,
                          const std::vector<GlobeMarker>& markers) {
    // The values go in in a fixed order, and each list's length goes in before its entries, so a
    // flight's fields cannot pass for a marker's. A new field that affects build_globe_svg has to
    // be added here too, or the memo would hand back a picture drawn for the old value.
    SvgInputKey key;
    key.add_flag(in.flat).add_flag(in.day_night).add_flag(in.shells).add(in.shell);
    key.add(in.height).add(in.latitude).add(in.longitude).add(double(flights.size()));
    for (const auto& f : flights) {
        key.add(f.callsign).add(f.from_code).add(f.to_code).add(f.colour).add(f.altitude);
        key.add(f.from_latitude).add(f.from_longitude).add(f.to_latitude).add(f.to_longitude);
        key.add(f.progress);
    }
    key.add(double(markers.size()));
    for (const auto& m : markers) key.add(m.label).add(m.latitude).add(m.longitude).add(m.colour);
    return key.take();
}

std::string centre_text(double lat, double lon, std::string_view locale) {
    using renderer::ui_text;
    // The hemisphere letter carries the sign and the number is printed absolute: -33.86 and 151.21
    // give 33.9°S, 151.2°E. Zero counts as north and east.
    return std::string(ui_text("Center", locale)) + " " + fixed(std::abs(lat), 1) +
           (lat < 0 ? "°S, " : "°N, ") + fixed(std::abs(lon), 1) + (lon < 0 ? "°W" : "°E") +
           " · " + std::string(ui_text("Drag to rotate", locale));
}

double globe_height(std::optional<double> px) {
    // A height of 600 becomes 520 and one of 100 becomes 240.
    return px ? std::clamp(*px, 240.0, 520.0) : 360.0;
}

ui::Element render_globe_view(const VopJsonNode& node, runtime::PageView store, VopTheme theme,
                              const core::JsonObject& scope, const core::JsonObject& ctx,
                              const renderer::UiCx& cx) {
    const GlobeInputs in = read_inputs(node, store, scope, ctx);
    // Longitude comes before latitude in GlobeViewState, unlike in GlobeSvgInput and the host
    // calls below; swapping them would still compile. Mode 1 is the flat map and 0 the globe.
    GlobeViewState view{"all", in.lon, in.lat, static_cast<std::uint8_t>(in.start_flat ? 1 : 0)};
    // A stored state replaces the whole starting view, shell and mode included, so changed lat,
    // lng or viewMode props do not move a view that has one. A null entry counts as no state.
    if (auto it = store.gesture_views().globe_views().find(node.id);
        it != store.gesture_views().globe_views().end() && it->second)
        view = *it->second;
    const bool flat = view.mode == 1;

    const runtime::PropReader read(node, store, scope, ctx);
    const auto flights = parse_flights_and_arcs(read);
    const auto markers = parse_globe_markers(read);
    // The shell field is a string_view into view, so view has to stay alive and unchanged while
    // svg_in is in use.
    const GlobeSvgInput svg_in{flat,        in.day_night,  in.orbital,    view.shell,
                               in.height, view.latitude, view.longitude};
    // Key and builder get the same three inputs. The centre is part of the key, so a drag that
    // moves it needs a new text, whereas a render with nothing changed can reuse the stored one.
    const auto svg = globe_svg_memo().get(globe_svg_key(svg_in, flights, markers), [&] {
        return build_globe_svg(svg_in, flights, markers);
    });

    const std::string& id = node.id;
    auto root = ui::div()
                    .flex_col()
                    .w_full()
                    .rounded(theme.radius_md)
                    .bg(Color::rgb(0x040914))
                    .border(1, Color::rgb(0x1e293b))
                    .overflow_hidden();
    if (!in.hide_header) {
        // The tab handlers pass the node's own starting centre, not the one currently in view; the
        // shell buttons below do the same.
        const double lat = in.lat, lon = in.lon;
        auto modes =
            ui::div()
                .flex_row()
                .items_center()
                .gap(2)
                .p(2)
                .rounded(999)
                .bg(Color::rgb(0x0f172a))
                .border(1, Color::rgb(0x1e293b))
                .child(tab("globe-3d-" + id,
                           renderer::ui_text("3D Globe", store.page_session().locale()), !flat,
                           host_call(cx,
                                     [id, lat, lon](renderer::AppWidgetHost& h) {
                                         h.vop_set_globe_mode(id, 0, lat, lon);
                                     })))
                .child(tab("globe-2d-" + id,
                           renderer::ui_text("2D Day/Night", store.page_session().locale()), flat,
                           host_call(cx, [id, lat, lon](renderer::AppWidgetHost& h) {
                               h.vop_set_globe_mode(id, 1, lat, lon);
                           })));
        root.child(
            ui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .gap(8)
                .py(9)
                .px(14)
                .bg(Color::rgb(0x071022))
                .border(1, Color::rgb(0x1e293b))
                .border_widths({0, 0, 1, 0})
                .child(ui::div()
                           .flex_row()
                           .items_center()
                           .gap(8)
                           .child(ui::div().w(8).h(8).rounded(999).bg(Color::rgb(0x38bdf8)))
                           .child(ui::text(in.title).text_size(12.5f).font_weight(600).text_color(
                               Color::rgb(0xf8fafc))))
                .child(std::move(modes)));
    }
    if (in.orbital) {
        auto bar = ui::div()
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .gap(6)
                       .py(7)
                       .px(14)
                       .bg(Color::rgb(0x081226))
                       .border(1, Color::rgb(0x1e293b))
                       .border_widths({0, 0, 1, 0});
        for (const auto& b : kShellButtons) {
            const bool active = view.shell == b.key;
            const std::string key = b.key;
            // The mode drawn in this render travels with the shell choice, so the host call names
            // a full view: shell, mode and centre.
            const std::uint8_t mode = view.mode;
            const double lat = in.lat, lon = in.lon;
            bar.child(
                ui::div()
                    .with_id("globe-sh-" + id + "-" + key)
                    .cursor_pointer()
                    .py(2.5f)
                    .px(8)
                    .rounded(999)
                    .border(1, Color::rgb(active ? 0x38bdf8 : 0x1e293b))
                    .bg(Color::rgb(active ? 0x0ea5e9 : 0x0f172a))
                    .text_color(Color::rgb(active ? 0x04101f : 0x94a3b8))
                    .font_family(theme.font_mono)
                    .text_size(10)
                    .on_click(host_call(cx,
                                        [id, key, mode, lat, lon](renderer::AppWidgetHost& h) {
                                            h.vop_set_globe_shell(id, key, mode, lat, lon);
                                        }))
                    .child(ui::text(renderer::ui_text(b.label, store.page_session().locale()))));
        }
        root.child(std::move(bar));
    }

    auto viewport =
        ui::div()
            .with_id("globe-vp-" + id)
            .cursor(ui::Cursor::Grab)
            .w_full()
            .h(static_cast<float>(in.height))
            .shrink(0)
            .bg(Color::rgb(0x040914))
            .on_mouse_down(
                ui::MouseButton::Left,
                [cx, drag = GlobeDrag{id, view.longitude, view.latitude, 0, 0, view.mode}](
                    const ui::MouseEvent& e, ui::EventContext& ev) {
                    ev.stop_propagation();
                    // Each press copies the captured drag, which holds the centre and mode drawn
                    // in this render, and fills in its own start point. The captured one keeps its
                    // zeros, so a second press starts afresh.
                    auto d = std::make_shared<GlobeDrag>(drag);
                    d->start_x = e.position.x;
                    d->start_y = e.position.y;
                    // The callback refers to the local d, so with_host has to run it before this
                    // handler returns; d is moved out and not used afterwards.
                    cx.with_host(
                        [&](renderer::GestureHost& h) { h.vop_begin_globe_drag(std::move(d)); });
                });
    // Without a raster the viewport stays a dark box of the same height that still takes the mouse
    // press.
    if (auto raster = ui::render_svg_trusted(*svg))
        viewport.child(ui::img(raster->image, ui::ImageFit::Contain).size_full());
    root.child(std::move(viewport));

    auto footer = ui::div()
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .justify_between()
                      .gap(8)
                      .py(8)
                      .px(14)
                      .bg(Color::rgb(0x071022))
                      .border(1, Color::rgb(0x1e293b))
                      .border_widths({1, 0, 0, 0})
                      .child(ui::text(centre_text(view.latitude, view.longitude,
                                                  store.page_session().locale()))
                                 .font_family(theme.font_mono)
                                 .text_size(10.5f)
                                 .text_color(Color::rgb(0x94a3b8)));
    if (!flights.empty()) {
        auto chips = ui::div().flex_row().flex_wrap().items_center().gap(8);
        // At most four flights get a chip, while the picture above was given the full list.
        for (std::size_t i = 0; i < std::min<std::size_t>(flights.size(), 4); ++i) {
            const auto& f = flights[i];
            chips.child(ui::div()
                            .py(2)
                            .px(7)
                            .rounded(4)
                            .bg(Color::rgb(0x0f172a))
                            .border(1, Color::rgb(0x1e293b))
                            .font_family(theme.font_mono)
                            .text_size(10)
                            .text_color(Color::rgb(0x38bdf8))
                            .child(ui::text("✈ " + f.callsign + " " + f.from_code + "→" +
                                            f.to_code + " (" + f.altitude + ")")));
        }
        footer.child(std::move(chips));
    }
    root.child(std::move(footer));
    return root;
}

}  // namespace spatial_astral
