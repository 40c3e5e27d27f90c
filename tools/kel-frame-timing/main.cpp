// kel-frame-timing [--runs N] [--only NAME[,NAME...]] [--keep]
//
// Input to changed frame through the real window: the program started as `./dev run` starts it
// (a development daemon the program starts itself, in a fresh home, on ports of its own; the
// built-in apps' sample data), on an X server of its own whose screen the tool reads from the
// server's framebuffer file. Clicks and wheel notches go in through XTest; the program's frame
// trace (KEL_DESKTOP_FRAME_TRACE=1) says when each frame was handed over and what it cost. Each
// interaction runs N times (20 by default) and the table gives the median and 90th percentile of
// its first changed frame and of its last frame before the window went quiet, from the trace, and
// the same two from the framebuffer. `--only spatial` times the showcase's spatial page: its first
// visit (a program of its own each run, as only the first starts the web engine), its repeat
// visits from the start page in one program, and in one program its visits once the views kept of
// it went (half a minute on the start page). `--only memory` instead reads the resident memory the
// program holds after the same clicks (from /proc, by mapping, with the part in mapped files and of
// that the pages it wrote, which only swap takes) beside a bare Qt Widgets window of its size
// started the same way, a program of its own each of N runs;
// the showcase's rows are at start, back on its start page after its other pages, and in a program
// of its own on the spatial page, back on the start page and once the maps' views it kept are let
// go; each row also adds up the web engine's processes.
// `--only list,markdown-peer,list-first,pages-peer` measures the program beside small Qt Widgets
// peers drawing the same content (bench/peer_window/), both windows up at once on a wider screen
// and each input alternated between them, and gives the ratio of their medians from the screen.
// `--only render` needs no X server: kel-render drawing the generated list page to a PNG beside
// the list peer drawing its QListWidget to one on the offscreen platform, each a process of its
// own, alternated; it gives their times from start to exit and their peak resident memory (the
// child's ru_maxrss), kel-render printing its element tree (to nothing) and with --no-tree.
// KEL_FRAME_TIMING_DESKTOP names another kel-desktop to start (another build, for A/B runs),
// KEL_FRAME_TIMING_RENDER another kel-render. KEL_FRAME_TIMING_SMAPS=DIR keeps the program's
// /proc/PID/smaps at each memory row there.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame_timing.hpp"
#include "peer_content.hpp"
#include "support/free_port.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: kel-frame-timing [--runs N] [--only NAME[,NAME...]] [--sizes N[,N...]] [--keep]\n"
    "names: pages, folder, photos, markdown, spatial; not run unless named: memory, and the rows\n"
    "beside a Qt Widgets peer (bench/peer_window/), alternated with it in one run:\n"
    "  list           wheel notch, a page of N one-line text rows / a QListWidget of N rows\n"
    "  markdown-peer  wheel notch, a markdown node of N elements / a QTextBrowser of it\n"
    "  list-first     start to the first frame showing the rows, and any blank picture before\n"
    "  pages-peer     the default app's page clicks / a QStackedWidget page of 30 cards\n"
    "  render         kel-render of a page of N rows to a PNG / the list peer's to a PNG: time\n"
    "                 to exit and peak resident memory, offscreen (no X server)\n"
    "--sizes gives the N of list, markdown-peer, list-first and render (1000,10000,100000). The pages\n"
    "are generated into the build tree and opened with --vop-ir PAGE-FILE; the ratio is the\n"
    "program's median over the peer's, both from the screen. For example:\n"
    "  kel-frame-timing --runs 20 --only list,markdown-peer,list-first,pages-peer\n";

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// A child process with its own environment; standard error to `err_fd` when given.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
            int err_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleep_ms(50);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string run_capture(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const pid_t pid = spawn(argv, env, pipefd[1], null_fd);
    ::close(pipefd[1]);
    ::close(null_fd);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(pipefd[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return out;
}

// An X server of the tool's own, its screen kept in a file the tool reads as the server draws.
struct XServer {
    pid_t pid = -1;
    std::string display;
    fs::path fbdir;

    bool start(const fs::path& dir, int width) {
        fbdir = dir;
        fs::create_directories(fbdir);
        int pipefd[2];
        if (::pipe(pipefd) != 0) return false;
        const int null_fd = ::open("/dev/null", O_WRONLY);
        pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipefd[1]), "-screen", "0",
                     std::to_string(width) + "x1080x24", "-fbdir", fbdir.string(), "-nolisten", "tcp", "-ac"},
                    {"PATH=/usr/bin:/bin"}, null_fd, null_fd);
        ::close(pipefd[1]);
        ::close(null_fd);
        std::string number;
        char c;
        while (::read(pipefd[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipefd[0]);
        if (pid <= 0 || number.empty()) return false;
        display = ":" + number;
        return true;
    }
    ~XServer() { end_process(pid); }
};

// The server's screen as it draws it: an XWD file Xvfb keeps mapped, read without asking the
// server anything, so reading slows down nothing the program does.
class Framebuffer {
public:
    bool open(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0) return false;
        struct stat st{};
        ::fstat(fd, &st);
        size_ = std::size_t(st.st_size);
        base_ = static_cast<const std::uint8_t*>(::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0));
        ::close(fd);
        if (base_ == MAP_FAILED) return (base_ = nullptr), false;
        auto field = [&](int i) {
            std::uint32_t v;
            std::memcpy(&v, base_ + 4 * i, 4);
            return __builtin_bswap32(v);  // XWD headers are big-endian
        };
        const std::uint32_t header = field(0), bpp = field(11), ncolors = field(19);
        width_ = int(field(4));
        height_ = int(field(5));
        stride_ = std::size_t(field(12));
        pixels_ = base_ + header + 12 * ncolors;  // an XWDColor is 12 bytes
        return bpp == 32 && pixels_ + stride_ * std::size_t(height_) <= base_ + size_;
    }
    ~Framebuffer() {
        if (base_) ::munmap(const_cast<std::uint8_t*>(base_), size_);
    }

    // A digest of every second pixel of every second row inside the rectangle, and whether all of
    // those pixels are one colour (a blank window).
    std::pair<std::uint64_t, bool> sample(int x0, int y0, int w, int h) const {
        std::uint64_t hash = 1469598103934665603ull;
        std::uint32_t first = 0;
        bool uniform = true, any = false;
        for (int y = std::max(0, y0); y < std::min(height_, y0 + h); y += 2) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(pixels_ + stride_ * std::size_t(y));
            for (int x = std::max(0, x0); x < std::min(width_, x0 + w); x += 2) {
                const std::uint32_t p = row[x] & 0xffffff;
                hash = (hash ^ p) * 1099511628211ull;
                if (!any) first = p, any = true;
                else if (p != first) uniform = false;
            }
        }
        return {hash, uniform};
    }

private:
    const std::uint8_t* base_ = nullptr;
    const std::uint8_t* pixels_ = nullptr;
    std::size_t size_ = 0, stride_ = 0;
    int width_ = 0, height_ = 0;
};

// The strip along a window's right edge that is left out of what the program's and the peers'
// windows are watched in: both draw their page's scroll bar there, and a bar shown again, fading
// or moving is not the content answering, so a window's first change is its content's.
constexpr int kBarStrip = 24;

// Watches a rectangle of the screen and keeps when it changed and whether it was blank then.
class ScreenWatch {
public:
    using Change = frame_timing::ScreenChange;
    ScreenWatch(const Framebuffer& fb, int x, int y, int w, int h)
        : fb_(fb), x_(x), y_(y), w_(w), h_(h), thread_([this] { run(); }) {}
    ~ScreenWatch() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Change> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    void run() {
        auto last = fb_.sample(x_, y_, w_, h_).first;
        while (!stop_) {
            const auto [hash, blank] = fb_.sample(x_, y_, w_, h_);
            if (hash != last) {
                std::lock_guard lock(mutex_);
                changes_.push_back({now_ms(), hash, blank});
                last = hash;
            }
            sleep_ms(0.5);
        }
    }
    const Framebuffer& fb_;
    int x_, y_, w_, h_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Change> changes_;
    std::thread thread_;
};

// Input through XTest and the windows' places, on the tool's own connection.
class XInput {
public:
    explicit XInput(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XInput() { xcb_disconnect(c_); }
    bool usable() const { return xcb_connection_has_error(c_) == 0; }

    void move(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x),
                            std::int16_t(y), 0);
        xcb_flush(c_);
    }
    // Press and release of the button, sent together; answers when they were sent.
    double click(int button) {
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME, root_, 0, 0, 0);
        const double sent = now_ms();
        xcb_flush(c_);
        return sent;
    }
    // The window's place on the screen and its size.
    std::optional<std::array<int, 4>> geometry(std::uint64_t window) {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, xcb_drawable_t(window)), nullptr);
        if (!g) return std::nullopt;
        auto* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, xcb_window_t(window), root_, 0, 0), nullptr);
        std::array<int, 4> r{t ? t->dst_x : 0, t ? t->dst_y : 0, g->width, g->height};
        std::free(g);
        std::free(t);
        return r;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

struct Setup {
    fs::path source, desktop, render, daemon_tool, home;
    std::string display;
    std::uint16_t port = 0, chat_port = 0;
};

// The environment `./dev run` gives the program, with the frame trace on.
std::vector<std::string> program_env(const Setup& s) {
    std::vector<std::string> env = {
        "HOME=" + s.home.string(),
        "XDG_CONFIG_HOME=" + (s.home / ".config").string(),
        "XDG_DATA_HOME=" + (s.home / ".local/share").string(),
        "XDG_CACHE_HOME=" + (s.home / ".cache").string(),
        "XDG_RUNTIME_DIR=" + (s.home / "run").string(),
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "DISPLAY=" + s.display,
        "QT_QPA_PLATFORM=xcb",
        "LANG=C.UTF-8",
        "KEL_DESKTOP_FRAME_TRACE=1",
        "KEL_STANDIN_SAMPLE_DATA=1",
        "KEL_STANDIN_TINKETS=" + (s.source / "tinkets").string(),
        "KEL_STANDIN_ROOT=" + (s.home / "served").string(),
        "KEL_PORT=" + std::to_string(s.port),
        "KEL_CHAT_PORT=" + std::to_string(s.chat_port),
        "KEL_STANDIN_CHAT_PORT=" + std::to_string(s.chat_port),
    };
    // No session bus is named, as none is on an X server of the tool's own: given any bus
    // address, even "disabled:", the program probes it for the Secret Service and maps libsecret
    // and GLib's gio for that, memory a person's start without a bus does not hold.
    if (::getuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return env;
}

// The program as `./dev run` starts it, with the frame trace on; its frame lines are kept.
class Program {
public:
    Program(const Setup& s, const std::vector<std::string>& args, const fs::path& log) {
        const std::vector<std::string> env = program_env(s);
        log_ = std::fopen(log.c_str(), "a");
        int pipefd[2];
        if (::pipe(pipefd) != 0) return;
        std::vector<std::string> argv{s.desktop.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const int null_fd = ::open("/dev/null", O_WRONLY);
        pid_ = spawn(argv, env, null_fd, pipefd[1]);
        ::close(null_fd);
        ::close(pipefd[1]);
        reader_ = std::thread([this, fd = pipefd[0]] { read_lines(fd); });
    }
    ~Program() {
        end_process(pid_);
        if (reader_.joinable()) reader_.join();
        if (log_) std::fclose(log_);
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return pid_; }
    std::vector<frame_timing::Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The first window the program drew, once it has drawn at least one frame.
    std::optional<std::uint64_t> first_window() {
        std::lock_guard lock(mutex_);
        if (frames_.empty()) return std::nullopt;
        return frames_.front().window;
    }
    double last_frame_at(std::uint64_t window) {
        std::lock_guard lock(mutex_);
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
            if (it->window == window) return it->at;
        return 0;
    }

private:
    void read_lines(int fd) {
        std::string pending;
        char buf[8192];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
            pending.append(buf, std::size_t(n));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (auto f = frame_timing::parse_frame_line(line)) {
                    std::lock_guard lock(mutex_);
                    frames_.push_back(*f);
                }
                if (log_) std::fprintf(log_, "%s\n", line.c_str());
            }
        }
        ::close(fd);
    }
    pid_t pid_ = -1;
    std::FILE* log_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<frame_timing::Frame> frames_;
};

// The laid-out element tree kel-render gives for an app's page at a size.
QJsonObject laid_out(const Setup& s, const std::string& app, const std::string& page, int w, int h) {
    const fs::path png = s.home / "render.png";
    std::vector<std::string> argv{s.render.string(), (s.source / "tinkets" / app / ".vop").string(), "--size",
                                  std::to_string(w) + "x" + std::to_string(h), "--out", png.string()};
    if (!page.empty()) argv.insert(argv.begin() + 2, {"--page", page});
    const std::string out = run_capture(argv, {"QT_QPA_PLATFORM=offscreen", "HOME=" + s.home.string(),
                                               "LANG=C.UTF-8", "PATH=/usr/bin:/bin"});
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

std::optional<std::array<int, 4>> bounds_of(const QJsonObject& node, const QString& id) {
    if (node["id"].toString() == id)
        return std::array<int, 4>{int(node["x"].toDouble()), int(node["y"].toDouble()),
                                  int(node["width"].toDouble()), int(node["height"].toDouble())};
    for (const auto child : node["children"].toArray())
        if (auto found = bounds_of(child.toObject(), id)) return found;
    return std::nullopt;
}

// One row of the table: the times of each run of one interaction.
struct Row {
    std::string name;
    std::vector<double> first, last, screen_first, screen_last;
    int missed = 0, blank = 0;
};

// A session of one program: its window, its screen and where its elements are. With no app, a
// page opened by its file, whose elements the tool does not look up.
class Session {
public:
    Session(const Setup& s, const Framebuffer& fb, XInput& input, std::vector<std::string> args,
            const std::string& app, const fs::path& log)
        : setup_(s), fb_(fb), input_(input), program_(s, args, log), app_(app) {}

    // Waits for the program's window and for it to stand still after loading.
    bool ready() {
        const auto deadline = Clock::now() + 90s;
        while (Clock::now() < deadline && !program_.first_window()) {
            if (!program_.running()) return false;
            sleep_ms(20);
        }
        if (!program_.first_window()) return false;
        window_ = *program_.first_window();
        if (!settle(1500, 60000)) return false;
        auto g = input_.geometry(window_);
        if (!g) return false;
        geometry_ = *g;
        watch_.emplace(fb_, geometry_[0], geometry_[1], geometry_[2] - kBarStrip, geometry_[3]);
        return app_.empty() || !tree("").isEmpty();
    }

    pid_t pid() const { return program_.pid(); }
    const std::array<int, 4>& geometry() const { return geometry_; }

    // The laid-out tree of one of the app's pages (its start page for ""), as offscreen drawing
    // gives it at the window's size.
    const QJsonObject& tree(const std::string& page) {
        auto it = trees_.find(page);
        if (it == trees_.end())
            it = trees_.emplace(page, laid_out(setup_, app_, page, geometry_[2], geometry_[3])).first;
        return it->second;
    }

    // The centre on the screen of the element as the page lays it out.
    std::optional<std::pair<int, int>> centre(const std::string& id, const std::string& page = "") {
        auto b = bounds_of(tree(page), QString::fromStdString(id));
        if (!b) return std::nullopt;
        return std::pair{geometry_[0] + (*b)[0] + (*b)[2] / 2, geometry_[1] + (*b)[1] + (*b)[3] / 2};
    }

    // Until the window has drawn nothing for `quiet` ms (false when that never came).
    bool settle(double quiet, double limit) {
        const double start = now_ms();
        while (now_ms() - start < limit) {
            const double last = std::max(program_.last_frame_at(window_), start);
            if (now_ms() - last >= quiet) return true;
            if (!program_.running()) return false;
            sleep_ms(10);
        }
        return false;
    }

    // Moves the pointer over the element (and lets its hover settle), clicks, and records the
    // frames that followed into the row.
    // `any_window` counts the frames of every window of the program: the first web view makes
    // the page's X window again, under another id.
    bool click(const std::string& id, Row& row, double quiet, const std::string& page = "",
               bool any_window = false) {
        auto at = centre(id, page);
        if (!at) {
            std::fprintf(stderr, "kel-frame-timing: no element %s on %s\n", id.c_str(), app_.c_str());
            return false;
        }
        input_.move(at->first, at->second);
        settle(200, 3000);
        return record(input_.click(1), row, quiet, any_window);
    }

    // A wheel notch (down, or up) with the pointer at the element's centre.
    // With `window_middle`, at the element's horizontal centre and the window's vertical middle
    // (a list whose rows the offscreen drawing does not have).
    bool wheel(const std::string& id, bool down, Row& row, const std::string& page = "",
               bool window_middle = false) {
        auto at = centre(id, page);
        if (at && window_middle) at->second = geometry_[1] + geometry_[3] / 2;
        if (!at) {
            std::fprintf(stderr, "kel-frame-timing: no element %s on %s\n", id.c_str(), app_.c_str());
            return false;
        }
        input_.move(at->first, at->second);
        settle(200, 3000);
        return record(input_.click(down ? 5 : 4), row, 300);
    }

    // A wheel notch (down, or up) over the middle of the window: for a generated page, which has
    // no app whose layout kel-render could give. A page of many rows may take seconds to give
    // the notch its frame, so the quiet time counts from that frame, not from the notch.
    bool wheel_middle(bool down, Row& row) {
        input_.move(geometry_[0] + geometry_[2] / 2, geometry_[1] + geometry_[3] / 2);
        settle(200, 3000);
        const double sent = input_.click(down ? 5 : 4);
        await_frame(sent, 30000);
        return record(sent, row, 300);
    }

    // Clicks the element and, as soon as the click's first frame is out, turns the wheel a notch
    // down over the window's middle: how long input waits on the work the click started after
    // its frame. Only the wheel's own frames count, from the trace: the one it asks for and those
    // of the glide it starts, which is what shows when a frame was already asked for.
    bool wheel_after_click(const std::string& id, Row& row, double quiet) {
        auto at = centre(id);
        if (!at) {
            std::fprintf(stderr, "kel-frame-timing: no element %s on %s\n", id.c_str(), app_.c_str());
            return false;
        }
        input_.move(at->first, at->second);
        settle(200, 3000);
        const double clicked = input_.click(1);
        auto click_drawn = [&] {
            for (const auto& f : program_.frames())
                if (f.at >= clicked && f.caused_at() >= clicked) return true;
            return false;
        };
        for (const double until = clicked + 3000; now_ms() < until && !click_drawn();) sleep_ms(0.5);
        input_.move(geometry_[0] + geometry_[2] / 2, geometry_[1] + geometry_[3] / 2);
        return record(input_.click(5), row, quiet, true, {"input:wheel", "timer:animation"});
    }

private:
    // Until a frame the input may have caused is out, the program has quit, or `limit` ms passed.
    void await_frame(double sent, double limit) {
        while (now_ms() < sent + limit && program_.running()) {
            for (const auto& f : program_.frames())
                if (f.at >= sent && f.caused_at() >= sent && f.cause != "timer") return;
            sleep_ms(1);
        }
    }

    // With `only_causes`, only the frames of those causes count, and the screen (which may change
    // for other reasons meanwhile) is not read.
    bool record(double sent, Row& row, double quiet, bool any_window = false,
                const std::set<std::string>& only_causes = {}) {
        settle(quiet, 15000);
        const auto frames = program_.frames();
        // Timers the page runs for itself (a clock, polls) are not the input's.
        std::vector<frame_timing::Frame> answered;
        for (const auto& f : frames)
            if (f.cause != "timer" && (only_causes.empty() || only_causes.contains(f.cause)))
                answered.push_back(f);
        const auto response =
            frame_timing::response_to(answered, any_window ? 0 : window_, sent, quiet);
        if (!response) {
            ++row.missed;
            return false;
        }
        row.first.push_back(response->first);
        row.last.push_back(response->last);
        if (!only_causes.empty()) return true;
        const double until = sent + response->last + quiet;
        std::optional<double> first, last;
        for (const auto& c : watch_->changes()) {
            if (c.at < sent || c.at > until) continue;
            if (!first) first = c.at - sent;
            last = c.at - sent;
            if (c.blank) ++row.blank;
        }
        if (first) row.screen_first.push_back(*first);
        if (last) row.screen_last.push_back(*last);
        return true;
    }

    const Setup& setup_;
    const Framebuffer& fb_;
    XInput& input_;
    Program program_;
    std::string app_;
    std::uint64_t window_ = 0;
    std::array<int, 4> geometry_{};
    std::map<std::string, QJsonObject> trees_;
    std::optional<ScreenWatch> watch_;
};

std::string cell(const std::vector<double>& values) {
    const auto s = frame_timing::summarize(values);
    if (s.count == 0) return "—";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f", s.median, s.p90);
    return text;
}

void print_table(const std::vector<Row>& rows) {
    std::printf("\n| interaction | runs | first frame, trace (median / p90 ms) | last frame, trace | "
                "first change, screen | last change, screen | blank pictures | no frame |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| %s | %zu | %s | %s | %s | %s | %d | %d |\n", r.name.c_str(), r.first.size(),
                    cell(r.first).c_str(), cell(r.last).c_str(), cell(r.screen_first).c_str(),
                    cell(r.screen_last).c_str(), r.blank, r.missed);
    std::fflush(stdout);
}

// Where the program and its peers stand on a screen wide enough for both: the program's page
// window centred, as it opens one by id, and a peer to its left, each window its own.
struct Places {
    std::array<int, 4> program, peer;
};

Places places_on(int screen_width) {
    const int w = peer_content::kWindowWidth, h = peer_content::kWindowHeight, y = (1080 - h) / 2;
    return {{(screen_width - w) / 2, y, w, h}, {0, y, w, h}};
}

// Until nothing in the watched rectangle has changed for `quiet` ms (false when that never came).
bool screen_quiet(ScreenWatch& watch, double since, double quiet, double limit) {
    const double start = now_ms();
    while (now_ms() - start < limit) {
        const auto changes = watch.changes();
        const double last = std::max(changes.empty() ? since : changes.back().at, since);
        if (now_ms() - last >= quiet) return true;
        sleep_ms(10);
    }
    return false;
}

// A Qt Widgets peer at its place, in the environment the program gets, measured from the screen
// alone, as it has no frame trace: input goes in through XTest as it does to the program.
class Peer {
public:
    Peer(const Setup& s, const Framebuffer& fb, XInput& input, std::vector<std::string> args,
         const std::array<int, 4>& place)
        : fb_(fb), input_(input), place_(place) {
        std::vector<std::string> argv{KEL_PEER_WINDOW_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--at", std::to_string(place[0]), std::to_string(place[1])});
        int pipefd[2];
        if (::pipe(pipefd) != 0) return;
        const int null_fd = ::open("/dev/null", O_WRONLY);
        pid_ = spawn(argv, program_env(s), pipefd[1], null_fd);
        ::close(null_fd);
        ::close(pipefd[1]);
        reader_ = std::thread([this, fd = pipefd[0]] { read_lines(fd); });
    }
    ~Peer() {
        watch_.reset();
        end_process(pid_);
        if (reader_.joinable()) reader_.join();
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    bool shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    // Waits for the window to be shown where it was asked to stand and for its screen to stand
    // still.
    bool ready() {
        const auto deadline = Clock::now() + 90s;
        while (Clock::now() < deadline && !shown()) {
            if (!running()) return false;
            sleep_ms(20);
        }
        if (!shown()) return false;
        const auto g = input_.geometry(window_);
        if (!g || *g != place_) {
            std::fprintf(stderr, "kel-frame-timing: the peer's window is not where it was placed\n");
            return false;
        }
        watch_.emplace(fb_, place_[0], place_[1], place_[2] - kBarStrip, place_[3]);
        return screen_quiet(*watch_, now_ms(), 1000, 60000);
    }

    // As the program's: the quiet time counts from the notch's first change.
    bool wheel_middle(bool down, Row& row) {
        input_.move(place_[0] + place_[2] / 2, place_[1] + place_[3] / 2);
        sleep_ms(200);
        const double sent = input_.click(down ? 5 : 4);
        while (now_ms() < sent + 30000 && running()) {
            const auto changes = watch_->changes();
            if (!changes.empty() && changes.back().at >= sent) break;
            sleep_ms(1);
        }
        return record(sent, row, 300);
    }

    bool click_button(std::size_t i, Row& row, double quiet) {
        std::pair<int, int> at;
        {
            std::lock_guard lock(mutex_);
            if (i >= buttons_.size()) return false;
            at = buttons_[i];
        }
        input_.move(place_[0] + at.first, place_[1] + at.second);
        screen_quiet(*watch_, now_ms(), 200, 3000);
        return record(input_.click(1), row, quiet);
    }
    std::size_t buttons() {
        std::lock_guard lock(mutex_);
        return buttons_.size();
    }

private:
    bool record(double sent, Row& row, double quiet) {
        screen_quiet(*watch_, sent, quiet, 15000);
        const auto changes = watch_->changes();
        const auto response = frame_timing::screen_response(changes, sent, quiet);
        if (!response) {
            ++row.missed;
            return false;
        }
        row.screen_first.push_back(response->first);
        row.screen_last.push_back(response->last);
        for (const auto& c : changes)
            if (c.at >= sent && c.at <= sent + response->last && c.blank) ++row.blank;
        return true;
    }
    void read_lines(int fd) {
        std::string pending;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
            pending.append(buf, std::size_t(n));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                std::lock_guard lock(mutex_);
                unsigned long long id = 0;
                int index = 0, x = 0, y = 0;
                if (std::sscanf(line.c_str(), "window %llu", &id) == 1) window_ = id;
                else if (std::sscanf(line.c_str(), "button %d %d %d", &index, &x, &y) == 3)
                    buttons_.emplace_back(x, y);
                else if (line == "shown") shown_ = true;
            }
        }
        ::close(fd);
    }
    const Framebuffer& fb_;
    XInput& input_;
    std::array<int, 4> place_;
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::uint64_t window_ = 0;
    std::vector<std::pair<int, int>> buttons_;
    bool shown_ = false;
    std::optional<ScreenWatch> watch_;
};

// The program's rows beside its peer's: the same interaction, alternated between the two.
struct PeerRow {
    std::string name;
    Row program, peer;
};

std::string ratio_cell(const std::vector<double>& program, const std::vector<double>& peer) {
    const auto r = frame_timing::ratio(program, peer);
    if (!r) return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *r);
    return text;
}

void print_peer_table(const std::vector<PeerRow>& rows) {
    std::printf("\n| interaction | runs | first change, program (median / p90 ms) | peer | "
                "program/peer | last change, program | peer | program/peer | "
                "no frame, program / peer |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const PeerRow& r : rows)
        std::printf("| %s | %zu / %zu | %s | %s | %s | %s | %s | %s | %d / %d |\n", r.name.c_str(),
                    r.program.screen_first.size(), r.peer.screen_first.size(),
                    cell(r.program.screen_first).c_str(), cell(r.peer.screen_first).c_str(),
                    ratio_cell(r.program.screen_first, r.peer.screen_first).c_str(),
                    cell(r.program.screen_last).c_str(), cell(r.peer.screen_last).c_str(),
                    ratio_cell(r.program.screen_last, r.peer.screen_last).c_str(), r.program.missed,
                    r.peer.missed);
    std::fflush(stdout);
}

// The first frames of fresh starts: when the rows stood, and the blank pictures before them.
struct FirstFrames {
    std::vector<double> rows_at, blank_for;
    int blank_runs = 0, failed = 0;
    void add(const std::optional<frame_timing::FirstShowing>& f) {
        if (!f) return void(++failed);
        rows_at.push_back(f->rows_at);
        if (f->blank) ++blank_runs, blank_for.push_back(f->blank_for);
    }
};

struct FirstFrameRow {
    std::string name;
    FirstFrames program, peer;
};

void print_first_frame_table(const std::vector<FirstFrameRow>& rows) {
    std::printf("\n| first frame | runs | rows shown, program (median / p90 ms from start) | peer | "
                "program/peer | blank first, program (runs; median / p90 ms) | peer | "
                "failed, program / peer |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const FirstFrameRow& r : rows) {
        auto blank = [](const FirstFrames& f) {
            return std::to_string(f.blank_runs) + "; " + cell(f.blank_for);
        };
        std::printf("| %s | %zu / %zu | %s | %s | %s | %s | %s | %d / %d |\n", r.name.c_str(),
                    r.program.rows_at.size(), r.peer.rows_at.size(), cell(r.program.rows_at).c_str(),
                    cell(r.peer.rows_at).c_str(), ratio_cell(r.program.rows_at, r.peer.rows_at).c_str(),
                    blank(r.program).c_str(), blank(r.peer).c_str(), r.program.failed, r.peer.failed);
    }
    std::fflush(stdout);
}

// Where the first rows stand in a window: its top left, which every list row starts in.
std::array<int, 4> rows_strip(const std::array<int, 4>& window) {
    return {window[0], window[1], std::min(600, window[2]), std::min(240, window[3])};
}

// A start of the program's page or of the peer, the screen watched from before the process
// exists: what `first_showing` makes of it once the rows' corner shows ink and the window has
// stood still for 3 s (a page of many rows is blank for seconds between its first frames).
template <class Start, class Settled>
std::optional<frame_timing::FirstShowing> first_frame(const Framebuffer& fb,
                                                      const std::array<int, 4>& place,
                                                      Start start, Settled settled) {
    ScreenWatch window(fb, place[0], place[1], place[2], place[3]);
    const auto strip = rows_strip(place);
    ScreenWatch rows(fb, strip[0], strip[1], strip[2], strip[3]);
    const double started = now_ms();
    auto process = start();
    if (!settled(*process)) return std::nullopt;
    for (const double until = started + 180000;;) {
        if (!screen_quiet(window, started, 3000, until - now_ms())) return std::nullopt;
        const auto shown = rows.changes();
        if (!shown.empty() && !shown.back().blank) break;
        sleep_ms(50);
    }
    return frame_timing::first_showing(window.changes(), rows.changes(), started);
}

// A process run to its end with its output thrown away: ms from its start to its exit, its peak
// resident memory in MB, and whether it exited with status 0.
struct FinishedRun {
    double ms = 0, peak_mb = 0;
    bool ok = false;
};

FinishedRun run_to_exit(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const double started = now_ms();
    const pid_t pid = spawn(argv, env, null_fd, null_fd);
    ::close(null_fd);
    FinishedRun run;
    if (pid <= 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.ms = now_ms() - started;
    run.peak_mb = double(usage.ru_maxrss) / 1024;  // KiB on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct RenderRow {
    std::string name;
    std::vector<double> ms, peak_mb, peer_ms, peer_peak_mb;
    int failed = 0, peer_failed = 0;
};

void print_render_table(const std::vector<RenderRow>& rows) {
    std::printf("\n| to a PNG | runs | kel-render, start to exit (median / p90 ms) | peer | "
                "kel-render/peer | peak resident, kel-render (median / p90 MB) | peer | "
                "kel-render/peer | failed, kel-render / peer |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const RenderRow& r : rows)
        std::printf("| %s | %zu / %zu | %s | %s | %s | %s | %s | %s | %d / %d |\n", r.name.c_str(),
                    r.ms.size(), r.peer_ms.size(), cell(r.ms).c_str(), cell(r.peer_ms).c_str(),
                    ratio_cell(r.ms, r.peer_ms).c_str(), cell(r.peak_mb).c_str(),
                    cell(r.peer_peak_mb).c_str(), ratio_cell(r.peak_mb, r.peer_peak_mb).c_str(),
                    r.failed, r.peer_failed);
    std::fflush(stdout);
}

// The page generated for `name` in the build tree, and its path from the checkout, as
// `--vop-ir` takes a page file.
std::string generated_page(const Setup& s, const std::string& name, const std::string& text) {
    const fs::path dir = KEL_GENERATED_PAGES_DIR;
    fs::create_directories(dir);
    const fs::path file = dir / (name + ".vop");
    // Left alone when it holds the text already, so the program's compile cache keeps it.
    std::ifstream in(file);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (old != text) std::ofstream(file, std::ios::trunc) << text;
    return fs::relative(file, s.source).string();
}

std::string with_commas(int n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The default app's five pages and the sidebar entries that open them.
const std::vector<std::pair<std::string, std::string>> kDefaultAppPages = {
    {"Home", "vop-action-nav-home"}, {"Settings", "vop-action-nav-settings"}, {"Notes", "vop-action-nav-notes"},
    {"Files", "vop-action-nav-files"}, {"Photos (this computer)", "vop-action-nav-photos"}};

// Where the served root's big folder is: the Documents place of the Files page, so the page's
// own button opens it.
constexpr int kBigFolderFiles = 10000;

void fill_big_folder(const fs::path& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < kBigFolderFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file-%05d.txt", i);
        std::ofstream(folder / name) << "entry " << i << "\n";
    }
}

// Where a process's resident memory lies now: its total and its largest mappings.
struct Resident {
    double mb = 0;  // the kernel's kB over 1,000, as the figures of earlier runs were given
    double file_mb = 0;  // of it, in mapped files (frame_timing::resident_in_files)
    double written_mb = 0;  // of that, the pages written (frame_timing::written_in_files)
    // With the web engine's processes the program started (renderers, its GPU process, the
    // zygotes), the daemon left out: their resident sizes added up, and their proportional sets
    // added up, where a page two of them map counts once.
    double tree_mb = 0;
    double tree_pss_mb = 0;
    std::vector<std::pair<long, std::string>> largest;  // KiB, mapping
};

// A /proc/PID/smaps_rollup line's KiB, 0 when it has none.
long rollup_kib(const std::string& rollup, std::string_view field) {
    const auto at = rollup.find("\n" + std::string(field) + ":");
    return at == std::string::npos ? 0 : std::atol(rollup.c_str() + at + field.size() + 2);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The web engine's processes below the program, at any depth.
std::vector<pid_t> engine_processes(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const std::string stat = read_text("/proc/" + name + "/stat");
        // The parent follows the command name, which is in brackets and may hold spaces.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
            parent[pid_t(std::atoi(name.c_str()))] = pid_t(ppid);
    }
    std::vector<pid_t> out;
    for (const auto& [pid, ppid] : parent) {
        bool below = false;
        for (pid_t up = ppid; up > 1 && !below; up = parent.contains(up) ? parent[up] : 0)
            below = up == root;
        if (below && read_text("/proc/" + std::to_string(pid) + "/comm").starts_with("QtWebEngine"))
            out.push_back(pid);
    }
    return out;
}

Resident resident_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Resident r;
    long total = 0;
    const auto by_mapping = frame_timing::resident_by_mapping(text);
    for (const auto& [name, kib] : by_mapping) {
        total += kib;
        r.largest.emplace_back(kib, name);
    }
    std::sort(r.largest.rbegin(), r.largest.rend());
    if (r.largest.size() > 8) r.largest.resize(8);
    r.mb = double(total) / 1000;
    r.file_mb = double(frame_timing::resident_in_files(by_mapping)) / 1000;
    r.written_mb = double(frame_timing::written_in_files(text)) / 1000;
    const std::string own = "\n" + read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long rss = rollup_kib(own, "Rss"), pss = rollup_kib(own, "Pss");
    for (pid_t child : engine_processes(pid)) {
        const std::string rollup =
            "\n" + read_text("/proc/" + std::to_string(child) + "/smaps_rollup");
        rss += rollup_kib(rollup, "Rss");
        pss += rollup_kib(rollup, "Pss");
    }
    r.tree_mb = double(rss) / 1000;
    r.tree_pss_mb = double(pss) / 1000;
    return r;
}

// One row of the memory table: the resident size each run left, and where it lay in the first.
struct MemoryRow {
    std::string name;
    std::vector<double> mb, file_mb, written_mb, tree_mb, tree_pss_mb;
    Resident first;
    // The program's resident memory now; with KEL_FRAME_TIMING_SMAPS naming a folder, its
    // mappings as they stand are kept there too, one file per row and run, to see what grew.
    void add(pid_t pid) {
        if (const char* dir = std::getenv("KEL_FRAME_TIMING_SMAPS"); dir && *dir) {
            std::string file;
            for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
            std::ofstream(fs::path(dir) / (file + "." + std::to_string(mb.size()) + ".smaps"))
                << read_text("/proc/" + std::to_string(pid) + "/smaps");
        }
        add(resident_of(pid));
    }
    void add(const Resident& r) {
        if (mb.empty()) first = r;
        mb.push_back(r.mb);
        file_mb.push_back(r.file_mb);
        written_mb.push_back(r.written_mb);
        tree_mb.push_back(r.tree_mb);
        tree_pss_mb.push_back(r.tree_pss_mb);
    }
};

// The yardstick: a bare Qt Widgets window of the program's size, started as the program is, once
// it has drawn (its window's shared picture is mapped) and a second has passed.
std::optional<Resident> bare_window_resident(const Setup& s) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const pid_t pid = spawn({KEL_BARE_WINDOW_BINARY}, program_env(s), null_fd, null_fd);
    ::close(null_fd);
    if (pid <= 0) return std::nullopt;
    std::optional<Resident> out;
    for (int i = 0; i < 200 && !out; ++i) {
        sleep_ms(50);
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find("memfd:") != std::string::npos) {
                sleep_ms(1000);
                out = resident_of(pid);
                break;
            }
    }
    end_process(pid);
    return out;
}

// After input: the window quiet, then the second the page window waits before it gives back what
// the views it left held, and the time that takes.
void let_settle(Session& s) {
    s.settle(1500, 15000);
    sleep_ms(2500);
}

void print_memory_table(const std::vector<MemoryRow>& rows) {
    const double bare = rows.empty() ? 0 : frame_timing::summarize(rows.front().mb).median;
    std::printf("\n| resident memory | runs | median MB | x bare window | of it in mapped files, median MB | of that written, only swap takes it, median MB | with the web engine's processes, median MB (proportional) | runs' MB | largest mappings of the first run (MB) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const MemoryRow& r : rows) {
        const double m = frame_timing::summarize(r.mb).median;
        std::string runs, largest;
        char text[160];
        for (double v : r.mb) {
            std::snprintf(text, sizeof text, "%s%.1f", runs.empty() ? "" : ", ", v);
            runs += text;
        }
        for (const auto& [kib, name] : r.first.largest) {
            const auto slash = name.rfind('/');
            std::snprintf(text, sizeof text, "%s%s %.1f", largest.empty() ? "" : ", ",
                          name.substr(slash == std::string::npos ? 0 : slash + 1).c_str(),
                          double(kib) / 1000);
            largest += text;
        }
        std::printf("| %s | %zu | %.1f | %.2f | %.1f | %.1f | %.1f (%.1f) | %s | %s |\n",
                    r.name.c_str(), r.mb.size(), m, bare > 0 ? m / bare : 0.0,
                    frame_timing::summarize(r.file_mb).median,
                    frame_timing::summarize(r.written_mb).median,
                    frame_timing::summarize(r.tree_mb).median,
                    frame_timing::summarize(r.tree_pss_mb).median, runs.c_str(), largest.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    std::vector<int> sizes = {1000, 10000, 100000};
    std::set<std::string> only;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc) {
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                only.insert(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            const std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                const int n = std::atoi(list.substr(at, comma - at).c_str());
                if (n <= 0) {
                    std::fputs(kUsage, stderr);
                    return 2;
                }
                sizes.push_back(n);
                at = comma + 1;
            }
        } else if (a == "--keep") keep = true;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // The memory rows and the peers' start programs of their own, so only when asked for.
    const std::set<std::string> asked_only = {"memory", "list", "markdown-peer", "list-first",
                                              "pages-peer", "render"};
    auto wanted = [&](const std::string& name) {
        return only.contains(name) || (only.empty() && !asked_only.contains(name));
    };
    // The peers stand beside the program, on a screen wide enough for both.
    const bool peers = wanted("list") || wanted("markdown-peer") || wanted("list-first") ||
                       wanted("pages-peer");
    const int screen_width = peers ? 2 * peer_content::kWindowWidth + 1440 : 1920;
    const Places place = places_on(screen_width);

    char home_template[] = "/tmp/kel-frame-timing-XXXXXX";
    if (!::mkdtemp(home_template)) {
        std::perror("kel-frame-timing: mkdtemp");
        return 1;
    }
    Setup setup;
    setup.home = home_template;
    setup.source = KEL_SOURCE_DIR;
    const char* other_desktop = std::getenv("KEL_FRAME_TIMING_DESKTOP");
    setup.desktop = other_desktop ? other_desktop : KEL_DESKTOP_BINARY;
    setup.render = KEL_RENDER_BINARY;
    setup.daemon_tool = setup.source / "node" / "bin" / "kel-linux-x64";
    setup.port = test_support::free_loopback_port();
    setup.chat_port = test_support::free_loopback_port();
    fs::create_directories(setup.home / "run");
    ::chmod((setup.home / "run").c_str(), 0700);
    fill_big_folder(setup.home / "served" / "Documents");
    const fs::path log = setup.home / "program.log";

    // Pictures drawn offscreen, each a process of its own, kel-render's compile cache warmed by
    // one run before; both on the same fonts and platform.
    if (wanted("render")) {
        const char* other_render = std::getenv("KEL_FRAME_TIMING_RENDER");
        const std::string render = other_render ? other_render : setup.render.string();
        const std::vector<std::string> env = {
            "HOME=" + setup.home.string(), "XDG_RUNTIME_DIR=" + (setup.home / "run").string(),
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "LANG=C.UTF-8", "QT_QPA_PLATFORM=offscreen"};
        const std::string size = std::to_string(peer_content::kWindowWidth) + "x" +
                                 std::to_string(peer_content::kWindowHeight);
        const std::string png = (setup.home / "picture.png").string();
        std::vector<RenderRow> table;
        for (const int n : sizes) {
            const fs::path page =
                setup.source / generated_page(setup, "list-" + std::to_string(n), frame_timing::list_page(n));
            const std::vector<std::string> with_tree = {render, page.string(), "--size", size, "--out", png};
            std::vector<std::string> picture_only = with_tree;
            picture_only.push_back("--no-tree");
            const std::vector<std::string> peer = {KEL_PEER_WINDOW_BINARY, "picture", std::to_string(n), png};
            RenderRow tree_row{"kel-render and its tree, " + with_commas(n) + " rows"};
            RenderRow picture_row{"kel-render --no-tree, " + with_commas(n) + " rows"};
            run_to_exit(with_tree, env);
            auto add = [](RenderRow& row, const FinishedRun& r, bool peer_run) {
                if (!r.ok) {
                    ++(peer_run ? row.peer_failed : row.failed);
                    return;
                }
                (peer_run ? row.peer_ms : row.ms).push_back(r.ms);
                (peer_run ? row.peer_peak_mb : row.peak_mb).push_back(r.peak_mb);
            };
            for (int run = 0; run < runs; ++run) {
                add(tree_row, run_to_exit(with_tree, env), false);
                add(tree_row, run_to_exit(peer, env), true);
                add(picture_row, run_to_exit(picture_only, env), false);
                add(picture_row, run_to_exit(peer, env), true);
            }
            table.push_back(tree_row);
            table.push_back(picture_row);
            print_render_table(table);
        }
    }
    if (!only.empty() && std::ranges::all_of(only, [](const std::string& n) { return n == "render"; })) {
        if (!keep) {
            std::error_code ignored;
            fs::remove_all(setup.home, ignored);
        }
        return 0;
    }

    XServer x;
    if (!x.start(setup.home / "fb", screen_width)) {
        std::fprintf(stderr, "kel-frame-timing: Xvfb did not start\n");
        return 1;
    }
    setup.display = x.display;
    Framebuffer fb;
    for (int i = 0; i < 100 && !fb.open(x.fbdir / "Xvfb_screen0"); ++i) sleep_ms(50);
    XInput input(x.display);
    if (!input.usable()) {
        std::fprintf(stderr, "kel-frame-timing: cannot reach the X server %s\n", x.display.c_str());
        return 1;
    }
    // The channel-chat identity ./dev run makes before the first start.
    run_capture({setup.daemon_tool.string(), "channel", "connect", "--port", std::to_string(setup.chat_port)},
                {"HOME=" + setup.home.string(), "PATH=/usr/bin:/bin"});
    std::printf("kel-frame-timing: %d runs each; home %s, X server %s, daemon port %u\n", runs,
                setup.home.c_str(), x.display.c_str(), setup.port);
    std::fflush(stdout);

    std::vector<Row> rows;
    auto failed = [&](const char* what) {
        std::fprintf(stderr, "kel-frame-timing: %s did not come up (see %s)\n", what, log.c_str());
    };

    // The default app: its five pages in turn, then the big folder opened and scrolled.
    if (wanted("pages") || wanted("folder")) {
        Session s(setup, fb, input, {}, "my-kel-computer", log);
        if (!s.ready()) failed("the default app");
        else {
            if (wanted("pages")) {
                std::map<std::string, Row> by_page;
                const auto& pages = kDefaultAppPages;
                for (int run = 0; run < runs; ++run)
                    for (const auto& [name, id] : pages) {
                        by_page[name].name = "click to " + name + " fully drawn";
                        s.click(id, by_page[name], 600);
                    }
                for (const auto& [name, id] : pages) rows.push_back(by_page[name]);
                print_table(rows);
            }
            if (wanted("folder")) {
                Row open{"open a 10,000-entry folder"}, notch{"wheel notch, 10,000-entry folder"};
                s.click("vop-action-nav-files", open, 600);
                open = Row{"open a 10,000-entry folder"};
                for (int run = 0; run < runs; ++run) {
                    Row back;
                    s.click("vop-action-files-home", back, 600, "files");
                    s.click("vop-action-files-documents", open, 800, "files");
                }
                for (int run = 0; run < runs; ++run)
                    s.wheel("view-files-main", run % 2 == 0, notch, "files");
                rows.push_back(open);
                rows.push_back(notch);
                print_table(rows);
            }
        }
    }

    // The photos app's library, places and passport, and the wheel on the library.
    if (wanted("photos")) {
        Session s(setup, fb, input, {"--kel-photos"}, "kel-photos", log);
        if (!s.ready()) failed("the photos app");
        else {
            Row library{"click to Photos library fully drawn"}, places{"click to Places fully drawn"},
                passport{"click to Passport fully drawn"}, notch{"wheel notch, Photos library"};
            for (int run = 0; run < runs; ++run) {
                s.click("vop-action-nav-places", places, 800);
                s.click("vop-action-nav-passport", passport, 800);
                s.click("vop-action-nav-library", library, 800);
            }
            for (int run = 0; run < runs; ++run) s.wheel("view-library-main", run % 2 == 0, notch, "", true);
            rows.insert(rows.end(), {library, places, passport, notch});
            print_table(rows);
        }
    }

    // The showcase's markdown page scrolled.
    if (wanted("markdown")) {
        Session s(setup, fb, input, {"--showcase-dsl"}, "showcase-dsl", log);
        if (!s.ready()) failed("the showcase");
        else {
            Row click{"click to markdown fully drawn"}, notch{"wheel notch, markdown"};
            s.click("vop-action-nav-markdown", click, 800);
            for (int run = 0; run < runs; ++run)
                s.wheel("vop-scroll-view-main", run % 2 == 0, notch, "markdown");
            rows.insert(rows.end(), {click, notch});
            print_table(rows);
        }
    }

    // The spatial page's first visit: a program of its own each time, since only the first starts
    // the web engine.
    if (wanted("spatial")) {
        auto first_visits = [&](const std::function<void(Session&)>& visit) {
            for (int run = 0; run < runs; ++run) {
                Session s(setup, fb, input, {"--showcase-dsl"}, "showcase-dsl", log);
                if (s.ready()) visit(s);
                else failed("the showcase");
            }
        };
        Row visit{"first visit to the spatial page"};
        first_visits([&](Session& s) { s.click("vop-action-nav-spatial", visit, 1500, "", true); });
        Row notch{"wheel notch as the spatial page's first visit is drawn"};
        first_visits([&](Session& s) { s.wheel_after_click("vop-action-nav-spatial", notch, 1500); });
        // Visits to the spatial page after the start page, in one program whose web engine has
        // started already; `between` runs on the start page before each.
        const auto later_visits = [&](Row& row, const std::function<void(Session&)>& between) {
            Session s(setup, fb, input, {"--showcase-dsl"}, "showcase-dsl", log);
            if (!s.ready()) return failed("the showcase");
            Row ignored;
            s.click("vop-action-nav-spatial", ignored, 1500, "", true);
            for (int run = 0; run < runs; ++run) {
                s.click("vop-action-nav-index", ignored, 1500, "", true);
                between(s);
                s.click("vop-action-nav-spatial", row, 1500, "", true);
            }
        };
        // A repeat visit: the spatial page again right after the start page.
        Row repeat{"repeat visit to the spatial page"};
        later_visits(repeat, [](Session&) {});
        // A visit once the views the page window kept of the page left went, with what the
        // window gave back as it settled: the engine's start is done, its views are made anew.
        Row after_kept{"visit to the spatial page once its kept views went"};
        later_visits(after_kept, [&](Session& s) {
            // The page window keeps the views of a page left for half a minute.
            sleep_ms(31000);
            let_settle(s);
        });
        rows.push_back(visit);
        rows.push_back(notch);
        rows.push_back(repeat);
        rows.push_back(after_kept);
        print_table(rows);
    }

    // Resident memory beside the bare window, a program of its own each run: the default app at
    // start and after its five pages, the photos app at start and after its ten views, the showcase
    // at start and after its other pages, and the showcase on its spatial page with its web views
    // and back on its start page.
    if (wanted("memory")) {
        std::vector<MemoryRow> memory = {{"bare Qt Widgets window, 1440x900"},
                                         {"default window"},
                                         {"after the five pages"},
                                         {"KEL Photos at start"},
                                         {"after the ten Photos views"},
                                         {"showcase at start"},
                                         {"showcase's start page after its other pages"},
                                         {"showcase's spatial page shown"},
                                         {"showcase's start page after the spatial page"},
                                         {"showcase's start page once its kept maps went"}};
        const std::vector<std::string> pages = {"home", "settings", "notes", "files", "photos"};
        const std::vector<std::string> views = {"places", "footprint", "passport", "cameras",
                                                "highlights", "memories", "albums", "people",
                                                "privacy", "library"};
        // The showcase's pages but the spatial one, whose web engine stays in the process, and
        // last its start page again.
        const std::vector<std::string> showcase_pages = {
            "actions", "avatars", "chat",    "data", "gallery", "inputs", "layout",
            "lists",   "markdown", "media", "pictures", "wm",   "index"};
        // The app at start and after a click on each of its sidebar's entries.
        auto before_and_after = [&](const std::vector<std::string>& args, const std::string& app,
                                    const std::vector<std::string>& entries, MemoryRow& at_start,
                                    MemoryRow& after) {
            Session s(setup, fb, input, args, app, log);
            if (!s.ready()) return failed(app.c_str());
            let_settle(s);
            at_start.add(s.pid());
            Row ignored;
            for (const auto& entry : entries) s.click("vop-action-nav-" + entry, ignored, 800);
            let_settle(s);
            after.add(s.pid());
        };
        for (int run = 0; run < runs; ++run) {
            if (auto bare = bare_window_resident(setup)) memory[0].add(*bare);
            before_and_after({}, "my-kel-computer", pages, memory[1], memory[2]);
            before_and_after({"--kel-photos"}, "kel-photos", views, memory[3], memory[4]);
            before_and_after({"--showcase-dsl"}, "showcase-dsl", showcase_pages, memory[5],
                             memory[6]);
            {
                Session s(setup, fb, input, {"--showcase-dsl"}, "showcase-dsl", log);
                if (!s.ready()) failed("the showcase");
                else {
                    Row ignored;
                    let_settle(s);
                    s.click("vop-action-nav-spatial", ignored, 1500, "", true);
                    let_settle(s);
                    memory[7].add(s.pid());
                    s.click("vop-action-nav-index", ignored, 1500, "", true);
                    let_settle(s);
                    memory[8].add(s.pid());
                    // The page window keeps the views of a page left for half a minute.
                    sleep_ms(31000);
                    let_settle(s);
                    memory[9].add(s.pid());
                }
            }
        }
        print_memory_table(memory);
    }

    // The program's generated pages beside their peers, the two windows up at once and each
    // notch or click alternated between them.
    // With --keep, the screen as both stood before the first input, to see that they show the
    // same (an XWD picture in the home).
    auto keep_picture = [&](const std::string& name) {
        if (!keep) return;
        std::error_code ignored;
        fs::copy_file(x.fbdir / "Xvfb_screen0", setup.home / (name + ".xwd"),
                      fs::copy_options::overwrite_existing, ignored);
    };
    auto beside = [&](const std::string& name, const std::vector<std::string>& program_args,
                      const std::vector<std::string>& peer_args,
                      const std::function<void(Session&, Peer&)>& measure) {
        Session s(setup, fb, input, program_args, "", log);
        if (!s.ready()) return failed("the generated page");
        if (s.geometry() != place.program)
            std::fprintf(stderr, "kel-frame-timing: the program's window is not at its centred place\n");
        Peer peer(setup, fb, input, peer_args, place.peer);
        if (!peer.ready()) return failed("the peer");
        keep_picture(name);
        measure(s, peer);
    };
    auto wheel_rows = [&](const std::string& what, const std::string& peer_mode,
                          std::string (*page)(int)) {
        std::vector<PeerRow> table;
        for (const int n : sizes) {
            const std::string rel = generated_page(setup, peer_mode + "-" + std::to_string(n), page(n));
            PeerRow row{"wheel notch, " + what + " of " + with_commas(n)};
            beside(peer_mode + "-" + std::to_string(n), {"--vop-ir", rel}, {peer_mode, std::to_string(n)}, [&](Session& s, Peer& peer) {
                for (int run = 0; run < runs; ++run) {
                    s.wheel_middle(run % 2 == 0, row.program);
                    peer.wheel_middle(run % 2 == 0, row.peer);
                }
            });
            table.push_back(row);
            print_peer_table(table);
        }
    };
    if (wanted("list")) wheel_rows("list", "list", frame_timing::list_page);
    if (wanted("markdown-peer")) wheel_rows("markdown", "markdown", frame_timing::markdown_page);

    // Fresh starts alternated, the program's compile cache warmed by one start before.
    if (wanted("list-first")) {
        // The pointer out of both windows: the server draws it into its screen, where it would be
        // a change of its own and keep a blank window from reading as blank.
        input.move(screen_width - 1, 1079);
        std::vector<FirstFrameRow> table;
        for (const int n : sizes) {
            const std::string rel = generated_page(setup, "list-" + std::to_string(n), frame_timing::list_page(n));
            FirstFrameRow row{"list of " + with_commas(n)};
            auto program = [&] {
                return std::make_unique<Program>(setup, std::vector<std::string>{"--vop-ir", rel}, log);
            };
            auto program_drawn = [&](Program& p) {
                const auto deadline = Clock::now() + 180s;
                while (Clock::now() < deadline && !p.first_window()) {
                    if (!p.running()) return false;
                    sleep_ms(20);
                }
                return p.first_window().has_value();
            };
            auto peer = [&] {
                return std::make_unique<Peer>(setup, fb, input,
                                              std::vector<std::string>{"list", std::to_string(n)},
                                              place.peer);
            };
            auto peer_drawn = [&](Peer& p) {
                const auto deadline = Clock::now() + 180s;
                while (Clock::now() < deadline && !p.shown()) {
                    if (!p.running()) return false;
                    sleep_ms(20);
                }
                return p.shown();
            };
            first_frame(fb, place.program, program, program_drawn);
            for (int run = 0; run < runs; ++run) {
                row.program.add(first_frame(fb, place.program, program, program_drawn));
                row.peer.add(first_frame(fb, place.peer, peer, peer_drawn));
            }
            table.push_back(row);
            print_first_frame_table(table);
        }
    }

    // The default app's five pages beside the peer's five, a click on each in turn.
    if (wanted("pages-peer")) {
        Session s(setup, fb, input, {}, "my-kel-computer", log);
        Peer peer(setup, fb, input, {"pages"}, place.peer);
        if (!s.ready()) failed("the default app");
        else if (!peer.ready() || peer.buttons() == 0) failed("the page peer");
        else {
            keep_picture("pages");
            const auto& pages = kDefaultAppPages;
            std::vector<PeerRow> table;
            for (const auto& [name, id] : pages) table.push_back({"click to " + name + " fully drawn"});
            // From the last page, so the first click of each run changes the page on both.
            Row ignored;
            s.click(pages.back().second, ignored, 600);
            peer.click_button(peer.buttons() - 1, ignored, 600);
            for (int run = 0; run < runs; ++run)
                for (std::size_t i = 0; i < pages.size(); ++i) {
                    s.click(pages[i].second, table[i].program, 600);
                    peer.click_button(i % peer.buttons(), table[i].peer, 600);
                }
            print_peer_table(table);
        }
    }

    run_capture({setup.daemon_tool.string(), "service", "stop", "--port", std::to_string(setup.port)},
                {"HOME=" + setup.home.string(), "PATH=/usr/bin:/bin"});
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(setup.home, ignored);
    }
    return 0;
}
