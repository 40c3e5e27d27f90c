#pragma once

// The application's icons: the tile the window, the task switcher and the desktop entry show, and
// its symbolic glyph for the tray. The installed theme's copies win (a theme may restyle them);
// the program carries its own SVGs so an uninstalled build shows the same pictures.

#include <QIcon>
#include <QImage>
#include <string_view>

namespace app {

inline constexpr const char* kAppIconName = "kel-desktop";
inline constexpr const char* kTrayIconName = "kel-desktop-symbolic";

// The SVG sources, embedded at build time from resources/linux.
extern const std::string_view kAppIconSvg;
extern const std::string_view kTrayIconSvg;

// `svg` drawn into a transparent square of `pixels`, tagged with `device_ratio` so a HiDPI
// screen shows it at pixels / device_ratio logical size; a null image when it does not parse.
QImage draw_icon(std::string_view svg, int pixels, double device_ratio = 1.0);

// The theme's icon of that name, else `svg` drawn at each size and ratio when first asked for.
QIcon themed_icon(const char* name, std::string_view svg);

inline QIcon app_icon() { return themed_icon(kAppIconName, kAppIconSvg); }
inline QIcon tray_icon() { return themed_icon(kTrayIconName, kTrayIconSvg); }

}  // namespace app
