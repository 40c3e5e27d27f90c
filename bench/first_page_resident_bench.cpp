#include <benchmark/benchmark.h>

#include "desktop_launch.hpp"

// Resident size of the program showing each built-in app's first page, no web view open, beside a
// bare Qt Widgets window of the same size started the same way in the same run. Needs an X server:
// xvfb-run build/bench/kel_bench --benchmark_filter=FirstPageResident. A window counts as showing
// its page once a grid of its pixels has stayed the same, and not all black, for a second (pages
// fetch their data after the first frame); the size is read from /proc then. KEL_BENCH_DESKTOP
// names another kel-desktop to start (another build, for A/B runs).

using namespace bench_launch;

namespace {

struct ResidentCase {
    const char* name;
    const char* flag;  // none: the bare window
};

constexpr ResidentCase kResidentCases[] = {
    {"bare_widgets_window", nullptr}, {"my_kel_computer", ""},  {"kel_photos", "--kel-photos"},
    {"instances", "--instances"},     {"vaultrin", "--vaultrin"}, {"showcase_dsl", "--showcase-dsl"},
};

std::vector<QPoint> pixel_grid() {
    std::vector<QPoint> points;
    for (int y = 30; y < 860; y += 83) {
        for (int x = 30; x < 1360; x += 133) points.emplace_back(x, y);
    }
    return points;
}

bool all_black(const std::vector<QColor>& colours) {
    return std::ranges::all_of(colours, [](const QColor& c) { return close_to(c, Qt::black); });
}

// Waits until the window's grid stays the same for a second; false after 60 s.
bool wait_until_settled(XWatch& x, xcb_window_t window) {
    const auto points = pixel_grid();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    auto last = x.pixels(window, points);
    auto since = Clock::now();
    while (Clock::now() < deadline) {
        x.pause();
        auto now = x.pixels(window, points);
        if (now != last || all_black(now)) {
            last = std::move(now);
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::seconds(1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

static void BM_FirstPageResident(benchmark::State& state) {
    const auto& row = kResidentCases[state.range(0)];
    state.SetLabel(row.name);
    XWatch* watch = x_watch_or_skip(state);
    if (watch == nullptr) return;
    XWatch& x = *watch;
    BenchDaemon daemon;
    const char* other_desktop = std::getenv("KEL_BENCH_DESKTOP");
    const std::string binary = row.flag == nullptr      ? KEL_BARE_WINDOW_BINARY
                               : other_desktop != nullptr ? other_desktop
                                                          : KEL_DESKTOP_BINARY;
    std::vector<double> sizes;
    for (auto _ : state) {
        std::vector<std::string> args;
        if (row.flag != nullptr && *row.flag != '\0') args.emplace_back(row.flag);
        const auto pid = spawn(binary, args, daemon.env());
        if (!pid) {
            state.SkipWithError("cannot start the program");
            break;
        }
        const auto window = x.wait_for_map(*pid, "", Clock::now() + std::chrono::seconds(60));
        const bool settled = window && wait_until_settled(x, *window);
        const double mib = resident_mib(*pid);
        stop_program(*pid);
        if (!settled) {
            state.SkipWithError("the window did not show a settled page within 60 s");
            break;
        }
        sizes.push_back(mib);
    }
    state.counters["resident_median_mib"] = median(sizes);
}
BENCHMARK(BM_FirstPageResident)
    ->DenseRange(0, std::size(kResidentCases) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
