#pragma once

// What the benchmarks that start programs on an X server share: a development daemon serving on a
// free port from a fresh home, the child's environment, and a watch on the X server that hears
// windows being mapped and reads single pixels of them without slowing down what it watches.

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include "support/daemon_owner.hpp"
#include "support/free_port.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace bench_launch {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
    return out;
}

inline double clock_ms(Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

struct Probe {
    QPoint at;
    QColor colour;
    QString id;  // the element whose centre it is, named when a run fails
};

inline void collect(const QJsonObject& node, const QImage& picture, std::vector<Probe>& out) {
    if (!node["id"].toString().isEmpty()) {
        const QPoint at(static_cast<int>(node["x"].toDouble() + node["width"].toDouble() / 2),
                        static_cast<int>(node["y"].toDouble() + node["height"].toDouble() / 2));
        out.push_back({at, picture.pixelColor(at), node["id"].toString()});
    }
    for (const auto child : node["children"].toArray()) collect(child.toObject(), picture, out);
}

// The laid-out element with this id (an empty object when there is none).
inline QJsonObject find_by_id(const QJsonObject& node, const QString& id) {
    if (node["id"].toString() == id) return node;
    for (const auto child : node["children"].toArray()) {
        if (auto found = find_by_id(child.toObject(), id); !found.isEmpty()) return found;
    }
    return {};
}

inline bool close_to(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// The benchmark's own X connection: it hears every top-level window being mapped and reads single
// pixels of a window.
class XWatch {
public:
    XWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        masks_ = visual_masks(*screen);
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        net_wm_pid_ = atom("_NET_WM_PID");
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_string_ = atom("UTF8_STRING");
        xcb_flush(connection_);
    }
    ~XWatch() { xcb_disconnect(connection_); }
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    bool usable() const { return xcb_connection_has_error(connection_) == 0 && masks_.red != 0; }

    // The first window of `pid` titled `title` (any title when empty) that is mapped before the
    // deadline.
    std::optional<xcb_window_t> wait_for_map(pid_t pid, std::string_view title,
                                             Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (auto event = owned(xcb_poll_for_event(connection_))) {
                if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
                if (window_pid(map->window) == pid &&
                    (title.empty() || window_title(map->window) == title)) {
                    return map->window;
                }
            }
            if (!wait_for_events(deadline)) return std::nullopt;
        }
        return std::nullopt;
    }

    // The colours of the window's pixels at these points (transparent where one cannot be read),
    // all requests sent before the first reply is read.
    std::vector<QColor> pixels(xcb_window_t window, const std::vector<QPoint>& points) {
        std::vector<xcb_get_image_cookie_t> cookies;
        cookies.reserve(points.size());
        for (const auto& at : points) {
            cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                            static_cast<std::int16_t>(at.x()),
                                            static_cast<std::int16_t>(at.y()), 1, 1, ~0u));
        }
        std::vector<QColor> out;
        out.reserve(points.size());
        for (auto cookie : cookies) {
            auto reply = owned(xcb_get_image_reply(connection_, cookie, nullptr));
            out.push_back(reply ? pixel_colour(*reply) : QColor(Qt::transparent));
        }
        return out;
    }

    // Whether every probe pixel of the window is within 8 per channel of its expected colour.
    bool shows(xcb_window_t window, const std::vector<Probe>& probes) {
        std::vector<QPoint> points;
        points.reserve(probes.size());
        for (const auto& p : probes) points.push_back(p.at);
        const auto seen = pixels(window, points);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (!close_to(seen[i], probes[i].colour)) return false;
        }
        return true;
    }

    // Drops the events heard so far, then sleeps a millisecond or until more arrive.
    void pause() {
        while (owned(xcb_poll_for_event(connection_))) {
        }
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, 1);
    }

private:
    struct Masks {
        std::uint32_t red = 0, green = 0, blue = 0;
    };

    static Masks visual_masks(const xcb_screen_t& screen) {
        for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem != 0;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == screen.root_visual) {
                    return {visuals.data->red_mask, visuals.data->green_mask,
                            visuals.data->blue_mask};
                }
            }
        }
        return {};
    }

    static int channel(std::uint32_t pixel, std::uint32_t mask) {
        return static_cast<int>((pixel & mask) >> __builtin_ctz(mask)) & 0xff;
    }

    QColor pixel_colour(const xcb_get_image_reply_t& reply) const {
        if (xcb_get_image_data_length(&reply) < 4) return QColor(Qt::transparent);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(&reply), sizeof pixel);
        return QColor(channel(pixel, masks_.red), channel(pixel, masks_.green),
                      channel(pixel, masks_.blue));
    }

    xcb_atom_t atom(std::string_view name) {
        auto reply = owned(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    ReplyPtr<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name,
                                                xcb_atom_t type) {
        return owned(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, 256), nullptr));
    }

    pid_t window_pid(xcb_window_t window) {
        auto reply = property(window, net_wm_pid_, XCB_ATOM_CARDINAL);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) return 0;
        std::uint32_t pid = 0;
        std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
        return static_cast<pid_t>(pid);
    }

    std::string window_title(xcb_window_t window) {
        auto reply = property(window, net_wm_name_, utf8_string_);
        if (!reply) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }

    bool wait_for_events(Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(left.count())) >= 0 &&
               xcb_connection_has_error(connection_) == 0;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    Masks masks_;
    xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_string_ = XCB_ATOM_NONE;
};

// The program's environment: this process's, with the values below put in place.
class ChildEnv {
public:
    void set(const std::string& name, const std::string& value) {
        overrides_.push_back(name + "=" + value);
    }

    std::vector<char*> entries() {
        std::vector<char*> out;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::ranges::any_of(overrides_, [&](const std::string& o) {
                return entry.substr(0, entry.find('=') + 1) == o.substr(0, o.find('=') + 1);
            });
            if (!replaced) out.push_back(*e);
        }
        for (auto& o : overrides_) out.push_back(o.data());
        out.push_back(nullptr);
        return out;
    }

private:
    std::vector<std::string> overrides_;
};

// One watch for the whole run: the X server may refuse connections opened one after another
// while programs come and go.
inline XWatch& x_watch() {
    static XWatch watch;
    return watch;
}

// The run's watch, or none (the benchmark skipped with the reason) without an X server to watch.
inline XWatch* x_watch_or_skip(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return nullptr;
    }
    XWatch& x = x_watch();
    if (!x.usable()) {
        state.SkipWithError("cannot watch the X server's windows");
        return nullptr;
    }
    return &x;
}

// A development daemon serving from a fresh home on a free port, with the options the program
// wants, for as long as this lives; the environment a program started against it gets.
class BenchDaemon {
public:

    BenchDaemon()
        : home_(std::filesystem::temp_directory_path() /
                ("kel-bench-" + std::to_string(::getpid()))),
          port_(std::to_string(test_support::free_loopback_port())) {
        std::filesystem::create_directories(home_);
        for (const auto& [name, value] :
             {std::pair<std::string, std::string>{"HOME", home_.string()},
              {"XDG_DATA_HOME", (home_ / ".local/share").string()},
              // The program's compile cache, in this home: the first start fills it.
              {"XDG_CACHE_HOME", (home_ / ".cache").string()},
              {"KEL_PORT", port_}}) {
            env_.set(name, value);
            prefix_ += name + "=" + value + " ";
        }
        env_.set("QT_QPA_PLATFORM", "xcb");
        if (::getuid() == 0) env_.set("QTWEBENGINE_DISABLE_SANDBOX", "1");
        test_support::name_the_daemon_owner(home_);
        run_capture(prefix_ + KEL_DAEMON_BINARY + " service start --port " + port_ +
                    " --role primary --peer-browse --host 127.0.0.1 --web --json >/dev/null 2>&1");
    }
    ~BenchDaemon() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    BenchDaemon(const BenchDaemon&) = delete;
    BenchDaemon& operator=(const BenchDaemon&) = delete;

    const std::filesystem::path& home() const { return home_; }
    ChildEnv& env() { return env_; }
    // Stops the daemon (a program started in env() then starts it again itself).
    void stop() { run_capture(prefix_ + KEL_DAEMON_BINARY + " service stop --json >/dev/null 2>&1"); }

private:
    std::filesystem::path home_;
    std::string port_;
    std::string prefix_;
    ChildEnv env_;
};

// Starts the program with these arguments in this environment.
inline std::optional<pid_t> spawn(const std::string& binary, std::vector<std::string> args,
                                  ChildEnv& child_env) {
    auto env = child_env.entries();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0)
        return std::nullopt;
    return pid;
}

// Asks the program to end and waits for it.
inline void stop_program(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The median of the values (0 for none).
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Resident size of a running process in MiB, from /proc (0 when it cannot be read).
inline double resident_mib(pid_t pid) {
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib / 1024.0;
}

}  // namespace bench_launch
