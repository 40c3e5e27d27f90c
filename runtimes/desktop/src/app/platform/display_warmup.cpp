#include "app/platform/display_warmup.hpp"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>

#include "ui/svg/svg_raster.hpp"
#include "ui/text/font_matches.hpp"
#include "ui/text/text.hpp"
#include "vop/private_file.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace app {

namespace {

#if defined(__linux__)
namespace fs = std::filesystem;

// Mesa's GLX library, and beside it the directory of its drivers. Every driver name there is one
// file, so the software driver's name loads whichever driver the display picks.
constexpr const char* kGlxVendorLibrary = "libGLX_mesa.so.0";
constexpr const char* kDriver = "dri/swrast_dri.so";

void load_gl_driver() {
    // A driver path of the user's own is Mesa's to follow.
    if (const char* own = std::getenv("LIBGL_DRIVERS_PATH"); own != nullptr && *own != '\0') return;
    // Both stay loaded for the process's life: the application's GL context uses these copies.
    void* vendor = ::dlopen(kGlxVendorLibrary, RTLD_LAZY);
    link_map* map = nullptr;
    if (vendor == nullptr || ::dlinfo(vendor, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
    const fs::path driver = fs::path(map->l_name).parent_path() / kDriver;
    std::error_code ec;
    if (fs::is_regular_file(driver, ec)) ::dlopen(driver.c_str(), RTLD_LAZY);
}
#else
// Elsewhere the system's own GL stack is not Mesa's and loads with the window system.
void load_gl_driver() {}
#endif

}  // namespace

void load_display_libraries(bool gl_driver) {
    FcInit();
    if (gl_driver) load_gl_driver();
}

void warm_display_libraries(bool gl_driver) {
    try {
        std::thread([gl_driver] {
            load_display_libraries(false);
            // The font database's list of every font, for the application object's first fonts.
            ui::list_fonts_ahead();
            if (gl_driver) load_display_libraries(true);
        }).detach();
    } catch (const std::system_error&) {
    }
}

std::jthread fill_font_database_ahead() {
    if (QGuiApplication::instance() == nullptr) return {};
    try {
        // Qt keeps the font database for every thread at once, behind a lock of its own: the main
        // thread's first fonts find it filled, or wait for the filling already under way instead
        // of starting it again. Nothing more is made here: font engines are kept per thread, so
        // one made here served only this thread, and Qt makes each under that same lock, which
        // held the main thread's first page for as long as this thread made them.
        return std::jthread([] { QFontDatabase::families(); });
    } catch (const std::system_error&) {
        return {};
    }
}

#if defined(__linux__)
void warm_x_display(_XDisplay* display) {
    if (display == nullptr) return;
    // Looked up only in copies already loaded: loading either here would add its cost to a start
    // that never needed it.
    if (void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        using InternAtom = unsigned long (*)(_XDisplay*, const char*, int);
        // Xlib encodes a title it cannot write as Latin-1 as compound text, and interns that
        // atom's name the first time.
        if (auto intern = reinterpret_cast<InternAtom>(::dlsym(x11, "XInternAtom")))
            (void)intern(display, "COMPOUND_TEXT", 0);
        ::dlclose(x11);
    }
    if (void* cursors = ::dlopen("libXcursor.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        using DefaultSize = int (*)(_XDisplay*);
        if (auto size = reinterpret_cast<DefaultSize>(::dlsym(cursors, "XcursorGetDefaultSize")))
            (void)size(display);
        ::dlclose(cursors);
    }
}

std::jthread warm_x_display_ahead() {
    auto* x11 = qGuiApp != nullptr
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    _XDisplay* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) return {};
    try {
        // Qt opens its Xlib display for threads, so this thread's requests and the main thread's
        // take turns.
        return std::jthread([display] { warm_x_display(display); });
    } catch (const std::system_error&) {
        return {};
    }
}
#else
void warm_x_display(_XDisplay*) {}
std::jthread warm_x_display_ahead() {
    return {};
}
#endif

std::jthread connect_session_bus_ahead() {
    if (QGuiApplication::instance() == nullptr) return {};
    try {
        return std::jthread([] { (void)QDBusConnection::sessionBus().isConnected(); });
    } catch (const std::system_error&) {
        return {};
    }
}

namespace {

std::string faces_text(const std::vector<ui::FaceFile>& faces) {
    std::string out;
    for (const ui::FaceFile& face : faces) {
        // A path the line format cannot carry is left out: its face is only opened later.
        if (face.file.empty() || face.file.find('\n') != std::string::npos) continue;
        out += std::to_string(face.index);
        out += '\t';
        out += face.file;
        out += '\n';
    }
    return out;
}

std::string read_small_file(const std::filesystem::path& path, std::size_t bound) {
    // Sized by the file, not the bound: a bound's room, zeroed, can cost more than the list saves.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return {};
    std::ifstream file(path, std::ios::binary);
    std::string bytes(std::min<std::size_t>(size, bound), '\0');
    file.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(file.gcount()));
    return bytes;
}

// A start's first page reads a few faces; a longer list is damaged past this.
constexpr std::size_t kFirstFacesBytes = 64 * 1024;

// The lists are written only when they changed, so a start like the last writes nothing.
void write_list_if_changed(const std::filesystem::path& list, const std::string& out,
                           std::string_view as_read) {
    if (out == as_read) return;
    std::error_code ec;
    std::filesystem::create_directories(list.parent_path(), ec);
    (void)vop::write_private_file_atomically(list, out, vop::Durability::left_to_system);
}

// A text of any bytes as its length, a newline, the text and a newline.
void append_sized(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += '\n';
    out += text;
    out += '\n';
}

// The next text `append_sized` wrote at the start of `rest`, which moves past it; none where the
// list is damaged or ends.
std::optional<std::string_view> take_sized(std::string_view& rest) {
    const std::size_t line = rest.find('\n');
    if (line == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + line, size);
    if (error != std::errc() || end != rest.data() + line) return std::nullopt;
    if (rest.size() - line - 1 <= size || rest[line + 1 + size] != '\n') return std::nullopt;
    const std::string_view text = rest.substr(line + 1, size);
    rest.remove_prefix(line + size + 2);
    return text;
}

}  // namespace

void keep_first_faces(const std::filesystem::path& list) {
    write_list_if_changed(list, faces_text(ui::faces_opened_here()),
                          read_small_file(list, kFirstFacesBytes + 1));
}

std::jthread open_first_faces_ahead(std::filesystem::path list) {
    return ui::open_faces_ahead([list = std::move(list)] {
        std::vector<ui::FaceFile> faces;
        const std::string bytes = read_small_file(list, kFirstFacesBytes);
        std::string_view rest = bytes;
        while (true) {
            const std::size_t line = rest.find('\n');
            if (line == std::string_view::npos) break;
            const std::string_view row = rest.substr(0, line);
            rest.remove_prefix(line + 1);
            const std::size_t tab = row.find('\t');
            int index = 0;
            if (tab == std::string_view::npos || tab + 1 == row.size()) break;
            const auto [end, error] = std::from_chars(row.data(), row.data() + tab, index);
            if (error != std::errc() || end != row.data() + tab || index < 0) break;
            faces.push_back({std::string(row.substr(tab + 1)), index});
        }
        return faces;
    });
}

void keep_first_font_matches(const std::filesystem::path& list) {
    std::string out;
    for (const ui::FontMatchAsked& asked : ui::font_matches_asked_here()) {
        const std::size_t entry = asked.kind.size() + asked.pattern.size() + 24;
        if (out.size() + entry > kFirstFontMatchesBytes) break;
        out += asked.kind;
        out += '\n';
        append_sized(out, asked.pattern);
    }
    write_list_if_changed(list, out, read_small_file(list, kFirstFontMatchesBytes + 1));
}

std::jthread match_first_fonts_ahead(std::filesystem::path list) {
    std::vector<ui::FontMatchAsked> asked;
    const std::string bytes = read_small_file(list, kFirstFontMatchesBytes);
    std::string_view rest = bytes;
    while (true) {
        const std::size_t kind_end = rest.find('\n');
        if (kind_end == std::string_view::npos) break;
        const std::string_view kind = rest.substr(0, kind_end);
        if (kind != "match" && kind != "sort" && kind != "subst") break;
        rest.remove_prefix(kind_end + 1);
        const auto pattern = take_sized(rest);
        if (!pattern) break;
        asked.push_back({std::string(kind), std::string(*pattern)});
    }
    if (asked.empty()) return {};
    return ui::match_fonts_ahead(std::move(asked));
}

void keep_first_editors(const std::filesystem::path& list) {
    std::string out;
    for (const ui::EditorPicture& picture : ui::editor_pictures().kept()) {
        const std::string_view pixels(reinterpret_cast<const char*>(picture.pixels.data()),
                                      picture.pixels.size() * sizeof(std::uint32_t));
        if (out.size() + picture.look.size() + pixels.size() + 96 > kFirstEditorsBytes) break;
        append_sized(out, picture.look);
        append_sized(out, std::to_string(picture.under));
        append_sized(out, std::to_string(picture.width) + "x" + std::to_string(picture.height));
        append_sized(out, pixels);
    }
    write_list_if_changed(list, out, read_small_file(list, kFirstEditorsBytes + 1));
}

std::vector<ui::EditorPicture> read_first_editors(const std::filesystem::path& list) {
    std::vector<ui::EditorPicture> pictures;
    const std::string bytes = read_small_file(list, kFirstEditorsBytes);
    std::string_view rest = bytes;
    auto number = [](std::string_view text, auto& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    while (true) {
        const auto look = take_sized(rest);
        const auto under = look ? take_sized(rest) : std::nullopt;
        const auto size = under ? take_sized(rest) : std::nullopt;
        const auto pixels = size ? take_sized(rest) : std::nullopt;
        if (!pixels) break;
        ui::EditorPicture picture{std::string(*look), 0, {}, 0, 0};
        const std::size_t x = size->find('x');
        if (!number(*under, picture.under) || x == std::string_view::npos ||
            !number(size->substr(0, x), picture.width) ||
            !number(size->substr(x + 1), picture.height) || picture.width <= 0 ||
            picture.height <= 0 ||
            pixels->size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
            break;
        picture.pixels.resize(pixels->size() / 4);
        std::memcpy(picture.pixels.data(), pixels->data(), pixels->size());
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

void keep_first_pictures(const std::filesystem::path& list, std::string_view as_read) {
    std::string out;
    for (const std::string& text : ui::svg_data_cache().drawn_texts(kFirstPicturesBytes))
        append_sized(out, text);
    write_list_if_changed(list, out, as_read);
}

std::string_view FirstPicturesAhead::as_read() const {
    return read.valid() ? std::string_view(read.get()) : std::string_view();
}

FirstPicturesAhead draw_first_pictures_ahead(std::filesystem::path list) {
    if (QGuiApplication::instance() == nullptr) return {};
    std::promise<std::string> reading;
    FirstPicturesAhead out{reading.get_future().share(), {}};
    try {
        out.drawing = std::jthread([list = std::move(list), reading = std::move(reading),
                                    read = out.read]() mutable {
            std::string bytes;
            {
                // The texts' bound and their lengths' lines: a longer list is damaged past it.
                std::ifstream file(list, std::ios::binary);
                bytes.resize(2 * kFirstPicturesBytes);
                file.read(bytes.data(), std::streamsize(bytes.size()));
                bytes.resize(std::size_t(file.gcount()));
                // Kept for the whole session (the list written at the first frame is compared
                // with it): the room read into, twice the bound, goes.
                bytes.shrink_to_fit();
            }
            reading.set_value(std::move(bytes));
            std::string_view rest = read.get();
            std::size_t total = 0;
            while (const auto text = take_sized(rest)) {
                // Within the bound the list was written to.
                if (text->size() > kFirstPicturesBytes - total) break;
                (void)ui::render_svg_raw(*text);
                total += text->size();
            }
        });
    } catch (const std::system_error&) {
        return {};
    }
    return out;
}

}  // namespace app
