#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// From process start to the first frame of my-kel-computer's start page on the screen, with the
// development daemon already serving. Needs an X server: xvfb-run build/bench/kel_bench
// --benchmark_filter=FirstPagePaint. The page counts as painted when the window's pixels match
// the offscreen renderer's picture of the page at the centre of every laid-out element with an id.
//
// The watch must not slow down what it watches: it waits on the X connection for the window's
// map instead of searching for it, and then reads only the probe pixels, one pixel each, all
// requests sent before the first reply is read, with a millisecond's sleep between checks.
// KEL_BENCH_DESKTOP names another kel-desktop to start (another build, for A/B runs).
// KEL_DESKTOP_STARTUP_TRACE=1 passes through to the program, whose steps then print on the
// same clock as the spawn, map and paint lines printed here.

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
    return out;
}

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

double clock_ms(Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

struct Probe {
    QPoint at;
    QColor colour;
};

void collect(const QJsonObject& node, const QImage& picture, std::vector<Probe>& out) {
    if (!node["id"].toString().isEmpty()) {
        const QPoint at(static_cast<int>(node["x"].toDouble() + node["width"].toDouble() / 2),
                        static_cast<int>(node["y"].toDouble() + node["height"].toDouble() / 2));
        out.push_back({at, picture.pixelColor(at)});
    }
    for (const auto child : node["children"].toArray()) collect(child.toObject(), picture, out);
}

bool close_to(const QColor& a, const QColor& b) {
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

    // The first window of `pid` titled `title` that is mapped before the deadline.
    std::optional<xcb_window_t> wait_for_map(pid_t pid, std::string_view title,
                                             Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (auto event = owned(xcb_poll_for_event(connection_))) {
                if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
                if (window_pid(map->window) == pid && window_title(map->window) == title) {
                    return map->window;
                }
            }
            if (!wait_for_events(deadline)) return std::nullopt;
        }
        return std::nullopt;
    }

    // Whether every probe pixel of the window is within 8 per channel of its expected colour.
    bool shows(xcb_window_t window, const std::vector<Probe>& probes) {
        std::vector<xcb_get_image_cookie_t> cookies;
        cookies.reserve(probes.size());
        for (const auto& p : probes) {
            cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                            static_cast<std::int16_t>(p.at.x()),
                                            static_cast<std::int16_t>(p.at.y()), 1, 1, ~0u));
        }
        bool all = true;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            auto reply = owned(xcb_get_image_reply(connection_, cookies[i], nullptr));
            // Replies are read to the end even after a mismatch, so none is left queued.
            if (!all) continue;
            all = reply != nullptr && close_to(pixel_colour(*reply), probes[i].colour);
        }
        return all;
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

}  // namespace

static void BM_ProgramStartToFirstPagePaint(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    XWatch x;
    if (!x.usable()) {
        state.SkipWithError("cannot watch the X server's windows");
        return;
    }
    const bool trace = std::getenv("KEL_DESKTOP_STARTUP_TRACE") != nullptr;
    const char* other_desktop = std::getenv("KEL_BENCH_DESKTOP");
    const std::string desktop = other_desktop != nullptr ? other_desktop : KEL_DESKTOP_BINARY;

    const fs::path home = fs::temp_directory_path() / ("kel-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const std::string port = std::to_string(free_port());
    ChildEnv child_env;
    std::string env_prefix;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"HOME", home.string()},
                                      {"XDG_DATA_HOME", (home / ".local/share").string()},
                                      {"KEL_PORT", port}}) {
        child_env.set(name, value);
        env_prefix += name + "=" + value + " ";
    }
    child_env.set("QT_QPA_PLATFORM", "xcb");
    if (::getuid() == 0) child_env.set("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // The daemon serves before the first run, with the options the program wants.
    run_capture(env_prefix + KEL_DAEMON_BINARY + " service start --port " + port +
                " --role primary --peer-browse --host 127.0.0.1 --web --json >/dev/null 2>&1");

    const fs::path expected_png = home / "expected.png";
    const auto tree = QJsonDocument::fromJson(QByteArray::fromStdString(
        run_capture(std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT +
                    "/tinkets/my-kel-computer/.vop --size 1440x900 --out " + expected_png.string() +
                    " 2>/dev/null")));
    std::vector<Probe> probes;
    collect(tree.object(), QImage(QString::fromStdString(expected_png.string())), probes);
    if (probes.empty()) {
        state.SkipWithError("kel-render gave no layout");
        fs::remove_all(home);
        return;
    }

    double window_ms = 0;
    for (auto _ : state) {
        auto env = child_env.entries();
        const auto start = Clock::now();
        char* child_argv[] = {const_cast<char*>(desktop.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, desktop.c_str(), nullptr, nullptr, child_argv, env.data()) != 0) {
            state.SkipWithError("cannot start kel-desktop");
            break;
        }
        const auto deadline = start + std::chrono::seconds(60);
        const auto window = x.wait_for_map(pid, "KEL Desktop", deadline);
        const auto shown = Clock::now();
        bool painted = false;
        while (window && !painted && Clock::now() < deadline) {
            painted = x.shows(*window, probes);
            if (!painted) x.pause();
        }
        const auto end = Clock::now();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (trace) {
            std::fprintf(stderr,
                         "bench: spawned at %.1f, window mapped at %.1f, page painted at %.1f\n",
                         clock_ms(start), clock_ms(shown), clock_ms(end));
        }
        if (!painted) {
            state.SkipWithError("the start page was not painted within 60 s");
            break;
        }
        window_ms += std::chrono::duration<double, std::milli>(shown - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["window_shown_ms"] =
        benchmark::Counter(window_ms, benchmark::Counter::kAvgIterations);
    state.counters["probes"] = static_cast<double>(probes.size());

    run_capture(env_prefix + KEL_DAEMON_BINARY + " service stop --json >/dev/null 2>&1");
    fs::remove_all(home);
}
BENCHMARK(BM_ProgramStartToFirstPagePaint)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
