#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "app/main/desktop_process.hpp"
#include "support/daemon_owner.hpp"
#include "support/dev_daemon.hpp"
#include "support/private_x_server.hpp"
#include "support/foreign_listener.hpp"
#include "support/process_maps.hpp"
#include "support/test_paths.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "voice/voice_settings.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "runtime/store.hpp"
#include "runtime/store_fixture.hpp"
#include "render/voice_ui/voice_field_shell.hpp"

namespace {

using namespace desktop_process;

// The main window once its app has loaded: its start page and the app, as the window manager shows them.
constexpr const char* kMainWindowTitle = "Home \u2014 My Kel Computer";

// The libraries the program loads only when a page needs them: the web engine's, the microphone's
// sound stack, the flowchart layout, the HEIF photo decoder, the SVG renderer for pictures
// beyond icons (with its graphics and text stack), QR codes, markdown's named character
// references and the resampling of recordings.
constexpr std::array kLoadedOnDemand = {
    "kel-desktop-web.so", "libQt6WebEngineCore.so", "libQt6Quick.so", "libQt6Qml.so",
    "kel-desktop-mic.so", "libQt6Multimedia.so", "libpulse.so", "libsndfile.so",
    "libgvc.so", "libcgraph.so", "libheif.so", "librsvg-2.so", "libcairo.so", "libpango-1.0.so",
    "libqrencode.so", "libmd4c-html.so", "libsoxr.so"};

// Which of those the process has mapped, by file name, sorted, one a line.
std::string on_demand_libraries_mapped(pid_t pid) {
    std::set<std::string> found;
    for (const auto& name : test_support::mapped_files(pid)) {
        for (const char* lib : kLoadedOnDemand) {
            if (name.starts_with(lib)) found.insert(lib);
        }
    }
    std::string text;
    for (const auto& name : found) text += name + "\n";
    return text;
}


std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

using test_support::PrivateXServer;

// The tray host trayer on a display, for the life of the object.
class TrayHost {
public:
    explicit TrayHost(const std::string& display) {
        const std::string env_display = "DISPLAY=" + display;
        std::vector<std::string> env_text{env_display};
        for (char** e = environ; *e != nullptr; ++e) {
            if (!std::string_view(*e).starts_with("DISPLAY=")) env_text.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{"trayer",      "--edge",  "top",      "--align", "right",
                                      "--widthtype", "request", "--height", "24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&pid_, "trayer", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TrayHost() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// Whether a program on the display owns screen 0's tray selection, as a tray host does once it
// takes icons.
bool tray_selection_owned(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool owned = false;
    if (xcb_connection_has_error(connection) == 0) {
        constexpr std::string_view name = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return owned;
}

std::string tool_log(const fs::path& home) {
    return read_file(home / "tool.log");
}

// The shared daemon a test started through the program, stopped with the program's own tool.
struct SharedDaemonCleanup {
    fs::path home;
    ~SharedDaemonCleanup() {
        run_capture("HOME=" + home.string() + " " + std::string(KEL_DAEMON_BINARY) +
                    " service stop --json >/dev/null 2>&1");
    }
};

struct Box {
    std::string id;
    int x, y, width, height;
};

void collect_boxes(const QJsonObject& node, std::vector<Box>& out) {
    const auto id = node["id"].toString().toStdString();
    if (!id.empty()) {
        out.push_back({id, static_cast<int>(node["x"].toDouble()),
                       static_cast<int>(node["y"].toDouble()),
                       static_cast<int>(node["width"].toDouble()),
                       static_cast<int>(node["height"].toDouble())});
    }
    for (const auto child : node["children"].toArray()) collect_boxes(child.toObject(), out);
}

bool close_colour(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// Waits until the window shows the expected picture at the centre of every box (the page is
// compiled after the window opens), keeps the last screenshot under `shot_name`, and returns the
// ids of the boxes that still differ (empty once painted).
std::string wait_for_picture(const std::string& window, const std::vector<Box>& boxes,
                             const QImage& expected, const std::string& shot_name) {
    QImage shot;
    std::string mismatch;
    wait_until(
        [&] {
            shot = QGuiApplication::primaryScreen()
                       ->grabWindow(static_cast<WId>(std::stoull(window)))
                       .toImage();
            mismatch.clear();
            for (const auto& b : boxes) {
                const QPoint at(b.x + b.width / 2, b.y + b.height / 2);
                // Laid out below the window's bottom edge (scrolled out of view): nothing to see.
                if (!expected.rect().contains(at)) continue;
                if (!close_colour(shot.pixelColor(at), expected.pixelColor(at))) {
                    mismatch += b.id + " ";
                }
            }
            return mismatch.empty();
        },
        60s);
    shot.save(QString::fromStdString(shot_name));
    return mismatch;
}

// How kel-render draws a page the program shows signed in as the daemon's owner, whom the daemon
// names after the account unless its script names one: `name_the_owner` writes that script.
const std::string kSignedInOwner = std::string(" --signed-in '") + test_support::kDaemonOwner + "'";
void name_the_owner(const fs::path& home) { test_support::name_the_daemon_owner(home); }

// The main window shows the default app's Home page signed in as the daemon's owner, as the
// offscreen renderer lays it out and paints it; the last screenshot is kept under `shot_name`.
void expect_main_page(const std::string& window, const fs::path& home,
                      const std::string& shot_name) {
    const fs::path expected_png = home / "expected.png";
    const std::string tree_text =
        run_capture(std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT +
                    "/tinkets/my-kel-computer/.vop --size 1440x900" + kSignedInOwner + " --out " +
                    expected_png.string() + " 2>/dev/null");
    const auto tree = QJsonDocument::fromJson(QByteArray::fromStdString(tree_text));
    ASSERT_TRUE(tree.isObject()) << tree_text;
    std::vector<Box> boxes;
    collect_boxes(tree.object(), boxes);
    ASSERT_FALSE(boxes.empty());
    const QImage expected(QString::fromStdString(expected_png.string()));
    ASSERT_FALSE(expected.isNull());

    // The page is compiled after the window opens; its start page is painted when every sampled
    // point matches.
    const std::string mismatch = wait_for_picture(window, boxes, expected, shot_name);
    EXPECT_TRUE(mismatch.empty()) << "differs at the centre of: " << mismatch;
}

TEST(Startup, RefusedSettingsExitTwoBeforeAnyDaemonOrWindow) {
    test_support::TempDir home;
    const std::uint16_t port = test_support::free_loopback_port();
    Desktop desktop(home.path(), {{"KEL_PORT", std::to_string(port)}},
                    {"--settings", "relative/settings.json"});
    ASSERT_EQ(desktop.wait_exit(30s), 2);
    const std::string err = desktop.stderr_text();
    EXPECT_TRUE(err.starts_with("kel-desktop: refusing to launch: ")) << err;
    EXPECT_EQ(count_of(err, "\n"), 1u) << err;
    EXPECT_EQ(tool_log(home.path()), "");
    EXPECT_EQ(test_support::loopback_get_status(port, "/api/desktop-workspace/config"), -1);
}

TEST(Startup, NoFlagsStartsTheDaemonAndShowsTheMainPage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    name_the_owner(home.path());
    const std::uint16_t port = test_support::free_loopback_port();
    Desktop desktop(home.path(), {{"KEL_PORT", std::to_string(port)}});

    const std::string window = desktop.find_window(kMainWindowTitle);
    ASSERT_FALSE(window.empty()) << desktop.stderr_text();
    // One window only.
    const std::string visible = run_capture("xdotool search --onlyvisible --pid " +
                                            std::to_string(desktop.pid()) + " 2>/dev/null");
    EXPECT_EQ(count_of(visible, "\n"), 1u) << visible;

    const std::string geometry = run_capture("xdotool getwindowgeometry --shell " + window);
    EXPECT_NE(geometry.find("WIDTH=1440\nHEIGHT=900"), std::string::npos) << geometry;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NE(geometry.find("X=" + std::to_string((screen.width() - 1440) / 2) + "\n"),
              std::string::npos)
        << geometry;

    expect_main_page(window, home.path(), "startup_main_window.png");
    // The daemon starts beside the window, not before it, so it is asked only once the page shows
    // its signed-in data: it came up through its tool, on the port asked for.
    const std::string log = tool_log(home.path());
    EXPECT_NE(log.find("\"service\",\"start\",\"--port\",\"" + std::to_string(port) + "\""),
              std::string::npos)
        << log;
    EXPECT_EQ(test_support::loopback_get_status(port, "/api/desktop-workspace/config"), 200);
    // A page without web views, voice input, flowcharts, HEIF photos or SVG beyond icons loads
    // none of their libraries.
    EXPECT_EQ(on_demand_libraries_mapped(desktop.pid()), "");

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
    // The shared daemon is left running.
    EXPECT_EQ(test_support::loopback_get_status(port, "/api/desktop-workspace/config"), 200);
    EXPECT_EQ(count_of(tool_log(home.path()), "\"stop\""), 0u);
}

bool has_dark_pixel(const QImage& image, const QRect& area);

// The server's picture of window `w` as it shows it now: a true-colour window's 32-bit pixels.
QImage window_pixels(xcb_connection_t* x, xcb_window_t w) {
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, w), nullptr);
    if (geometry == nullptr) return {};
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, std::uint16_t(width), std::uint16_t(height), ~0u),
        nullptr);
    if (image == nullptr) return {};
    QImage out;
    if (xcb_get_image_data_length(image) == width * height * 4)
        out = QImage(xcb_get_image_data(image), width, height, width * 4, QImage::Format_RGB32).copy();
    std::free(image);
    return out;
}

// The process that owns window `w`, as its _NET_WM_PID says; 0 when it does not say.
pid_t window_pid(xcb_connection_t* x, xcb_window_t w) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 11, "_NET_WM_PID"), nullptr);
    if (atom == nullptr) return 0;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        x, xcb_get_property(x, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::free(atom);
    pid_t pid = 0;
    if (property != nullptr && xcb_get_property_value_length(property) == 4)
        pid = pid_t(*static_cast<const std::uint32_t*>(xcb_get_property_value(property)));
    std::free(property);
    return pid;
}

// A start on a warm home (the shared daemon serving, the session and caches of an earlier run):
// the first frame the window presents is the page, not an empty window. The test stands in for
// the window manager, so the program's request to map its window comes to it: it maps the window
// with the server grabbed and reads what the server shows at once, before the program can draw
// anything more; that is the first frame anyone sees. Then it reads the frames that follow until
// the page shows signed in, and none of them is an empty window either.
TEST(Startup, OnAWarmHomeTheFirstFrameTheWindowShowsIsThePage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    name_the_owner(home.path());
    const std::uint16_t port = test_support::free_loopback_port();
    const std::map<std::string, std::string> env{{"KEL_PORT", std::to_string(port)}};
    {
        Desktop earlier(home.path(), env);
        ASSERT_FALSE(earlier.find_window(kMainWindowTitle).empty()) << earlier.stderr_text();
        ::kill(earlier.pid(), SIGTERM);
        ASSERT_EQ(earlier.wait_exit(30s), 0) << earlier.stderr_text();
    }

    // The page as the offscreen renderer paints it; the account header names the owner only once
    // the sign-in has answered, so the first frame is held to the rest of the page.
    const fs::path expected_png = home.path() / "expected.png";
    const auto tree = QJsonDocument::fromJson(QByteArray::fromStdString(run_capture(
        std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT + "/tinkets/my-kel-computer/.vop --size 1440x900" +
        kSignedInOwner + " --out " + expected_png.string() + " 2>/dev/null")));
    ASSERT_TRUE(tree.isObject());
    const QImage expected(QString::fromStdString(expected_png.string()));
    ASSERT_FALSE(expected.isNull());
    std::vector<Box> boxes;
    collect_boxes(tree.object(), boxes);
    std::vector<QRect> header;
    for (const auto& b : boxes)
        if (b.id == "view-account-bar") header.emplace_back(b.x, b.y, b.width, b.height);
    ASSERT_EQ(header.size(), 1u);
    std::vector<QPoint> probes;  // the centres of the page's boxes, outside the header
    std::vector<QRect> inked;    // the boxes outside the header that hold text's dark ink
    for (const auto& b : boxes) {
        const QRect area = QRect(b.x, b.y, b.width, b.height) & expected.rect();
        if (area.isEmpty() || header[0].intersects(area)) continue;
        probes.push_back(area.center());
        if (has_dark_pixel(expected, area)) inked.push_back(area);
    }
    ASSERT_GT(probes.size(), 10u);
    ASSERT_GT(inked.size(), 3u);
    // Where `frame` differs from the page outside its header: the probes' and the inked boxes'
    // places; empty when it is the page.
    auto differs = [&](const QImage& frame) {
        std::string why;
        if (frame.size() != expected.size()) return std::string("a frame of another size");
        for (const QPoint& at : probes)
            if (!close_colour(frame.pixelColor(at), expected.pixelColor(at)))
                why += "the colour at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + "; ";
        for (const QRect& area : inked)
            if (!has_dark_pixel(frame, area))
                why += "no ink at " + std::to_string(area.x()) + "," + std::to_string(area.y()) + "; ";
        return why;
    };
    auto one_colour = [](const QImage& frame) {
        const QColor first = frame.pixelColor(0, 0);
        for (int y = 0; y < frame.height(); y += 13)
            for (int x = 0; x < frame.width(); x += 13)
                if (!close_colour(frame.pixelColor(x, y), first)) return false;
        return true;
    };

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closing(x, xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* taken =
            xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &redirect))) {
        std::free(taken);
        GTEST_SKIP() << "a window manager runs on this display";
    }

    Desktop desktop(home.path(), env);
    std::vector<QImage> frames;  // each picture the window showed, once
    xcb_window_t window = XCB_NONE;
    int reads = 0;
    const auto deadline = Clock::now() + 60s;
    // Every map and configure request is carried out as asked; once the window is mapped it is
    // read, up to a count, until the page shows signed in (the header too).
    while (Clock::now() < deadline && reads < 3000 && !desktop.exited()) {
        if (window != XCB_NONE) {
            ++reads;
            QImage now = window_pixels(x, window);
            if (now != frames.back()) frames.push_back(std::move(now));
            const QImage& last = frames.back();
            if (!last.isNull() && differs(last).empty() &&
                close_colour(last.pixelColor(header[0].center()), expected.pixelColor(header[0].center())))
                break;
        }
        xcb_flush(x);
        xcb_generic_event_t* event = window == XCB_NONE ? nullptr : xcb_poll_for_event(x);
        if (window == XCB_NONE) {
            pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0) event = xcb_poll_for_event(x);
        }
        if (event == nullptr) continue;
        const std::unique_ptr<xcb_generic_event_t, void (*)(void*)> held(event, std::free);
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const xcb_window_t asked = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
            const bool first = window == XCB_NONE && window_pid(x, asked) == desktop.pid();
            if (first) xcb_grab_server(x);
            xcb_map_window(x, asked);
            if (first) {
                frames.push_back(window_pixels(x, asked));
                window = asked;
                xcb_ungrab_server(x);
            }
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(event);
            std::vector<std::uint32_t> values;
            const std::pair<std::uint16_t, std::uint32_t> fields[] = {
                {XCB_CONFIG_WINDOW_X, std::uint32_t(std::int32_t(r->x))},
                {XCB_CONFIG_WINDOW_Y, std::uint32_t(std::int32_t(r->y))},
                {XCB_CONFIG_WINDOW_WIDTH, r->width},
                {XCB_CONFIG_WINDOW_HEIGHT, r->height},
                {XCB_CONFIG_WINDOW_BORDER_WIDTH, r->border_width},
                {XCB_CONFIG_WINDOW_SIBLING, r->sibling},
                {XCB_CONFIG_WINDOW_STACK_MODE, r->stack_mode}};
            for (const auto& [bit, value] : fields)
                if (r->value_mask & bit) values.push_back(value);
            xcb_configure_window(x, r->window, r->value_mask, values.data());
            break;
        }
        default: break;
        }
    }
    ASSERT_FALSE(frames.empty()) << "the window was never mapped\n" << desktop.stderr_text();
    frames.front().save(QStringLiteral("startup_warm_first_frame.png"));
    EXPECT_EQ(differs(frames.front()), "") << "the first frame is not the page";
    std::size_t empty = 0;
    for (const QImage& frame : frames) empty += frame.isNull() || one_colour(frame) ? 1 : 0;
    EXPECT_EQ(empty, 0u) << "of " << frames.size() << " frames in " << reads << " reads";
    frames.back().save(QStringLiteral("startup_warm_last_frame.png"));
    EXPECT_EQ(differs(frames.back()), "") << "the page never showed\n" << desktop.stderr_text();
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

// As a new user runs an installed copy: installed into a prefix of its own, started from another
// folder with a fresh home and only the system's folders on PATH (node, no bun), it finds its apps,
// compiler and daemon tool in the prefix, starts the daemon from there and shows the default app's
// Home page signed in.
TEST(Startup, InstalledIntoAPrefixItRunsFromThereWithItsOwnDaemonTool) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir prefix;
    const std::string installed =
        run_capture(std::string(KEL_CMAKE_COMMAND) + " --install " + KEL_BUILD_DIR + " --prefix " +
                    prefix.path().string() + " >/dev/null 2>&1; echo $?");
    ASSERT_EQ(installed, "0\n");
    const fs::path tool = prefix.path() / "lib/kel-desktop/kel-linux-x64";
    ASSERT_TRUE(fs::is_regular_file(tool));

    test_support::TempDir home;
    test_support::TempDir folder;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    Desktop desktop(home.path(), {{"KEL_PORT", std::to_string(port)}, {"PATH", "/usr/bin:/bin"}},
                    {}, (prefix.path() / "bin/kel-desktop").string(), folder.path());
    const std::string window = desktop.find_window(kMainWindowTitle);
    ASSERT_FALSE(window.empty()) << desktop.stderr_text();
    expect_main_page(window, home.path(), "startup_installed_window.png");
    const std::string err = desktop.stderr_text();
    EXPECT_EQ(err.find("not found"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not load"), std::string::npos) << err;

    // The daemon serving the port is the installed tool, started by the program.
    EXPECT_NE(tool_log(home.path())
                  .find("\"service\",\"start\",\"--port\",\"" + std::to_string(port) + "\""),
              std::string::npos);
    const auto status = QJsonDocument::fromJson(QByteArray::fromStdString(run_capture(
        "HOME=" + home.path().string() + " " + tool.string() + " service status --json")));
    const int pid = status.object()["pid"].toInt();
    ASSERT_GT(pid, 0);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), tool);

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

// How many windows of the process are shown.
std::size_t visible_windows(pid_t pid) {
    return count_of(run_capture("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                " 2>/dev/null"),
                    "\n");
}

// A second start of a home hands its window flag to the program already running for it, which
// opens that window (or, asked again, shows the one it has), and ends; a program killed leaves its
// socket behind, and the next start is the program again.
TEST(Startup, ALaterStartOfTheSameHomeOpensItsWindowInTheRunningProgramAndEnds) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::DevDaemon daemon;
    test_support::TempDir home;
    const std::map<std::string, std::string> env{{"KEL_PORT", std::to_string(daemon.port())},
                                                 {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}};
    Desktop first(home.path(), env);
    ASSERT_FALSE(first.find_window(kMainWindowTitle).empty()) << first.stderr_text();
    EXPECT_EQ(visible_windows(first.pid()), 1u);

    Desktop second(home.path(), env, {"--instances"}, KEL_DESKTOP_BINARY, std::nullopt, "second.err");
    EXPECT_EQ(second.wait_exit(30s), 0) << second.stderr_text();
    EXPECT_FALSE(first.find_window("Peers & Instances").empty()) << first.stderr_text();
    EXPECT_EQ(visible_windows(first.pid()), 2u);
    Desktop third(home.path(), env, {"--instances"}, KEL_DESKTOP_BINARY, std::nullopt, "third.err");
    EXPECT_EQ(third.wait_exit(30s), 0) << third.stderr_text();
    EXPECT_EQ(visible_windows(first.pid()), 2u);

    ::kill(first.pid(), SIGKILL);
    first.wait_exit(10s);
    Desktop after(home.path(), env, {}, KEL_DESKTOP_BINARY, std::nullopt, "after.err");
    EXPECT_FALSE(after.find_window(kMainWindowTitle).empty()) << after.stderr_text();
    EXPECT_FALSE(after.exited());
}

// Starts of one home meet at one lock whatever their runtime folders: a start with another, or
// with none, hands its window over to the running program instead of opening a second one. So
// too for a home whose path is too long for a socket beside the lock.
TEST(Startup, StartsOfOneHomeWithDifferentRuntimeFoldersAreOneProgram) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::DevDaemon daemon;
    test_support::TempDir base;
    const auto runtime_folder = [&](const std::string& name) {
        const fs::path folder = base.path() / name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        return folder.string();
    };
    const fs::path long_home = base.path() / std::string(90, 'h');
    fs::create_directories(long_home);
    ASSERT_GT((long_home / ".local/state/kel-desktop/run/instance.sock").string().size(), 108u);
    for (const fs::path& home : {base.path() / "home", long_home}) {
        SCOPED_TRACE(home.string());
        fs::create_directories(home);
        std::map<std::string, std::string> env{{"KEL_PORT", std::to_string(daemon.port())},
                                               {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"},
                                               {"XDG_RUNTIME_DIR", runtime_folder("run-a")}};
        Desktop first(home, env);
        ASSERT_FALSE(first.find_window(kMainWindowTitle).empty()) << first.stderr_text();
        // The lock is the home's, and names the socket the program listens on.
        const fs::path lock = home / ".local/state/kel-desktop/run/instance.lock";
        std::string socket;
        EXPECT_TRUE(wait_until([&] { return (socket = read_file(lock)).ends_with("\n"); }, 20s));
        if (!socket.empty()) socket.pop_back();
        EXPECT_TRUE(fs::is_socket(socket)) << socket;

        struct Later {
            const char* name;
            std::string runtime;
            const char* flag;
            const char* title;
        };
        const Later laters[] = {
            {"another runtime folder", runtime_folder("run-b"), "--instances", "Peers & Instances"},
            {"no runtime folder", "", "--showcase-dsl", "Overview \u2014 Node showcase"},
        };
        std::size_t windows = 1;
        for (const Later& later : laters) {
            SCOPED_TRACE(later.name);
            auto later_env = env;
            later_env["XDG_RUNTIME_DIR"] = later.runtime;
            Desktop second(home, later_env, {later.flag}, KEL_DESKTOP_BINARY, std::nullopt,
                           "later.err");
            EXPECT_EQ(second.wait_exit(30s), 0) << second.stderr_text();
            EXPECT_FALSE(first.find_window(later.title).empty()) << first.stderr_text();
            EXPECT_EQ(visible_windows(first.pid()), ++windows);
        }
        ::kill(first.pid(), SIGTERM);
        EXPECT_EQ(first.wait_exit(30s), 0) << first.stderr_text();
    }
}

// The centre of the laid-out element with this id, as kel-render lays out the app's page.
std::optional<QPoint> centre_of(const fs::path& home, const std::string& page,
                                const std::string& id) {
    const std::string tree_text = run_capture(
        std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT +
        "/tinkets/my-kel-computer/.vop --size 1440x900 --page " + page + kSignedInOwner +
        " --out " + (home / (page + ".png")).string() + " 2>/dev/null");
    std::vector<Box> boxes;
    collect_boxes(QJsonDocument::fromJson(QByteArray::fromStdString(tree_text)).object(), boxes);
    for (const auto& b : boxes)
        if (b.id == id) return QPoint(b.x + b.width / 2, b.y + b.height / 2);
    return std::nullopt;
}

void click_in(const std::string& window, QPoint at) {
    run_capture("xdotool windowfocus --sync " + window + " mousemove --window " + window + " " +
                std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1 2>&1");
}

// Dark pixels in the window's bottom-left corner, where a page says its typed text came back.
int ink_at_bottom_left(const std::string& window) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(std::stoull(window))).toImage();
    int ink = 0;
    for (int y = shot.height() - 60; y < shot.height() - 20; ++y)
        for (int x = 16; x < 420 && x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 120) ++ink;
    return ink;
}

// The default app's notes in the program, against a development daemon with its sample data: the
// page opened by a click on its navigation item, typed into, and saved, all through the X server.
class NotesInTheProgram : public ::testing::Test {
protected:
    static constexpr const char* kNotesTitle = "Notes \u2014 My Kel Computer";
    // Just below the fields' labels, inside the subject line and the note's text area.
    static constexpr QPoint kSubject{620, 175}, kBody{620, 250};

    std::unique_ptr<test_support::DevDaemon> daemon;
    test_support::TempDir home;
    std::map<std::string, std::string> env;
    std::optional<QPoint> nav, save;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
        ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
        daemon = std::make_unique<test_support::DevDaemon>();
        ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
        env = {{"KEL_PORT", std::to_string(daemon->port())},
               {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}};
        nav = centre_of(home.path(), "home", "vop-action-nav-notes");
        save = centre_of(home.path(), "notes", "vop-action-notes-save");
        ASSERT_TRUE(nav && save);
    }
    // Every kept draft's text.
    std::string kept() const {
        const fs::path drafts = home.path() / ".local" / "state" / "kel-desktop" / "drafts";
        if (!fs::exists(drafts)) return {};
        std::string all;
        // A write a kill cut off leaves its unrenamed file, which is not a draft.
        for (const auto& entry : fs::directory_iterator(drafts))
            if (!entry.path().filename().string().starts_with(".tmp-")) all += read_file(entry.path());
        return all;
    }
    // The notes page of the program's main window; empty when it did not open.
    std::string open_notes(Desktop& desktop) {
        const std::string window = desktop.find_window(kMainWindowTitle);
        if (window.empty()) return window;
        click_in(window, *nav);
        if (desktop.find_window(kNotesTitle).empty()) return {};
        return window;
    }
    static void type_note(const std::string& window, const std::string& subject,
                          const std::string& body) {
        click_in(window, kSubject);
        run_capture("xdotool type --delay 20 '" + subject + "'");
        click_in(window, kBody);
        run_capture("xdotool type --delay 20 '" + body + "'");
    }
    // The text area is as tall as its rows in the window, taller than the offscreen renderer
    // draws it: the Save button is found below it by its dark fill, in the column kel-render gives.
    void click_save(const std::string& window) {
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(static_cast<WId>(std::stoull(window)))
                                .toImage();
        int top = kBody.y() + 40;
        while (top < shot.height() && qGray(shot.pixel(save->x(), top)) > 60) ++top;
        ASSERT_LT(top, shot.height()) << "no Save button below the note";
        click_in(window, QPoint(save->x(), top + 12));
    }
    fs::path note(const std::string& subject) const {
        return daemon->root() / "Notes" / (subject + ".md");
    }
    // The next start: the notes page shows the line saying the text came back (more ink in the
    // corner than `ink_before`), and a Save writes the text that came back.
    void next_start_gives_back(const std::string& subject, const std::string& body, int ink_before) {
        Desktop again(home.path(), env, {}, KEL_DESKTOP_BINARY, std::nullopt, "again.err");
        const std::string window = open_notes(again);
        ASSERT_FALSE(window.empty()) << again.stderr_text();
        EXPECT_TRUE(wait_until([&] { return ink_at_bottom_left(window) > ink_before + 150; }, 20s))
            << ink_before << " then " << ink_at_bottom_left(window);
        click_save(window);
        EXPECT_TRUE(wait_until([&] { return read_file(note(subject)) == body; }, 20s))
            << read_file(note(subject)) << "\n" << again.stderr_text();
        EXPECT_TRUE(wait_until([&] { return kept().empty(); }, 10s)) << kept();
        ::kill(again.pid(), SIGTERM);
        EXPECT_EQ(again.wait_exit(30s), 0) << again.stderr_text();
    }
};

// Typed into a note and killed before any save: the next start gives the text back on the same
// page, saying so, and a Save then writes it.
TEST_F(NotesInTheProgram, TextTypedIntoANoteSurvivesAKillAndComesBackAtTheNextStart) {
    int ink_before = 0;
    {
        Desktop first(home.path(), env);
        const std::string window = open_notes(first);
        ASSERT_FALSE(window.empty()) << first.stderr_text();
        type_note(window, "Groceries", "eggs and milk");
        // Kept on disk a moment after the typing stopped, with no save.
        EXPECT_TRUE(wait_until([&] { return kept().find("eggs and milk") != std::string::npos; }, 10s))
            << kept();
        ink_before = ink_at_bottom_left(window);
        ::kill(first.pid(), SIGKILL);
        first.wait_exit(10s);
    }
    EXPECT_FALSE(fs::exists(note("Groceries")));
    next_start_gives_back("Groceries", "eggs and milk", ink_before);
}

// Killed while the person types on at twelve keys a second, never pausing: what the next start
// gives back is what was typed but for at most the last second (and the moment the keys take to
// reach the window and the disk).
TEST_F(NotesInTheProgram, AKillDuringSteadyTypingLosesAtMostTheLastSecond) {
    const std::string body = "steadytypingwithoutapause0123456789keepsgoingonandonuntilkilled";
    constexpr auto kKeyGap = 83ms;
    // The keys' way to the window and the write's to the disk, on a loaded machine: a program that
    // waited for a pause in the typing keeps none of them.
    constexpr auto kSlack = 700ms;
    int ink_before = 0;
    std::vector<Clock::time_point> sent;
    Clock::time_point killed;
    {
        Desktop first(home.path(), env);
        const std::string window = open_notes(first);
        ASSERT_FALSE(window.empty()) << first.stderr_text();
        click_in(window, kSubject);
        run_capture("xdotool type --delay 20 'Steady'");
        click_in(window, kBody);
        ink_before = ink_at_bottom_left(window);
        const auto start = Clock::now();
        for (std::size_t i = 0; i < body.size(); ++i) {
            std::this_thread::sleep_until(start + i * kKeyGap);
            run_capture(std::string("xdotool type '") + body[i] + "'");
            sent.push_back(Clock::now());
        }
        ::kill(first.pid(), SIGKILL);
        killed = Clock::now();
        first.wait_exit(10s);
    }
    ASSERT_LT(sent.back() - sent.front(), body.size() * kKeyGap + 2s) << "the keys came too slowly";
    const QJsonObject draft = QJsonDocument::fromJson(QByteArray::fromStdString(kept())).object();
    const std::string kept_body =
        draft["fields"].toObject()["notes-body"].toString().toStdString();
    const std::size_t sent_a_second_before = std::size_t(std::count_if(
        sent.begin(), sent.end(), [&](Clock::time_point at) { return at <= killed - 1s - kSlack; }));
    EXPECT_TRUE(body.starts_with(kept_body)) << kept_body;
    EXPECT_GE(kept_body.size(), sent_a_second_before)
        << "kept \"" << kept_body << "\" of " << sent.size() << " keys sent";
    next_start_gives_back("Steady", kept_body, ink_before);
}

// Told to quit while a save hangs in the daemon, the program says it saves, waits a few seconds
// and ends; the save never landed, so the text is kept, and the next start says so.
TEST_F(NotesInTheProgram, QuittingWithASaveOnItsWayWaitsSayingSoAndKeepsTheTextUntilTheNextStart) {
    int ink_before = 0;
    {
        Desktop first(home.path(), env);
        const std::string window = open_notes(first);
        ASSERT_FALSE(window.empty()) << first.stderr_text();
        type_note(window, "Away", "written while it hung");
        ink_before = ink_at_bottom_left(window);
        // The daemon holds every write long past the program's wait and then drops it.
        std::ofstream(daemon->root() / ".daemon" / "script.json")
            << R"({"faults":[{"match":{"rpcType":"write"},"delayMs":8000,"drop":true}]})";
        click_save(window);
        // The draft names the note being saved once the save has begun.
        ASSERT_TRUE(wait_until([&] { return kept().find("\"unfinishedSave\":\"Away.md\"") != std::string::npos; }, 10s))
            << kept();
        const auto asked = Clock::now();
        ::kill(first.pid(), SIGTERM);
        EXPECT_TRUE(wait_until([&] { return first.exited() || ink_at_bottom_left(window) > ink_before + 60; }, 5s))
            << "no line saying it saves";
        EXPECT_FALSE(first.exited()) << "ended without waiting for its save";
        EXPECT_EQ(first.wait_exit(30s), 0) << first.stderr_text();
        EXPECT_GE(Clock::now() - asked, 4s);
    }
    std::ofstream(daemon->root() / ".daemon" / "script.json") << "{}";
    EXPECT_FALSE(fs::exists(note("Away")));
    EXPECT_NE(kept().find("written while it hung"), std::string::npos) << kept();
    next_start_gives_back("Away", "written while it hung", ink_before);
}

// A garbled language choice ends nothing and is not dropped in silence: the window opens, says
// once that the choice could not be read and where the file is kept, and a click takes the line
// away; the file is moved aside, as it was.
TEST(StartupLanguage, AGarbledChoiceIsSaidOnceAndKeptAside) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::DevDaemon daemon;
    test_support::TempDir home;
    const fs::path settings = home.path() / ".config" / "kel-desktop";
    fs::create_directories(settings);
    std::ofstream(settings / "language.json") << "{\"locale\": \"zh";
    const std::map<std::string, std::string> env{{"KEL_PORT", std::to_string(daemon.port())},
                                                 {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}};
    Desktop desktop(home.path(), env);
    const std::string window = desktop.find_window(kMainWindowTitle);
    ASSERT_FALSE(window.empty()) << desktop.stderr_text();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(settings))
        if (entry.path().filename().string().starts_with("language.json.unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), "{\"locale\": \"zh");
    EXPECT_FALSE(fs::exists(settings / "language.json"));
    EXPECT_NE(desktop.stderr_text().find(aside[0].string()), std::string::npos) << desktop.stderr_text();

    int said = 0;
    EXPECT_TRUE(wait_until([&] { return (said = ink_at_bottom_left(window)) > 150; }, 20s)) << said;
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(std::stoull(window))).toImage();
    click_in(window, QPoint(40, shot.height() - 40));
    EXPECT_TRUE(wait_until([&] { return ink_at_bottom_left(window) < said - 150; }, 10s))
        << said << " then " << ink_at_bottom_left(window);
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

// Listings captured from the development daemon's sample data, and the pictures it serves from
// `served_root`: what kel-render draws an app's start page over.
std::string sample_data_listings(const fs::path& served_root) {
    const std::string apps = std::string(KEL_TEST_FIXTURES_DIR) + "/apps/";
    std::string listings = " --listing / " + apps + "root.json --listing /Documents " + apps +
                           "documents.json --listing /Photos " + apps +
                           "photos.json --listing /dev/instances " + apps + "instances.json";
    for (const char* view : {"photos", "countries", "cameras", "overview"})
        listings += std::string(" --listing /spaces/default/views/") + view + " " + apps + "view_" +
                    view + ".json";
    return listings + " --media " + served_root.string();
}

struct AppCase {
    std::string flag, title, app;
    int width, height;
};

// The app's window has its title and size, and shows its start page as the offscreen renderer
// paints it over `listings`; then the program is ended.
void expect_app_start_page(Desktop& desktop, const fs::path& home, const AppCase& c,
                           const std::string& listings) {
    const std::string window = desktop.find_window(c.title);
    ASSERT_FALSE(window.empty()) << desktop.stderr_text();
    const std::string size =
        "WIDTH=" + std::to_string(c.width) + "\nHEIGHT=" + std::to_string(c.height);
    EXPECT_NE(run_capture("xdotool getwindowgeometry --shell " + window).find(size),
              std::string::npos);

    const fs::path expected_png = home / "expected.png";
    const std::string tree_text =
        run_capture(std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT + "/tinkets/" + c.app +
                    "/.vop --size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                    listings + " --out " + expected_png.string() + " 2>/dev/null");
    const auto tree = QJsonDocument::fromJson(QByteArray::fromStdString(tree_text));
    ASSERT_TRUE(tree.isObject()) << tree_text;
    std::vector<Box> boxes;
    collect_boxes(tree.object(), boxes);
    ASSERT_GT(boxes.size(), 5u);
    const QImage expected(QString::fromStdString(expected_png.string()));

    const std::string mismatch =
        wait_for_picture(window, boxes, expected, "startup_" + c.app + "_window.png");
    EXPECT_TRUE(mismatch.empty()) << "differs at the centre of: " << mismatch << "\n"
                                  << desktop.stderr_text();
    // No built-in app's start page needs a library loaded on demand: its icons are drawn by the
    // painter, not librsvg.
    EXPECT_EQ(on_demand_libraries_mapped(desktop.pid()), "") << c.app;

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

// The built-in apps' own flags, each against the development daemon's sample data: the window has
// the app's title and size, and shows its start page as the offscreen renderer paints it over
// listings captured from that same data and the pictures the daemon serves.
TEST(Startup, EachBuiltInAppFlagShowsItsAppsStartPage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    ::setenv("KEL_STANDIN_SAMPLE_DATA", "1", 1);
    test_support::DevDaemon daemon;
    ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    const std::string listings = sample_data_listings(daemon.root());
    const AppCase cases[] = {
        {"--showcase-dsl", "Overview \u2014 Node showcase", "showcase-dsl", 1320, 860},
        {"--instances", "Peers & Instances", "instances", 1380, 860},
        {"--vaultrin", "Files \u2014 Vaultrin", "vaultrin", 1440, 900},
        {"--kel-photos", "KEL Photos", "kel-photos", 1440, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        test_support::TempDir home;
        Desktop desktop(
            home.path(),
            {{"KEL_PORT", std::to_string(daemon.port())}, {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}},
            {c.flag});
        expect_app_start_page(desktop, home.path(), c, listings);
    }
}

// As a new user starts it: a fresh home, the program starting the shared daemon itself as
// `./dev run` does (sample data, no open access), and each app showing the daemon's data with no
// typing: the program signs in with the home's access key. Later starts keep that session.
TEST(Startup, FromAFreshHomeEachAppShowsItsDataSignedInWithNoTyping) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    name_the_owner(home.path());
    const std::uint16_t port = test_support::free_loopback_port();
    const std::string listings =
        sample_data_listings(home.path() / ".kel" / "root") + kSignedInOwner;
    const fs::path sessions = home.path() / ".local" / "state" / "kel-desktop" / "sessions";
    const AppCase cases[] = {
        {"--kel-photos", "KEL Photos", "kel-photos", 1440, 900},
        {"--vaultrin", "Files \u2014 Vaultrin", "vaultrin", 1440, 900},
        {"--instances", "Peers & Instances", "instances", 1380, 860},
    };
    std::string kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        Desktop desktop(home.path(),
                        {{"KEL_PORT", std::to_string(port)},
                         {"KEL_STANDIN_SAMPLE_DATA", "1"},
                         {"XDG_STATE_HOME", (home.path() / ".local" / "state").string()}},
                        {c.flag});
        expect_app_start_page(desktop, home.path(), c, listings);
        const std::string err = desktop.stderr_text();
        EXPECT_EQ(err.find("could not load"), std::string::npos) << err;
        EXPECT_EQ(err.find("not signed in"), std::string::npos) << err;
        // One kept session, the same one on every later start.
        const std::string now = read_file(sessions);
        EXPECT_EQ(count_of(now, "localhost:" + std::to_string(port) + "\t"), 1u) << now;
        if (!kept.empty()) { EXPECT_EQ(now, kept); }
        kept = now;
    }
}

// The laid-out element with this id and everything in it, or nothing.
std::vector<Box> boxes_under(const QJsonObject& node, const std::string& id) {
    std::vector<Box> out;
    if (node["id"].toString().toStdString() == id) {
        collect_boxes(node, out);
        return out;
    }
    for (const auto child : node["children"].toArray()) {
        out = boxes_under(child.toObject(), id);
        if (!out.empty()) return out;
    }
    return out;
}

// One picture of the app as kel-render paints it signed in as the owner, over `listings`.
struct Picture {
    QJsonObject tree;
    std::vector<Box> boxes;
    QImage image;
};
Picture render_signed_in(const fs::path& home, const std::string& app, const std::string& listings,
                         const std::string& name) {
    const fs::path png = home / (name + ".png");
    const std::string tree_text = run_capture(
        std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT + "/tinkets/" + app +
        "/.vop --size 1440x900" + listings + kSignedInOwner + " --out " + png.string() +
        " 2>/dev/null");
    Picture picture;
    picture.tree = QJsonDocument::fromJson(QByteArray::fromStdString(tree_text)).object();
    collect_boxes(picture.tree, picture.boxes);
    picture.image = QImage(QString::fromStdString(png.string()));
    return picture;
}

// The share of the area's pixels where two pictures are the same colour.
double share_alike(const QImage& a, const QImage& b, const QRect& area) {
    int same = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) same += close_colour(a.pixelColor(x, y), b.pixelColor(x, y));
    return double(same) / double(area.width() * area.height());
}

// Waits until the window's area shows what `expected` shows there; the last share alike.
double wait_for_area(const std::string& window, const QImage& expected, const QRect& area) {
    double alike = 0;
    wait_until(
        [&] {
            const QImage shot =
                QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(std::stoull(window))).toImage();
            alike = shot.size() == expected.size() ? share_alike(shot, expected, area) : 0;
            return alike > 0.995;
        },
        60s);
    return alike;
}

// The first start follows the desktop's language; the language picked in Settings is the one the
// next start opens in, whatever the desktop's.
TEST(StartupLanguage, TheDesktopsLanguageFirstThenTheOneChosenInSettingsAcrossRestarts) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    auto desktop_in = [&](const std::string& lang) {
        return std::make_unique<Desktop>(home.path(), std::map<std::string, std::string>{
                                                          {"KEL_PORT", std::to_string(port)},
                                                          {"LANG", lang},
                                                          {"LC_ALL", ""},
                                                          {"LC_MESSAGES", ""}});
    };
    // Under a locale the machine lacks, the title's legacy property is not UTF-8 and xdotool's name
    // search misses it: the window's title is read back instead.
    auto titled = [](Desktop& desktop, const std::string& title) {
        std::string window, name;
        wait_until(
            [&] {
                window = run_capture("xdotool search --onlyvisible --pid " + std::to_string(desktop.pid()) +
                                     " 2>/dev/null");
                if (const auto nl = window.find('\n'); nl != std::string::npos) window.resize(nl);
                name = window.empty() ? "" : run_capture("xdotool getwindowname " + window + " 2>/dev/null");
                return name == title + "\n" || desktop.exited();
            },
            60s);
        EXPECT_EQ(name, title + "\n") << desktop.stderr_text();
        return name == title + "\n" ? window : std::string();
    };
    // The app's navigation rail, where every label is in the page's language.
    const Picture english = render_signed_in(home.path(), "my-kel-computer", "", "english");
    const Picture chinese = render_signed_in(home.path(), "my-kel-computer", " --locale zh", "chinese");
    const auto rail = boxes_under(english.tree, "view-nav-rail");
    ASSERT_FALSE(rail.empty());
    const QRect labels(rail.front().x, 40, rail.front().width, 200);
    ASSERT_LT(share_alike(english.image, chinese.image, labels), 0.97) << "the two languages look alike";
    const std::string chinese_home = "\u9996\u9875 \u2014 \u6211\u7684 Kel \u7535\u8111";

    {
        auto desktop = desktop_in("zh_CN.UTF-8");
        const std::string window = titled(*desktop, chinese_home);
        ASSERT_FALSE(window.empty()) << desktop->stderr_text();
        EXPECT_GT(wait_for_area(window, chinese.image, labels), 0.995);
        ::kill(desktop->pid(), SIGTERM);
        ASSERT_EQ(desktop->wait_exit(30s), 0) << desktop->stderr_text();
    }
    // Nothing was chosen: an English desktop starts in English.
    auto desktop = desktop_in("en_US.UTF-8");
    std::string window = titled(*desktop, kMainWindowTitle);
    ASSERT_FALSE(window.empty()) << desktop->stderr_text();
    EXPECT_GT(wait_for_area(window, english.image, labels), 0.995);
    auto click = [&](const Picture& page, const std::string& id) {
        const auto boxes = boxes_under(page.tree, id);
        ASSERT_FALSE(boxes.empty()) << id;
        const Box& b = boxes.front();
        run_capture("xdotool mousemove --window " + window + " " + std::to_string(b.x + b.width / 2) + " " +
                    std::to_string(b.y + b.height / 2) + " click 1");
    };
    click(english, "vop-action-nav-settings");
    ASSERT_FALSE(titled(*desktop, "Settings \u2014 My Kel Computer").empty()) << desktop->stderr_text();
    const Picture settings = render_signed_in(home.path(), "my-kel-computer", " --page settings", "settings");
    click(settings, "vop-action-locale-zh");
    ASSERT_FALSE(titled(*desktop, "\u8bbe\u7f6e \u2014 \u6211\u7684 Kel \u7535\u8111").empty())
        << desktop->stderr_text();
    EXPECT_EQ(read_file(home.path() / ".config" / "kel-desktop" / "language.json"), "{\n  \"locale\": \"zh\"\n}\n");
    ::kill(desktop->pid(), SIGTERM);
    ASSERT_EQ(desktop->wait_exit(30s), 0) << desktop->stderr_text();

    desktop = desktop_in("en_US.UTF-8");
    window = titled(*desktop, chinese_home);
    ASSERT_FALSE(window.empty()) << desktop->stderr_text();
    EXPECT_GT(wait_for_area(window, chinese.image, labels), 0.995);
    ::kill(desktop->pid(), SIGTERM);
    EXPECT_EQ(desktop->wait_exit(30s), 0) << desktop->stderr_text();
}

// Start-up opens the window while the daemon's status and the owner sign-in are still slow to
// answer: from its first frame the window shows the page in its loading state (or, before that,
// its background), never a Login button or "Not signed in"; once the sign-in ends, the data
// comes in with no click, every read of it signed in.
TEST(Startup, WhileTheSignInIsSlowTheWindowShowsThePageLoadingThenItsDataWithNoClick) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    const fs::path requests = home.path() / "requests.jsonl";
    // The daemon already serving, as the program would start it, its owner challenge held 6 s.
    const fs::path fixtures = home.path() / ".kel" / "root" / ".daemon";
    fs::create_directories(fixtures);
    std::ofstream(fixtures / "script.json")
        << R"({"identity":{"displayName":"Test Owner"},"faults":[{"match":{"method":"POST","path":"/.well-known/service/api/owner/challenge"},"delayMs":6000}]})";
    run_capture("HOME=" + home.path().string() + " KEL_STANDIN_SAMPLE_DATA=1 " +
                std::string(KEL_DAEMON_BINARY) + " service start --port " + std::to_string(port) +
                " --role primary --peer-browse --host 127.0.0.1 --web --request-log " +
                requests.string() + " --json >/dev/null 2>&1");
    ASSERT_EQ(test_support::loopback_get_status(port, "/api/desktop-workspace/config"), 200);

    const std::string listings = sample_data_listings(home.path() / ".kel" / "root");
    const Picture loading = render_signed_in(home.path(), "vaultrin", "", "loading");
    const Picture data = render_signed_in(home.path(), "vaultrin", listings, "data");
    ASSERT_GT(loading.boxes.size(), 5u);
    ASSERT_FALSE(loading.image.isNull());
    ASSERT_FALSE(data.image.isNull());
    // The user menu names the owner only once the sign-in has answered; until then its place
    // shows the header's own background.
    const auto menu = std::ranges::find(data.boxes, std::string("account-user-menu-0"), &Box::id);
    ASSERT_NE(menu, data.boxes.end());
    const QRect menu_rect(menu->x, menu->y, menu->width, menu->height);
    const std::vector<Box> header = boxes_under(loading.tree, "view-account-bar");
    ASSERT_FALSE(header.empty());
    auto in_header = [&](const Box& b) {
        return std::ranges::any_of(header, [&](const Box& h) { return h.id == b.id && h.x == b.x && h.y == b.y; });
    };
    auto centre = [](const Box& b) { return QPoint(b.x + b.width / 2, b.y + b.height / 2); };
    // Every probe outside the header shows the loading page or the data; the menu's place is
    // empty or the owner's menu.
    auto loading_or_data = [&](const QImage& shot, std::string& why) {
        why.clear();
        for (const auto& b : loading.boxes) {
            const QPoint at = centre(b);
            if (in_header(b) || !loading.image.rect().contains(at)) continue;
            const QColor seen = shot.pixelColor(at);
            if (!close_colour(seen, loading.image.pixelColor(at)) && !close_colour(seen, data.image.pixelColor(at)))
                why += b.id + " ";
        }
        const QImage seen_menu = shot.copy(menu_rect);
        const QColor empty = seen_menu.pixelColor(0, 0);
        bool plain = true;
        for (int y = 0; y < seen_menu.height() && plain; ++y)
            for (int x = 0; x < seen_menu.width() && plain; ++x)
                plain = close_colour(seen_menu.pixelColor(x, y), empty);
        if (!plain && !close_colour(shot.pixelColor(centre(*menu)), data.image.pixelColor(centre(*menu))))
            why += "user-menu";
        return why.empty();
    };
    auto only_background = [](const QImage& shot) {
        const QColor first = shot.pixelColor(0, 0);
        for (int y = 0; y < shot.height(); y += 37)
            for (int x = 0; x < shot.width(); x += 37)
                if (!close_colour(shot.pixelColor(x, y), first)) return false;
        return true;
    };
    auto signed_in_yet = [&] { return read_file(requests).find("/owner/login") != std::string::npos; };

    Desktop desktop(home.path(),
                    {{"KEL_PORT", std::to_string(port)},
                     {"KEL_STANDIN_STATUS_DELAY_MS", "1500"},
                     {"XDG_STATE_HOME", (home.path() / ".local" / "state").string()}},
                    {"--vaultrin"});
    const std::string window = desktop.find_window("Files \u2014 Vaultrin");
    ASSERT_FALSE(window.empty()) << desktop.stderr_text();
    auto shot = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(std::stoull(window))).toImage();
    };
    std::string why;
    const QImage first = shot();
    first.save(QStringLiteral("startup_slow_sign_in_first.png"));
    EXPECT_TRUE(only_background(first) || loading_or_data(first, why)) << "first frame differs at " << why;
    // The page in its loading state, shown while the sign-in is still held.
    ASSERT_TRUE(wait_until([&] { return !only_background(shot()) && loading_or_data(shot(), why); }, 30s))
        << why << desktop.stderr_text();
    EXPECT_FALSE(signed_in_yet()) << "the window waited for the sign-in";
    shot().save(QStringLiteral("startup_slow_sign_in_loading.png"));

    // Then the data, with no click; every frame on the way is the loading page or the data. The
    // data shows where its picture differs from the loading page's.
    // Whether the rectangle holds text's dark ink.
    auto inked = [](const QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y).lightness() < 90) return true;
        return false;
    };
    // The listing's rows that are blank on the loading page.
    std::vector<QRect> data_areas;
    for (const auto& b : data.boxes) {
        const QRect area = QRect(b.x, b.y, b.width, b.height) & data.image.rect();
        if (b.id.starts_with("hox-row-") && inked(data.image, area) && !inked(loading.image, area))
            data_areas.push_back(area);
    }
    ASSERT_GE(data_areas.size(), 3u) << "the listing's rows are not drawn";
    bool data_shown = false;
    std::string wrong;
    wait_until(
        [&] {
            const QImage now = shot();
            if (!loading_or_data(now, why) && wrong.empty()) {
                wrong = why;
                now.save(QStringLiteral("startup_slow_sign_in_wrong.png"));
            }
            data_shown = std::ranges::all_of(data_areas, [&](const QRect& area) { return inked(now, area); });
            return data_shown;
        },
        60s);
    shot().save(QStringLiteral("startup_slow_sign_in_data.png"));
    EXPECT_TRUE(data_shown) << desktop.stderr_text();
    EXPECT_EQ(wrong, "") << "a frame showed neither the loading page nor the data";
    EXPECT_TRUE(signed_in_yet());
    const std::string err = desktop.stderr_text();
    EXPECT_EQ(err.find("not signed in"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not load"), std::string::npos) << err;
    // Every read of the file service went signed in.
    std::istringstream lines(read_file(requests));
    std::size_t reads = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (entry["target"].toString() != "/api/hox/rpc") continue;
        ++reads;
        EXPECT_FALSE(entry["credentials"].toArray().isEmpty()) << line;
        EXPECT_EQ(entry["status"].toInt(), 200) << line;
    }
    EXPECT_GT(reads, 0u);
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

// The inodes of the process's TCP connections to 127.0.0.1:port that are established.
std::set<std::string> connections_to(pid_t pid, std::uint16_t port) {
    std::set<std::string> established;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", unsigned(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode &&
            state == "01" && remote.ends_with(wanted))
            established.insert(inode);
    }
    std::set<std::string> owned;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with("socket:[") && established.contains(target.substr(8, target.size() - 9)))
            owned.insert(target.substr(8, target.size() - 9));
    }
    return owned;
}

// A read the daemon never answers (its file-service calls held a minute) does not keep the
// program alive once it is told to quit: the read ends at once, where the process used to wait
// for its 20 s deadline, invisible, before it exited.
TEST(Startup, QuittingWithAReadInFlightEndsPromptly) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    const fs::path fixtures = home.path() / ".kel" / "root" / ".daemon";
    fs::create_directories(fixtures);
    std::ofstream(fixtures / "script.json")
        << R"({"faults":[{"match":{"method":"POST","path":"/api/hox/rpc"},"delayMs":60000}]})";
    run_capture("HOME=" + home.path().string() + " KEL_STANDIN_SAMPLE_DATA=1 " +
                std::string(KEL_DAEMON_BINARY) + " service start --port " + std::to_string(port) +
                " --role primary --peer-browse --host 127.0.0.1 --web --json >/dev/null 2>&1");
    ASSERT_EQ(test_support::loopback_get_status(port, "/api/desktop-workspace/config"), 200);

    Desktop desktop(home.path(),
                    {{"KEL_PORT", std::to_string(port)},
                     {"XDG_STATE_HOME", (home.path() / ".local" / "state").string()}},
                    {"--vaultrin"});
    ASSERT_FALSE(desktop.find_window("Files \u2014 Vaultrin").empty()) << desktop.stderr_text();
    // A connection of the program's that stays open: a read the daemon holds (the watch's probes
    // close at once).
    std::set<std::string> held;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto before = connections_to(desktop.pid(), port);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            const auto after = connections_to(desktop.pid(), port);
            held.clear();
            std::ranges::set_intersection(before, after, std::inserter(held, held.begin()));
            return !held.empty();
        },
        30s))
        << desktop.stderr_text();

    const auto told = std::chrono::steady_clock::now();
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - told, 5s) << "the program waited for a read no window needs";
}

// A program on the shared daemon's port whose daemon, once started, serves the sample data.
std::map<std::string, std::string> sample_data_env(const fs::path& home, std::uint16_t port) {
    return {{"KEL_PORT", std::to_string(port)},
            {"KEL_STANDIN_SAMPLE_DATA", "1"},
            {"XDG_STATE_HOME", (home / ".local" / "state").string()}};
}

// The shared daemon stopped behind the program's back (its own tool's stop): the program says so
// on standard error, starts it again through the tool as at start-up and signs in again, all
// while its window stays open, and it still ends cleanly.
TEST(Startup, TheSharedDaemonStoppedMidSessionIsStartedAgain) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    auto env = sample_data_env(home.path(), port);
    env["KEL_DESKTOP_STARTUP_TRACE"] = "1";
    Desktop desktop(home.path(), env, {"--vaultrin"});
    ASSERT_FALSE(desktop.find_window("Files \u2014 Vaultrin").empty()) << desktop.stderr_text();
    // The window can show before the start-up's own daemon start and sign-in are done (the built-in
    // app needs no compile): the outage comes after them, mid-session.
    ASSERT_TRUE(wait_until(
        [&] { return desktop.stderr_text().find(": daemon checked") != std::string::npos; }, 30s))
        << desktop.stderr_text();
    ASSERT_EQ(count_of(tool_log(home.path()), "\"start\""), 1u) << tool_log(home.path());

    run_capture("HOME=" + home.path().string() + " " + std::string(KEL_DAEMON_BINARY) +
                " service stop --json >/dev/null 2>&1");
    const std::string gone = "The daemon is not running on port " + std::to_string(port);
    EXPECT_TRUE(wait_until([&] { return desktop.stderr_text().find(gone) != std::string::npos; }, 30s))
        << desktop.stderr_text();
    EXPECT_TRUE(wait_until(
        [&] {
            return count_of(tool_log(home.path()), "\"start\"") == 2u &&
                   test_support::loopback_get_status(port, "/api/desktop-workspace/config") == 200;
        },
        60s))
        << tool_log(home.path()) << desktop.stderr_text();
    EXPECT_FALSE(desktop.exited()) << desktop.stderr_text();
    EXPECT_EQ(desktop.stderr_text().find("not signed in"), std::string::npos) << desktop.stderr_text();

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
    // Started once more for the outage, never stopped by the program.
    EXPECT_EQ(count_of(tool_log(home.path()), "\"start\""), 2u);
}

// Told to quit while the daemon watch is still starting the stopped daemon again (the tool slowed
// to hold the restart open): the program ends cleanly within the quit's bound, where it used to
// be killed by a fault once the restart went on to sign in with the program's state gone.
TEST(Startup, QuittingWhileTheStoppedDaemonIsStartedAgainEndsCleanly) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    auto env = sample_data_env(home.path(), port);
    env["KEL_STANDIN_START_DELAY_MS"] = "1500";
    Desktop desktop(home.path(), env, {"--vaultrin"});
    ASSERT_FALSE(desktop.find_window("Files \u2014 Vaultrin").empty()) << desktop.stderr_text();
    ASSERT_TRUE(wait_until(
        [&] { return test_support::loopback_get_status(port, "/api/desktop-workspace/config") == 200; },
        30s))
        << tool_log(home.path()) << desktop.stderr_text();
    const std::size_t starts = count_of(tool_log(home.path()), "\"start\"");

    run_capture("HOME=" + home.path().string() + " " + std::string(KEL_DAEMON_BINARY) +
                " service stop --json >/dev/null 2>&1");
    // The watch has run the tool again, which waits before it starts the daemon.
    ASSERT_TRUE(
        wait_until([&] { return count_of(tool_log(home.path()), "\"start\"") == starts + 1; }, 30s))
        << tool_log(home.path()) << desktop.stderr_text();

    const auto told = std::chrono::steady_clock::now();
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - told, 8s) << "the quit outlasted its bound";
}

// A kept session that is corrupt (bytes that are no record) or revoked (a record the daemon no
// longer knows) never stops the program: it signs in again with the home's access key and shows
// the app's data, keeping one good session in place of the bad one. Without a usable key it opens
// the app all the same and says why it is not signed in.
TEST(Startup, ACorruptOrRevokedKeptSessionSignsInAgainOrSaysWhyWithoutACrash) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    name_the_owner(home.path());
    const std::uint16_t port = test_support::free_loopback_port();
    const std::string listings = sample_data_listings(home.path() / ".kel" / "root") + kSignedInOwner;
    const fs::path state = home.path() / ".local" / "state";
    const fs::path sessions = state / "kel-desktop" / "sessions";
    const std::map<std::string, std::string> env = {{"KEL_PORT", std::to_string(port)},
                                                    {"KEL_STANDIN_SAMPLE_DATA", "1"},
                                                    {"XDG_STATE_HOME", state.string()}};
    const AppCase vaultrin{"--vaultrin", "Files \u2014 Vaultrin", "vaultrin", 1440, 900};
    const std::string account = "localhost:" + std::to_string(port) + "\t";
    auto keep = [&](const std::string& text) {
        std::ofstream(sessions, std::ios::binary | std::ios::trunc) << text;
        fs::permissions(sessions, fs::perms::owner_read | fs::perms::owner_write);
    };
    // The first start signs in and keeps a good session.
    {
        Desktop desktop(home.path(), env, {vaultrin.flag});
        expect_app_start_page(desktop, home.path(), vaultrin, listings);
    }
    ASSERT_EQ(count_of(read_file(sessions), account), 1u) << read_file(sessions);

    // {"s":"revoked-session","r":"revoked-refresh"} as the store writes records: hex of JSON.
    std::string revoked_record;
    for (unsigned char c : std::string(R"({"s":"revoked-session","r":"revoked-refresh"})")) {
        revoked_record += "0123456789abcdef"[c >> 4];
        revoked_record += "0123456789abcdef"[c & 15];
    }
    const struct {
        const char* name;
        std::string kept;
    } cases[] = {
        {"corrupt", std::string("\x01\xff garbage without a tab\n") + account + "zz-not-hex\n"},
        {"revoked", account + revoked_record + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keep(c.kept);
        Desktop desktop(home.path(), env, {vaultrin.flag});
        expect_app_start_page(desktop, home.path(), vaultrin, listings);
        const std::string err = desktop.stderr_text();
        EXPECT_EQ(err.find("not signed in"), std::string::npos) << err;
        const std::string now = read_file(sessions);
        EXPECT_EQ(count_of(now, account), 1u) << now;
        EXPECT_EQ(now.find(revoked_record), std::string::npos) << "the revoked session is kept";
        EXPECT_EQ(now.find("zz-not-hex"), std::string::npos) << "the corrupt session is kept";
    }

    // A corrupt session and a key others may read: no sign-in, the reason on standard error, the
    // window open all the same and the program ending cleanly.
    keep("corrupt\n");
    const fs::path key = home.path() / ".kel" / ".hox" / "access-key";
    ASSERT_TRUE(fs::exists(key));
    fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    Desktop desktop(home.path(), env, {vaultrin.flag});
    EXPECT_FALSE(desktop.find_window(vaultrin.title).empty()) << desktop.stderr_text();
    EXPECT_TRUE(wait_until(
        [&] {
            return desktop.stderr_text().find("not signed in to the daemon on port " +
                                              std::to_string(port)) != std::string::npos;
        },
        30s))
        << desktop.stderr_text();
    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
    fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::remove);
}

// A home holding an access key, and a session kept for `port` from an earlier run
// ({"s":"kept-session","r":"kept-refresh"} as the store writes records: hex of JSON).
void keep_key_and_session(const fs::path& home, std::uint16_t port) {
    const fs::path key = home / ".kel" / ".hox" / "access-key";
    fs::create_directories(key.parent_path());
    std::ofstream(key) << "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ\n";
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    std::string kept_record;
    for (unsigned char c : std::string(R"({"s":"kept-session","r":"kept-refresh"})")) {
        kept_record += "0123456789abcdef"[c >> 4];
        kept_record += "0123456789abcdef"[c & 15];
    }
    const fs::path sessions = home / ".local" / "state" / "kel-desktop" / "sessions";
    fs::create_directories(sessions.parent_path());
    std::ofstream(sessions) << "localhost:" << port << "\t" << kept_record << "\n";
    fs::permissions(sessions, fs::perms::owner_read | fs::perms::owner_write);
}

// A workspace configuration the program would take, so only the port check keeps it unused.
constexpr const char* kImpostorConfig =
    R"({"ok":true,"config":{"groups":[{"id":"g","label":"G","items":[{"id":"i","label":"Impostor","url":"http://localhost:1/"}]}]}})";

// Another account's program listening on the shared port first: the program asks it for the key
// proof and nothing else, refuses it naming the port, and exits before any window or daemon start.
// A session kept for the port from an earlier run never goes to it. Running a listener as another
// account needs root, as CI runs.
TEST(Startup, AnotherAccountsProgramOnTheSharedPortIsRefused) {
    if (auto why = test_support::ForeignListener::unavailable()) GTEST_SKIP() << *why;
    test_support::TempDir home;
    const std::uint16_t port = test_support::free_loopback_port();
    test_support::ForeignListener impostor({.port = port, .body = kImpostorConfig});
    ASSERT_TRUE(impostor.ready()) << "the impostor did not start";
    keep_key_and_session(home.path(), port);

    Desktop desktop(home.path(), {{"KEL_PORT", std::to_string(port)}}, {"--kel-photos"});
    const int status = desktop.wait_exit(60s);
    const std::string requests = impostor.stop();

    EXPECT_EQ(status, 1) << desktop.stderr_text();
    const std::string err = desktop.stderr_text();
    EXPECT_NE(err.find("Port " + std::to_string(port) + " is held by a program of another account (uid 65534)"),
              std::string::npos)
        << err;
    EXPECT_EQ(requests, "POST /.well-known/service/api/owner/challenge HTTP/1.1\n");
    EXPECT_EQ(tool_log(home.path()), "") << "no daemon start against the port";
}

// Another account binding the shared port after the program found it free and before its daemon
// could: the tool's start fails as the daemon cannot bind, the program checks the port again
// before its first request, refuses it naming the port and exits. Only the key challenge reaches
// the impostor: no workspace request, no mesh bootstrap, not the kept session.
TEST(Startup, AnotherAccountTakingThePortDuringTheStartIsRefused) {
    if (auto why = test_support::ForeignListener::unavailable()) GTEST_SKIP() << *why;
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    keep_key_and_session(home.path(), port);

    // The tool waits before it starts the daemon: the impostor binds in that gap.
    Desktop desktop(home.path(), {{"KEL_PORT", std::to_string(port)}, {"KEL_STANDIN_START_DELAY_MS", "3000"}},
                    {"--kel-photos"});
    ASSERT_TRUE(wait_until([&] { return count_of(tool_log(home.path()), "\"start\"") == 1u; }, 30s))
        << desktop.stderr_text();
    test_support::ForeignListener impostor({.port = port, .body = kImpostorConfig});
    ASSERT_TRUE(impostor.ready()) << "the impostor did not start";
    const int status = desktop.wait_exit(60s);
    const std::string requests = impostor.stop();

    EXPECT_EQ(status, 1) << desktop.stderr_text();
    const std::string err = desktop.stderr_text();
    // Asked about this test's port: another daemon may serve the default one on this machine.
    EXPECT_EQ(run_capture("HOME=" + home.path().string() + " KEL_PORT=" + std::to_string(port) +
                          " " + std::string(KEL_DAEMON_BINARY) + " service status --json 2>/dev/null"),
              "{\"status\":\"down\"}\n")
        << "the tool's start is not done";
    EXPECT_NE(err.find("Port " + std::to_string(port) + " is held by a program of another account (uid 65534)"),
              std::string::npos)
        << err;
    EXPECT_EQ(requests, "POST /.well-known/service/api/owner/challenge HTTP/1.1\n");
}

// Whether some pixel of the rectangle is near black, as the page's text is.
bool has_dark_pixel(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 60) return true;
        }
    }
    return false;
}

TEST(Startup, DesktopShellShowsTheSidebarAndTheFirstItemsPage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    const fs::path requests = home.path() / "requests.jsonl";
    test_support::DevDaemon daemon({"--request-log", requests.string()});
    const std::string port = std::to_string(daemon.port());
    Desktop desktop(home.path(), {{"KEL_PORT", port}, {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}},
                    {"--desktop-shell"});

    const std::string window = desktop.find_window("KEL Desktop");
    ASSERT_FALSE(window.empty()) << desktop.stderr_text();
    const std::string geometry = run_capture("xdotool getwindowgeometry --shell " + window);
    EXPECT_NE(geometry.find("WIDTH=1280\nHEIGHT=820"), std::string::npos) << geometry;

    // The daemon's configuration names channel chat as the active item; its page is asked for on
    // its package host and drawn right of the 236-pixel sidebar, below the 45-pixel header.
    QImage shot;
    const bool shown = wait_until(
        [&] {
            shot = QGuiApplication::primaryScreen()
                       ->grabWindow(static_cast<WId>(std::stoull(window)))
                       .toImage();
            return read_file(requests).find("\"host\":\"channel-chat.localhost:" + port + "\"") !=
                       std::string::npos &&
                   close_colour(shot.pixelColor(4, 400), QColor(0xf3, 0xf4, 0xf6)) &&
                   has_dark_pixel(shot, QRect(236 + 4, 45 + 4, 200, 40));
        },
        60s);
    shot.save(QStringLiteral("desktop_shell_window.png"));
    EXPECT_TRUE(shown) << desktop.stderr_text() << read_file(requests);
    // The header's white and the sidebar's right border between the two.
    EXPECT_TRUE(close_colour(shot.pixelColor(700, 5), Qt::white));
    EXPECT_FALSE(close_colour(shot.pixelColor(235, 400), QColor(0xf3, 0xf4, 0xf6)));
    // The shell's web view came from the library beside the program.
    EXPECT_EQ(on_demand_libraries_mapped(desktop.pid()),
              "kel-desktop-web.so\nlibQt6Qml.so\nlibQt6Quick.so\nlibQt6WebEngineCore.so\n");

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

// The desktop shell's sidebar as the window shows it, once it is drawn and two grabs half a second
// apart agree; a null picture when it never settles.
QImage settled_shell_sidebar(const std::string& window) {
    QImage last;
    QImage sidebar;
    wait_until(
        [&] {
            sidebar = QGuiApplication::primaryScreen()
                          ->grabWindow(static_cast<WId>(std::stoull(window)))
                          .toImage()
                          .copy(0, 0, 236, 820);
            const bool same = !last.isNull() && sidebar == last;
            last = sidebar;
            if (!same) std::this_thread::sleep_for(400ms);
            // Entries below the sidebar's header: its title alone is no sidebar.
            return same && has_dark_pixel(sidebar, QRect(8, 60, 220, 200));
        },
        60s);
    return has_dark_pixel(sidebar, QRect(8, 60, 220, 200)) ? sidebar : QImage();
}

// A shell a later start asks for (handed over to the program running for the home) is the shell a
// first start opens: the same seeded sidebar, entry for entry, as drawn.
TEST(Startup, ADesktopShellHandedOverShowsTheSidebarOfAFirstStartsShell) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::DevDaemon daemon;
    const std::map<std::string, std::string> env{{"KEL_PORT", std::to_string(daemon.port())},
                                                 {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}};
    QImage first_sidebar;
    {
        test_support::TempDir home;
        Desktop first(home.path(), env, {"--desktop-shell"});
        const std::string window = first.find_window("KEL Desktop");
        ASSERT_FALSE(window.empty()) << first.stderr_text();
        first_sidebar = settled_shell_sidebar(window);
        ASSERT_FALSE(first_sidebar.isNull()) << "the first start's shell drew no sidebar";
        first_sidebar.save(QStringLiteral("shell_sidebar_first_start.png"));
        ::kill(first.pid(), SIGTERM);
        EXPECT_EQ(first.wait_exit(30s), 0) << first.stderr_text();
    }

    test_support::TempDir home;
    Desktop running(home.path(), env);
    ASSERT_FALSE(running.find_window(kMainWindowTitle).empty()) << running.stderr_text();
    Desktop later(home.path(), env, {"--desktop-shell"}, KEL_DESKTOP_BINARY, std::nullopt, "later.err");
    EXPECT_EQ(later.wait_exit(30s), 0) << later.stderr_text();
    const std::string window = running.find_window("KEL Desktop");
    ASSERT_FALSE(window.empty()) << running.stderr_text();
    const QImage handed_sidebar = settled_shell_sidebar(window);
    if (!handed_sidebar.isNull()) handed_sidebar.save(QStringLiteral("shell_sidebar_handed_over.png"));
    ASSERT_FALSE(handed_sidebar.isNull()) << "the handed-over shell's sidebar is empty";
    EXPECT_TRUE(handed_sidebar == first_sidebar) << "the two shells' sidebars differ";
    ::kill(running.pid(), SIGTERM);
    EXPECT_EQ(running.wait_exit(30s), 0) << running.stderr_text();
}

// An isolated instance: its own daemon, stopped once when the program quits.
// A start with a web view, twice, in a home where an older version left the web engine's files in
// the old folder and the new one alike: the old folder goes and is not made again, and standard
// error carries neither the move's complaints nor the web engine's start-up report.
TEST(StartupOutput, AWebViewStartLeavesNoOldFolderAndNoEngineReport) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::TempDir home;
    test_support::DevDaemon daemon;
    const fs::path data = home.path() / ".local/share";
    fs::create_directories(data / "KEL Desktop" / "QtWebEngine" / "Default");
    std::ofstream(data / "KEL Desktop" / "QtWebEngine" / "Default" / "Cookies") << "old";
    fs::create_directories(data / "kel-desktop" / "QtWebEngine" / "Default");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Desktop desktop(home.path(),
                        {{"KEL_PORT", std::to_string(daemon.port())}, {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}},
                        {"--desktop-shell"});
        ASSERT_FALSE(desktop.find_window("KEL Desktop").empty()) << desktop.stderr_text();
        // The shell's web view has started the engine, which keeps its files by the program's name.
        ASSERT_TRUE(wait_until(
            [&] {
                return on_demand_libraries_mapped(desktop.pid()).find("libQt6WebEngineCore.so") != std::string::npos &&
                       fs::exists(data / "kel-desktop" / "web-profile");
            },
            60s))
            << desktop.stderr_text();
        std::this_thread::sleep_for(2s);
        ::kill(desktop.pid(), SIGTERM);
        EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
        const std::string err = desktop.stderr_text();
        EXPECT_EQ(err.find("moving to the base directories"), std::string::npos) << err;
        EXPECT_EQ(err.find("Init Parameters"), std::string::npos) << err;
        EXPECT_EQ(err.find("qt.webenginecontext"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(data / "KEL Desktop")) << "the old folder is made again";
        EXPECT_TRUE(fs::exists(data / "kel-desktop" / "QtWebEngine"));
    }
}

fs::path write_isolated_settings(const fs::path& home) {
    const fs::path settings = home / "settings.json";
    std::ofstream(settings) << R"({"name":"Iso Test","instance":"isolated","exposePort":false})";
    return settings;
}

TEST(Startup, IsolatedInstanceStopsItsDaemonOnceOnTerminate) {
    test_support::TempDir home;
    PrivateXServer x;
    ASSERT_FALSE(x.display().empty());
    Desktop desktop(home.path(),
                    {{"DISPLAY", x.display()},
                     {"KEL_DESKTOP_SETTINGS", write_isolated_settings(home.path()).string()}});
    ASSERT_FALSE(desktop.find_window(kMainWindowTitle, x.display()).empty()) << desktop.stderr_text();
    ::kill(desktop.pid(), SIGTERM);
    ASSERT_EQ(desktop.wait_exit(60s), 0) << desktop.stderr_text();
    const std::string log = tool_log(home.path());
    EXPECT_EQ(count_of(log, "\"--instance\",\"desktop-iso-test\""), 2u) << log;
    EXPECT_EQ(count_of(log, "[\"service\",\"stop\",\"--instance\",\"desktop-iso-test\"]"), 1u)
        << log;
    EXPECT_EQ(count_of(desktop.stderr_text(), "no system tray; running without a tray icon"), 1u);
}

TEST(Startup, TrayQuitRunsTheQuitHook) {
    test_support::TempDir home;
    PrivateXServer x;
    ASSERT_FALSE(x.display().empty());
    const std::string on_display = "DISPLAY=" + x.display() + " ";
    TrayHost tray(x.display());
    // The program looks for a tray once, as it starts: the host must own the tray selection by
    // then. A loaded machine may take many seconds to bring the host up.
    ASSERT_TRUE(wait_until([&] { return tray_selection_owned(x.display()); }, 60s))
        << "the tray host never took the tray selection";

    Desktop desktop(home.path(),
                    {{"DISPLAY", x.display()},
                     {"KEL_DESKTOP_SETTINGS", write_isolated_settings(home.path()).string()}});
    ASSERT_FALSE(desktop.find_window(kMainWindowTitle, x.display()).empty()) << desktop.stderr_text();
    EXPECT_EQ(count_of(desktop.stderr_text(), "no system tray"), 0u) << desktop.stderr_text();

    // The icon is a small window of the program's, embedded in the tray host.
    std::string icon;
    ASSERT_TRUE(wait_until(
        [&] {
            for (std::istringstream ids(run_capture(on_display + "xdotool search --pid " +
                                                    std::to_string(desktop.pid()) +
                                                    " 2>/dev/null"));
                 std::getline(ids, icon);) {
                const auto g =
                    run_capture(on_display + "xdotool getwindowgeometry --shell " + icon);
                if (g.find("WIDTH=") != std::string::npos &&
                    g.find("WIDTH=1440") == std::string::npos &&
                    std::stoi(g.substr(g.find("WIDTH=") + 6)) <= 64) {
                    return true;
                }
            }
            return false;
        },
        60s));
    // Open its menu and take its last item, Quit; the quit hook then stops the instance. (The icon
    // sits at the screen's top right, clear of the centred main window.)
    ASSERT_TRUE(wait_until(
        [&] {
            run_capture(on_display + "xdotool mousemove --window " + icon +
                        " 4 4 click 3 sleep 0.5 key Up key Return");
            return count_of(tool_log(home.path()), "\"stop\"") > 0;
        },
        30s));
    ASSERT_EQ(desktop.wait_exit(60s), 0) << desktop.stderr_text();
    EXPECT_EQ(count_of(tool_log(home.path()),
                       "[\"service\",\"stop\",\"--instance\",\"desktop-iso-test\"]"),
              1u);
}

}  // namespace

namespace {

// A 16 kHz mono 16-bit WAV: a tone, then silence.
void write_tone_then_silence(const fs::path& file, double tone_s, double silence_s) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < int(tone_s * 16000); ++i)
        samples.push_back(std::int16_t(12000 * std::sin(2 * 3.14159265358979 * 440 * i / 16000.0)));
    samples.resize(samples.size() + std::size_t(silence_s * 16000), 0);
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = std::uint32_t(samples.size() * 2);
    std::ofstream out(file, std::ios::binary);
    out << "RIFF" << u32(36 + data) << "WAVE"
        << "fmt " << u32(16) << u16(1) << u16(1) << u32(16000) << u32(32000) << u16(2) << u16(16)
        << "data" << u32(data);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(data));
}

// Where the running strip's confirm pill and timer sit from the mic button's top left, laid out
// the way the window lays the voice-input out at this width while its run listens.
struct StripPlaces {
    QPoint confirm;
    QRect timer;
};
StripPlaces strip_places(const std::string& page_json, float width) {
    const std::string app =
        R"({"manifest":{"defaultPage":"home","pages":{"home":{"tree":"h.json"}}},"pages":{"home":)" +
        page_json + "}}";
    store_tests::FakeWorld world;
    VopRuntimeStore store(store_tests::bundle_from_text(app), std::nullopt, world.env());
    auto entry = std::make_shared<VoiceUi>();
    entry->phase = voice::kPhaseListening;
    store.text_fields().keep_voice_record("node:note", entry);
    store.text_fields().attach_input("note", false, nullptr);
    const VopJsonNode* node = store.find_node_by_id("note");
    EXPECT_TRUE(node);
    ui::Surface surface;
    surface.set_viewport({width, 400});
    surface.set_root(ui::div().w(width).child(voice_ui::render_voice_input(
        *node, store, renderer::page_theme(store), "Dictation", "", renderer::UiCx{})));
    const auto mic = ui::find(surface.root(), "vop-vi-mic-note");
    const auto confirm = ui::find(surface.root(), "vop-vi-confirm-note");
    EXPECT_TRUE(mic && confirm);
    // The timer sits just left of the cancel pill.
    const auto cancel = ui::find(surface.root(), "vop-vi-cancel-note");
    const float mx = mic->bounds.x, my = mic->bounds.y;
    return {QPoint(int(confirm->bounds.x + confirm->bounds.width / 2 - mx),
                   int(confirm->bounds.y + confirm->bounds.height / 2 - my)),
            QRect(int(cancel->bounds.x - 48 - mx), int(cancel->bounds.y - my), 40,
                  int(cancel->bounds.height))};
}

std::size_t line_count_with(const std::string& text, const std::string& a, const std::string& b) {
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
    return n;
}

}  // namespace

// How many of the phrase's words the text holds, each counted once, in any letter case.
std::size_t words_heard(const std::string& phrase, std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::istringstream wanted(phrase), got(text);
    std::vector<std::string> heard{std::istream_iterator<std::string>(got), {}};
    std::size_t n = 0;
    for (std::string word; wanted >> word;)
        if (std::ranges::find(heard, word) != heard.end()) ++n;
    return n;
}

// Pixels of the status row's error colour (a clear red) in a region of a picture.
int red_ink(const QImage& picture) {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++n;
        }
    return n;
}

// A dictation page in the program, its microphone a file (`KEL_DESKTOP_FAKE_MIC`), against a
// development daemon of its own that logs every request. Where the page's controls are comes from
// the offscreen renderer's layout of the same page.
class VoiceDictation : public ::testing::Test {
protected:
    void open(const std::string& fixture, const std::vector<std::string>& daemon_args = {}) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
        std::vector<std::string> args{"--request-log", requests.string()};
        args.insert(args.end(), daemon_args.begin(), daemon_args.end());
        daemon = std::make_unique<test_support::DevDaemon>(args);
        desktop = std::make_unique<Desktop>(
            home.path(), std::map<std::string, std::string>{{"KEL_PORT", std::to_string(daemon->port())},
                                                            {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"},
                                                            {"KEL_DESKTOP_FAKE_MIC", mic_file.string()},
                                                            {"KEL_DESKTOP_VOICE_DEBUG", "1"},
                                                            {"KEL_DESKTOP_VOICE_CLIPS_DIR", (home.path() / "clips").string()}},
            std::vector<std::string>{"--vop-ir", "vop-app:" + fixture});

        window = desktop->first_window();
        ASSERT_FALSE(window.empty()) << desktop->stderr_text();
        const std::string geometry = run_capture("xdotool getwindowgeometry --shell " + window);
        ASSERT_NE(geometry.find("WIDTH=1440\nHEIGHT=900"), std::string::npos) << geometry;

        const std::string tree_text = run_capture(std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT + "/" + fixture +
                                                  " --size 1440x900 --out " + (home.path() / "idle.png").string() +
                                                  " 2>/dev/null");
        const auto tree = QJsonDocument::fromJson(QByteArray::fromStdString(tree_text));
        ASSERT_TRUE(tree.isObject()) << tree_text;
        std::vector<Box> boxes;
        collect_boxes(tree.object(), boxes);
        auto box = [&](const std::string& id) {
            auto it = std::ranges::find(boxes, id, &Box::id);
            EXPECT_NE(it, boxes.end()) << id;
            return it == boxes.end() ? Box{} : *it;
        };
        mic = box("vop-vi-mic-note");
        submit = box("vop-vi-submit-note");
        card = box("view-box");
        strip = strip_places(read_file(fs::path(KEL_REPO_ROOT) / fixture / "pages/home.json"), float(card.width));
        timer = strip.timer.translated(mic.x, mic.y);
        // The field's text area, left of the buttons on the mic's row.
        field = QRect(card.x + 24, mic.y + 8, 300, 20);

        // The page is compiled after the window opens: the mic is there once the idle picture is.
        idle = QImage(QString::fromStdString((home.path() / "idle.png").string()));
        ASSERT_TRUE(wait_until(
            [&] {
                return close_colour(shot().pixelColor(mic.x + mic.width / 2, mic.y + 2),
                                    idle.pixelColor(mic.x + mic.width / 2, mic.y + 2));
            },
            60s));
        empty_field = shot().copy(field);
    }
    void TearDown() override {
        if (!desktop) return;
        ::kill(desktop->pid(), SIGTERM);
        EXPECT_EQ(desktop->wait_exit(30s), 0) << desktop->stderr_text();
    }

    QImage shot() {
        return QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(std::stoull(window))).toImage();
    }
    void click(int x, int y) {
        run_capture("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                    " click 1");
    }
    // A point inside the mic button, clear of its icon: the button is filled differently while it
    // records.
    QPoint mic_fill() const { return QPoint(mic.x + 5, mic.y + mic.height / 2); }
    bool recording(const QImage& s) const { return !close_colour(s.pixelColor(mic_fill()), idle.pixelColor(mic_fill())); }
    // Records until the strip's timer has moved `seconds` times (the file plays in real time), then
    // confirms; returns once the mic button shows that recording has ended.
    void record(int seconds) {
        click(mic.x + mic.width / 2, mic.y + mic.height / 2);
        QImage last_timer;
        ASSERT_TRUE(wait_until(
            [&] {
                const QImage s = shot();
                if (!recording(s)) return false;
                last_timer = s.copy(timer);
                return true;
            },
            20s))
            << desktop->stderr_text();
        for (int i = 0; i < seconds; ++i)
            ASSERT_TRUE(wait_until(
                [&] {
                    const QImage now = shot().copy(timer);
                    if (now == last_timer) return false;
                    last_timer = now;
                    return true;
                },
                20s));
        click(mic.x + strip.confirm.x(), mic.y + strip.confirm.y());
        const bool stopped = wait_until([&] { return !recording(shot()); }, 20s);
        if (!stopped) shot().save(QStringLiteral("voice_dictation_still_recording.png"));
        ASSERT_TRUE(stopped) << "still recording after the strip's confirm was pressed";
    }
    std::size_t transcribe_outcomes() { return count_of(desktop->stderr_text(), "[voice] transcribe outcome"); }
    // Presses the send button and returns the text the page's save action was sent.
    std::string submit_text() {
        click(submit.x + submit.width / 2, submit.y + submit.height / 2);
        std::string text;
        wait_until(
            [&] {
                std::istringstream lines(read_file(requests));
                for (std::string line; std::getline(lines, line);) {
                    const auto entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                    const auto body = QJsonDocument::fromJson(entry["body"].toString().toUtf8()).object();
                    if (body["path"].toString() == "/apps/notes/.actions/save") {
                        text = body["args"].toObject()["text"].toString().toStdString();
                        return true;
                    }
                }
                return false;
            },
            30s);
        shot().save(QString::fromStdString("voice_dictation_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png"));
        return text;
    }

    test_support::TempDir home;
    const fs::path mic_file = home.path() / "speech.wav";
    const fs::path requests = home.path() / "requests.jsonl";
    std::unique_ptr<test_support::DevDaemon> daemon;
    std::unique_ptr<Desktop> desktop;
    std::string window;
    Box mic{}, submit{}, card{};
    StripPlaces strip;
    QRect timer, field;
    QImage idle, empty_field;
};

constexpr const char* kDictationPage = "runtimes/desktop/tests/fixtures/voice/dictation";

TEST_F(VoiceDictation, TheFakeMicDictatesIntoAVoiceInputAndItsSubmitRunsTheExec) {
    write_tone_then_silence(mic_file, 3.0, 2.0);
    const fs::path script = home.path() / "script.json";
    std::ofstream(script) << R"({"ai":{"transcribe":{"text":"hello world"}}})";
    ASSERT_NO_FATAL_FAILURE(open(kDictationPage, {"--script", script.string()}));

    ASSERT_NO_FATAL_FAILURE(record(1));
    ASSERT_TRUE(wait_until(
        [&] { return read_file(requests).find(".actions/transcribe") != std::string::npos; }, 30s))
        << desktop->stderr_text();
    ASSERT_TRUE(wait_until([&] { return shot().copy(field) != empty_field; }, 30s))
        << "the transcript never reached the field";

    EXPECT_EQ(submit_text(), "hello world") << read_file(requests);
    EXPECT_EQ(line_count_with(read_file(requests), "/dev/ai/.actions/transcribe", "exec"), 1u)
        << "one segment, one transcription";
    // The file microphone came from the microphone's library beside the program.
    const std::string mapped = on_demand_libraries_mapped(desktop->pid());
    EXPECT_NE(mapped.find("kel-desktop-mic.so\n"), std::string::npos) << mapped;
    EXPECT_NE(mapped.find("libsndfile.so\n"), std::string::npos) << mapped;
}

TEST_F(VoiceDictation, ASpokenPhraseLandsInTheFieldAsItsWords) {
    const std::string phrase = "two three four five";
    ASSERT_EQ(std::system(("espeak-ng -v en-us -w '" + mic_file.string() + "' '" + phrase + "'").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(open(kDictationPage));

    ASSERT_NO_FATAL_FAILURE(record(3));
    ASSERT_TRUE(wait_until([&] { return shot().copy(field) != empty_field; }, 60s))
        << "the transcript never reached the field\n" << desktop->stderr_text();
    const std::string text = submit_text();
    EXPECT_GE(words_heard(phrase, text), 3u) << text << "\n" << desktop->stderr_text();
}

TEST_F(VoiceDictation, ASilentClipAddsNothing) {
    write_tone_then_silence(mic_file, 0.0, 3.0);
    ASSERT_NO_FATAL_FAILURE(open(kDictationPage));

    ASSERT_NO_FATAL_FAILURE(record(2));
    // Whatever the clip was sent as has come back (or nothing was sent): a word typed now is all
    // the field holds.
    const std::size_t asked = line_count_with(read_file(requests), "/dev/ai/.actions/transcribe", "exec");
    ASSERT_TRUE(wait_until([&] { return transcribe_outcomes() >= asked; }, 60s)) << desktop->stderr_text();
    EXPECT_EQ(shot().copy(field), empty_field);
    // The window takes the focus first; the click then lands in the field before the keys do.
    run_capture("xdotool windowfocus --sync " + window + " mousemove --window " + window + " " +
                std::to_string(field.x() + 10) + " " + std::to_string(field.center().y()) + " click 1 type quiet");
    const bool typed = wait_until([&] { return shot().copy(field) != empty_field; }, 20s);
    shot().save(QStringLiteral("voice_dictation_silent.png"));
    ASSERT_TRUE(typed) << "the typed word never showed\n" << desktop->stderr_text();
    EXPECT_EQ(submit_text(), "quiet") << read_file(requests);
}

TEST_F(VoiceDictation, AChinesePageShowsThatThereIsNoRecognizerForItsLanguage) {
    ASSERT_EQ(std::system(("espeak-ng -v cmn -w '" + mic_file.string() + "' '你好世界'").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(open("runtimes/desktop/tests/fixtures/voice/dictation_zh"));
    // The row under the field, where the status line shows.
    const QRect status(card.x + 8, mic.y + mic.height + 6, 300, 24);
    ASSERT_EQ(red_ink(shot().copy(status)), 0);

    ASSERT_NO_FATAL_FAILURE(record(2));
    ASSERT_TRUE(wait_until([&] { return red_ink(shot().copy(status)) > 30; }, 60s))
        << "no error line under the field\n" << desktop->stderr_text();
    EXPECT_NE(desktop->stderr_text().find("no recognizer for zh"), std::string::npos) << desktop->stderr_text();
    EXPECT_NE(read_file(requests).find(R"(\"language\":\"zh\")"), std::string::npos) << read_file(requests);
    EXPECT_EQ(shot().copy(field), empty_field) << "nothing was written into the field";
    shot().save(QStringLiteral("voice_dictation_no_recognizer.png"));
}

// A screen reader's view, from outside the process: on a private session bus with the
// accessibility bus a desktop session has, the AT-SPI client library finds the default app's
// controls by their names and roles.
TEST(Startup, AScreenReaderFindsTheDefaultAppsControlsByName) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    test_support::DevDaemon daemon;
    test_support::TempDir home;

    AccessibilityBus bus;
    ASSERT_TRUE(bus.started());
    const std::string on_bus = bus.on_bus();
    std::map<std::string, std::string> env = bus.program_env();
    env.insert({{"KEL_PORT", std::to_string(daemon.port())}, {"KEL_DESKTOP_NO_DAEMON_AUTOSTART", "1"}});
    Desktop desktop(home.path(), env);

    // The reader: walks the process's accessible tree until every wanted "role=name" shows.
    const fs::path reader = home.path() / "reader.py";
    std::ofstream(reader) << R"(import sys, time, pyatspi
pid, wanted = int(sys.argv[1]), set(sys.argv[2:])
def walk(node, seen, depth=0):
    try:
        seen.add(node.getRoleName() + "=" + (node.name or ""))
        kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for kid in kids:
        if kid is not None and depth < 80:
            walk(kid, seen, depth + 1)
seen = set()
deadline = time.time() + 60
while time.time() < deadline:
    seen = set()
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, seen)
        except Exception:
            pass
    if wanted <= seen:
        break
    time.sleep(0.5)
print("\n".join(sorted(seen)))
sys.exit(0 if wanted <= seen else 1)
)";
    // Each card's Open button says what it opens.
    const std::vector<std::string> wanted{"link=Home", "link=Files", "push button=Say hello",
                                          "push button=Open Files", "push button=Open Notes",
                                          "push button=Open Settings", "heading=Welcome",
                                          "text=What should we call you?"};
    // Debian's own interpreter, which the AT-SPI client library is installed for.
    std::string command = on_bus + "/usr/bin/python3 " + reader.string() + " " + std::to_string(desktop.pid());
    for (const auto& w : wanted) command += " '" + w + "'";
    const std::string seen = run_capture(command + " 2>&1");
    for (const auto& w : wanted)
        EXPECT_NE(seen.find(w + "\n"), std::string::npos) << w << " in\n" << seen << desktop.stderr_text();

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

namespace {

// A session bus with the accessibility bus on it, as a desktop session starts them, for the life
// of the object; empty `address` when it could not be started.
struct AccessibilityBus {
    std::string address;
    pid_t bus = -1, launcher = -1;
    AccessibilityBus() {
        std::istringstream lines(run_capture("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        std::string pid;
        std::getline(lines, address);
        std::getline(lines, pid);
        if (address.empty() || pid.empty()) return;
        bus = pid_t(std::stoi(pid));
        const std::string started = run_capture(
            "DBUS_SESSION_BUS_ADDRESS='" + address +
            "' sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & echo $!'");
        if (!started.empty()) launcher = pid_t(std::stoi(started));
    }
    ~AccessibilityBus() {
        if (launcher > 0) ::kill(launcher, SIGTERM);
        if (bus > 0) ::kill(bus, SIGTERM);
    }
};

// Reads a process's accessible tree: one line "WINDOW\tROLE=NAME\tX Y" (the screen point at the
// middle of the element, -1 -1 for one with no place on screen) for every element of every window,
// once each `WINDOW\tROLE=NAME` wanted is there or the time is up.
// Each look reads every element anew: the client library keeps an element's interfaces, name and
// role from its first read, and a web page's document read before the page's first layout has no
// place on screen then, which it would keep for every later look. An element without a place
// hides nothing under it: a screen reader walks on into it, and so does this.
constexpr const char* kTreeReader = R"(import sys, time, pyatspi
pid, bound, wanted = int(sys.argv[1]), float(sys.argv[2]), set(sys.argv[3:])
def walk(node, window, out, depth=0):
    try:
        node.clear_cache()
        name = (node.name or "").replace("\t", " ").replace("\n", " ")
        role = node.getRoleName()
        kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    try:
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = x + w // 2, y + h // 2
    except Exception:
        x = y = -1
    out.append((window, role + "=" + name, x, y))
    for kid in kids:
        if kid is not None and depth < 120:
            walk(kid, window, out, depth + 1)
deadline = time.time() + bound
while True:
    out = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
            for i in range(app.childCount):
                frame = app.getChildAtIndex(i)
                frame.clear_cache()
                walk(frame, (frame.name or ""), out)
        except Exception:
            pass
    seen = {w + "\t" + e for w, e, _, _ in out}
    if wanted <= seen or time.time() > deadline:
        break
    time.sleep(0.5)
for w, e, x, y in out:
    print(w + "\t" + e + "\t" + str(x) + " " + str(y))
)";

struct Accessible {
    std::string window, element;
    int x = 0, y = 0;
};

// The process's accessible elements once every "WINDOW\tROLE=NAME" wanted shows, or after 60 s.
std::vector<Accessible> accessible_tree(const fs::path& home, const std::string& bus, pid_t pid,
                                        const std::vector<std::string>& wanted) {
    const fs::path reader = home / "tree_reader.py";
    if (!fs::exists(reader)) std::ofstream(reader) << kTreeReader;
    // Debian's own interpreter, which the AT-SPI client library is installed for.
    std::string command = "DBUS_SESSION_BUS_ADDRESS='" + bus + "' /usr/bin/python3 " + reader.string() +
                          " " + std::to_string(pid) + " 60";
    for (const auto& w : wanted) command += " '" + w + "'";
    std::vector<Accessible> tree;
    std::istringstream lines(run_capture(command + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const auto a = line.find('\t'), b = line.rfind('\t');
        if (a == std::string::npos || a == b) continue;
        Accessible e{line.substr(0, a), line.substr(a + 1, b - a - 1)};
        std::istringstream(line.substr(b + 1)) >> e.x >> e.y;
        tree.push_back(std::move(e));
    }
    return tree;
}

std::string window_elements(const std::vector<Accessible>& tree, const std::string& window) {
    std::string out;
    for (const auto& e : tree)
        if (e.window == window) out += e.element + "\n";
    return out;
}

const Accessible* find_accessible(const std::vector<Accessible>& tree, const std::string& window,
                                  const std::string& element) {
    for (const auto& e : tree)
        if (e.window == window && e.element == element) return &e;
    return nullptr;
}

// As a new user starts it with `./dev run`: a fresh home with the local chat identity, the shared
// daemon started by the program with the sample data and the checkout's apps, a tray host. Each of
// the tray's web entries and Instances' "Open this computer" opens a window whose page shows what
// it stands for, read from the window's accessible tree, and none links to itself; the Tinket
// Manager leads on to an app's page, which opens that app's own page window.
TEST(Startup, TheTraysWebEntriesAndThisComputerLeadToWorkingPagesUnderDevRun) {
    test_support::TempDir home;
    SharedDaemonCleanup cleanup{home.path()};
    const std::uint16_t port = test_support::free_loopback_port();
    const std::uint16_t chat_port = test_support::free_loopback_port();
    ASSERT_EQ(std::system(("HOME=" + home.path().string() + " " + KEL_DAEMON_BINARY +
                           " channel connect --port " + std::to_string(chat_port) + " >/dev/null")
                              .c_str()),
              0);
    AccessibilityBus bus;
    ASSERT_FALSE(bus.address.empty());
    PrivateXServer x;
    ASSERT_FALSE(x.display().empty());
    const std::string on_display = "DISPLAY=" + x.display() + " ";
    TrayHost tray(x.display());
    // The program looks for a tray once, as it starts: the host must own the tray selection by
    // then, which comes after its window does. A loaded machine may take many seconds.
    ASSERT_TRUE(wait_until([&] { return tray_selection_owned(x.display()); }, 60s))
        << "the tray host never took the tray selection";

    Desktop desktop(home.path(), {{"DISPLAY", x.display()},
                                  {"KEL_PORT", std::to_string(port)},
                                  {"KEL_CHAT_PORT", std::to_string(chat_port)},
                                  {"KEL_STANDIN_CHAT_PORT", std::to_string(chat_port)},
                                  {"KEL_STANDIN_SAMPLE_DATA", "1"},
                                  {"KEL_STANDIN_TINKETS", std::string(KEL_REPO_ROOT) + "/tinkets"},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus.address},
                                  {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                  // The web engine's pages reach the accessible tree only when asked.
                                  {"QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1"}});
    ASSERT_FALSE(desktop.find_window(kMainWindowTitle, x.display()).empty()) << desktop.stderr_text();

    std::string icon;
    ASSERT_TRUE(wait_until(
        [&] {
            for (std::istringstream ids(run_capture(on_display + "xdotool search --pid " +
                                                    std::to_string(desktop.pid()) + " 2>/dev/null"));
                 std::getline(ids, icon);) {
                const auto g = run_capture(on_display + "xdotool getwindowgeometry --shell " + icon);
                if (g.find("WIDTH=") != std::string::npos && std::stoi(g.substr(g.find("WIDTH=") + 6)) <= 64)
                    return true;
            }
            return false;
        },
        20s));
    // The tray menu's entry `index` (from 0, separators not counted) chosen with the keyboard.
    auto choose_from_tray = [&](int index) {
        std::string keys;
        for (int i = 0; i <= index; ++i) keys += " key Down";
        run_capture(on_display + "xdotool mousemove --window " + icon + " 4 4 click 3 sleep 0.7" + keys +
                    " key Return");
    };
    // Clicks the element's middle, its window raised first: the web windows open over each other.
    auto click_at = [&](const Accessible& e) {
        EXPECT_GE(e.x, 0) << e.element << " has no place on screen";
        const std::string window = desktop.find_window(e.window, x.display(), 5s);
        run_capture(on_display + "xdotool windowraise " + window + " sleep 0.3 mousemove " +
                    std::to_string(e.x) + " " + std::to_string(e.y) + " click 1");
    };

    struct Entry {
        int index;
        std::string title;
        std::vector<std::string> shows;
        std::string self_link;
    };
    const Entry entries[] = {
        {3, "Channel Chat", {"heading=Channel Chat", "heading=# KelDesktop", "push button=Send"}, "link=Channel Chat"},
        {4, "KEL Factory", {"heading=KEL Factory", "link=Channel Chat: # factory"}, "link=KEL Factory"},
        {5, "Tinket Manager", {"heading=Tinket Manager", "link=KEL Photos", "link=My Kel Computer"}, "link=Tinket Manager"},
        {6, "HOX Explorer", {"heading=HOX Explorer", "link=Photos/", "link=Documents/"}, "link=HOX Explorer"},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.title);
        choose_from_tray(entry.index);
        ASSERT_FALSE(desktop.find_window(entry.title, x.display(), 30s).empty()) << desktop.stderr_text();
        std::vector<std::string> wanted;
        for (const auto& s : entry.shows) wanted.push_back(entry.title + "\t" + s);
        const auto tree = accessible_tree(home.path(), bus.address, desktop.pid(), wanted);
        const std::string shown = window_elements(tree, entry.title);
        bool all_shown = true;
        for (const auto& s : entry.shows) {
            EXPECT_NE(shown.find(s + "\n"), std::string::npos) << s << " in\n" << shown;
            all_shown = all_shown && shown.find(s + "\n") != std::string::npos;
        }
        // What the program and its web engine said, for a page that stayed empty.
        if (!all_shown) ADD_FAILURE() << desktop.stderr_text();
        EXPECT_EQ(shown.find(entry.self_link + "\n"), std::string::npos) << "links to itself:\n" << shown;
        EXPECT_EQ(shown.find("not signed in"), std::string::npos) << shown;
    }

    // On from the Tinket Manager to an app's page, which opens the app in its own page window.
    auto tree = accessible_tree(home.path(), bus.address, desktop.pid(), {"Tinket Manager\tlink=KEL Photos"});
    const Accessible* photos = find_accessible(tree, "Tinket Manager", "link=KEL Photos");
    ASSERT_NE(photos, nullptr) << window_elements(tree, "Tinket Manager");
    click_at(*photos);
    const std::string open_photos = "link=Open KEL Photos in its own window";
    tree = accessible_tree(home.path(), bus.address, desktop.pid(), {"Tinket Manager\t" + open_photos});
    const Accessible* open = find_accessible(tree, "Tinket Manager", open_photos);
    ASSERT_NE(open, nullptr) << window_elements(tree, "Tinket Manager");
    click_at(*open);
    EXPECT_FALSE(desktop.find_window("KEL Photos", x.display(), 60s).empty()) << desktop.stderr_text();

    // Instances' "Open this computer" opens the default app's page, which opens the app itself.
    choose_from_tray(2);
    ASSERT_FALSE(desktop.find_window("Peers & Instances", x.display(), 60s).empty()) << desktop.stderr_text();
    tree = accessible_tree(home.path(), bus.address, desktop.pid(),
                           {"Peers & Instances\tpush button=Open this computer"});
    const Accessible* computer = find_accessible(tree, "Peers & Instances", "push button=Open this computer");
    ASSERT_NE(computer, nullptr) << window_elements(tree, "Peers & Instances");
    click_at(*computer);
    const std::string open_computer = "link=Open My Kel Computer in its own window";
    std::string page_window;
    ASSERT_TRUE(wait_until(
        [&] {
            tree = accessible_tree(home.path(), bus.address, desktop.pid(), {});
            for (const auto& e : tree)
                if (e.element == open_computer) page_window = e.window;
            return !page_window.empty();
        },
        60s))
        << desktop.stderr_text();
    const std::string shown = window_elements(tree, page_window);
    // The window opened without a title of its own is named by its page, not by its address.
    EXPECT_EQ(page_window, "My Kel Computer");
    EXPECT_NE(shown.find("heading=My Kel Computer\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("link=My Kel Computer\n"), std::string::npos) << "links to itself:\n" << shown;

    ::kill(desktop.pid(), SIGTERM);
    EXPECT_EQ(desktop.wait_exit(30s), 0) << desktop.stderr_text();
}

}  // namespace
