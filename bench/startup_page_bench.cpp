#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// From process start to the first frame of my-kel-computer's start page on the screen, with the
// development daemon already serving. Needs an X server: xvfb-run build/bench/kel_bench
// --benchmark_filter=FirstPagePaint. The page counts as painted when the window's pixels match
// the offscreen renderer's picture of the page at the centre of every laid-out element with an id.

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

bool matches(const QImage& shot, const std::vector<Probe>& probes) {
    for (const auto& p : probes) {
        const QColor c = shot.pixelColor(p.at);
        if (std::abs(c.red() - p.colour.red()) > 8 || std::abs(c.green() - p.colour.green()) > 8 ||
            std::abs(c.blue() - p.colour.blue()) > 8) {
            return false;
        }
    }
    return true;
}

}  // namespace

static void BM_ProgramStartToFirstPagePaint(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X server (run under xvfb-run)");
        return;
    }
    static int argc = 1;
    static char name[] = "kel_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static QGuiApplication gui(argc, argv);

    const fs::path home = fs::temp_directory_path() / ("kel-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const std::uint16_t port = free_port();
    const std::string env_prefix = "HOME=" + home.string() + " ";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("KEL_PORT", std::to_string(port).c_str(), 1);
    if (::getuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

    // The daemon serves before the first run, with the options the program wants.
    run_capture(std::string(KEL_DAEMON_BINARY) + " service start --port " + std::to_string(port) +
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
        return;
    }

    double window_ms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        char* child_argv[] = {const_cast<char*>(KEL_DESKTOP_BINARY), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, KEL_DESKTOP_BINARY, nullptr, nullptr, child_argv, environ) != 0) {
            state.SkipWithError("cannot start kel-desktop");
            break;
        }
        std::string window;
        const auto deadline = start + std::chrono::seconds(60);
        while (window.empty() && Clock::now() < deadline) {
            window = run_capture("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                 " --name '^KEL Desktop$' 2>/dev/null");
        }
        const auto shown = Clock::now();
        bool painted = false;
        while (!window.empty() && !painted && Clock::now() < deadline) {
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(static_cast<WId>(std::stoull(window)))
                                    .toImage();
            painted = matches(shot, probes);
        }
        const auto end = Clock::now();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!painted) {
            state.SkipWithError("the start page was not painted within 60 s");
            break;
        }
        window_ms += std::chrono::duration<double, std::milli>(shown - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["window_shown_ms"] =
        benchmark::Counter(window_ms, benchmark::Counter::kAvgIterations);

    run_capture(env_prefix + KEL_DAEMON_BINARY + " service stop --json >/dev/null 2>&1");
    fs::remove_all(home);
}
BENCHMARK(BM_ProgramStartToFirstPagePaint)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
