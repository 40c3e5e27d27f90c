#include <benchmark/benchmark.h>

#include <QJsonDocument>

#include "desktop_launch.hpp"

// From process start to the first frame of my-kel-computer's start page on the screen, with the
// development daemon already serving (argument 1) or stopped before each start, so that the
// program starts it itself (argument 0), beside a bare Qt Widgets window of the same size started
// the same way in the same run (each iteration starts one, then the other), so the two figures
// share the machine's load. Needs an X server: xvfb-run build/bench/kel_bench
// --benchmark_filter=FirstPagePaint. The page counts as painted when the window's pixels match
// the offscreen renderer's picture of the page, signed in as the daemon's owner, at the centre of
// every laid-out element with an id but the account header, which names the owner only once the
// sign-in has answered; it counts as signed in when the header matches too. The daemon names its
// owner by its script (`test_support::name_the_daemon_owner`, which `BenchDaemon` calls), not after the account running the benchmark, so
// the header's initials are the same for anyone. The bare window counts
// as painted when its centre shows its background colour. A check of the program's window that
// finds most probes black (where the page is not) counts as a black frame.
//
// The watch must not slow down what it watches: it waits on the X connection for the window's
// map instead of searching for it, and then reads only the probe pixels, one pixel each, all
// requests sent before the first reply is read, with a millisecond's sleep between checks.
// KEL_BENCH_DESKTOP names another kel-desktop to start (another build, for A/B runs).
// KEL_DESKTOP_STARTUP_TRACE=1 passes through to the program, whose steps then print on the
// same clock as the spawn, map and paint lines printed here.

using namespace bench_launch;

namespace {

struct FirstPaint {
    double mapped_ms = 0;
    double painted_ms = 0;
    double signed_in_ms = 0;
    bool painted = false;
    bool signed_in = false;
    int black_checks = 0;
    std::string unmatched;  // the first probe that never matched, when the page did not show
};

// The row whose user menu waits for the sign-in's answer.
constexpr const char* kAccountHeader = "view-account-bar";

bool mostly_black(const std::vector<QColor>& seen, const std::vector<Probe>& probes) {
    int black = 0, could_be = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (close_to(probes[i].colour, Qt::black)) continue;
        ++could_be;
        if (close_to(seen[i], Qt::black)) ++black;
    }
    return could_be > 0 && black * 2 > could_be;
}

// Starts the program and watches its window `title` (any, when empty) until the probes show,
// within 60 s: the first `page_probes` of them for the painted page, all of them for the page
// signed in.
FirstPaint watch_first_paint(XWatch& x, const std::string& binary, std::vector<std::string> args,
                             ChildEnv& env, std::string_view title,
                             const std::vector<Probe>& probes, std::size_t page_probes) {
    FirstPaint out;
    const auto start = Clock::now();
    const auto pid = spawn(binary, std::move(args), env);
    if (!pid) return out;
    const auto deadline = start + std::chrono::seconds(60);
    const auto window = x.wait_for_map(*pid, title, deadline);
    const auto shown = Clock::now();
    auto since_start = [&](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - start).count();
    };
    std::vector<QPoint> points;
    for (const auto& p : probes) points.push_back(p.at);
    while (window && !out.signed_in && Clock::now() < deadline) {
        const auto seen = x.pixels(*window, points);
        std::size_t matching = 0;
        while (matching < probes.size() && close_to(seen[matching], probes[matching].colour))
            ++matching;
        const auto now = Clock::now();
        if (!out.painted && matching >= page_probes) {
            out.painted = true;
            out.painted_ms = since_start(now);
        }
        out.signed_in = matching == probes.size();
        if (out.signed_in) out.signed_in_ms = since_start(now);
        if (!out.signed_in) {
            const Probe& want = probes[matching];
            out.unmatched = want.id.toStdString() + " at " + std::to_string(want.at.x()) + "," +
                            std::to_string(want.at.y()) + " shows " +
                            seen[matching].name().toStdString() + " where the page has " +
                            want.colour.name().toStdString();
            if (mostly_black(seen, probes)) ++out.black_checks;
            x.pause();
        }
    }
    stop_program(*pid);
    if (std::getenv("KEL_DESKTOP_STARTUP_TRACE") != nullptr) {
        std::fprintf(stderr,
                     "bench: %s spawned at %.1f, window mapped at %.1f, painted at %.1f, signed in "
                     "at %.1f\n",
                     binary.c_str(), clock_ms(start), clock_ms(shown),
                     clock_ms(start) + out.painted_ms, clock_ms(start) + out.signed_in_ms);
    }
    out.mapped_ms = since_start(shown);
    return out;
}

// The bare window's background colour and the points that show it.
const QColor kBareBackground(0x3b, 0x6e, 0xa5);

std::vector<Probe> bare_window_probes() {
    std::vector<Probe> probes;
    for (const QPoint at : {QPoint(720, 450), QPoint(40, 40), QPoint(1400, 860)})
        probes.push_back({at, kBareBackground});
    return probes;
}

}  // namespace

static void BM_ProgramStartToFirstPagePaint(benchmark::State& state) {
    const bool daemon_running = state.range(0) == 1;
    state.SetLabel(daemon_running ? "daemon running" : "daemon not running");
    XWatch* watch = x_watch_or_skip(state);
    if (watch == nullptr) return;
    XWatch& x = *watch;
    const char* other_desktop = std::getenv("KEL_BENCH_DESKTOP");
    const std::string desktop = other_desktop != nullptr ? other_desktop : KEL_DESKTOP_BINARY;
    BenchDaemon daemon;

    const auto expected_png = daemon.home() / "expected.png";
    const auto tree = QJsonDocument::fromJson(QByteArray::fromStdString(run_capture(
        std::string(KEL_RENDER_BINARY) + " " + KEL_REPO_ROOT +
        "/tinkets/my-kel-computer/.vop --size 1440x900 --signed-in '" + test_support::kDaemonOwner +
        "' --out " + expected_png.string() + " 2>/dev/null")));
    std::vector<Probe> probes;
    const QImage expected(QString::fromStdString(expected_png.string()));
    collect(tree.object(), expected, probes);
    // The account header's probes last: the page is painted before they match.
    std::vector<Probe> account;
    const QJsonObject header = find_by_id(tree.object(), kAccountHeader);
    collect(header, expected, account);
    std::erase_if(probes, [&](const Probe& p) {
        return std::ranges::any_of(account, [&](const Probe& a) { return a.at == p.at; });
    });
    const std::size_t page_probes = probes.size();
    probes.insert(probes.end(), account.begin(), account.end());
    if (page_probes == 0 || account.empty()) {
        state.SkipWithError("kel-render gave no layout, or none for the account header");
        return;
    }
    const auto bare_probes = bare_window_probes();

    std::vector<double> page_ms, signed_in_ms, window_ms, bare_ms;
    int black_runs = 0;
    for (auto _ : state) {
        const auto bare = watch_first_paint(x, KEL_BARE_WINDOW_BINARY,
                                            {kBareBackground.name().toStdString()}, daemon.env(),
                                            "Bare Window", bare_probes, bare_probes.size());
        if (!daemon_running) daemon.stop();
        // Any window of the program: it maps only its main window at start, whose title may
        // already be its page's when a busy machine has the watch read it.
        const auto page = watch_first_paint(x, desktop, {}, daemon.env(), "", probes, page_probes);
        if (!page.signed_in || !bare.signed_in) {
            const std::string why =
                page.signed_in ? "the bare window was not painted within 60 s"
                               : "the start page was not painted signed in within 60 s: " +
                                     (page.unmatched.empty() ? "no window" : page.unmatched);
            state.SkipWithError(why.c_str());
            break;
        }
        page_ms.push_back(page.painted_ms);
        signed_in_ms.push_back(page.signed_in_ms);
        window_ms.push_back(page.mapped_ms);
        bare_ms.push_back(bare.painted_ms);
        if (page.black_checks > 0) ++black_runs;
        state.SetIterationTime(page.painted_ms / 1000.0);
    }
    state.counters["page_median_ms"] = median(page_ms);
    state.counters["signed_in_median_ms"] = median(signed_in_ms);
    state.counters["window_shown_median_ms"] = median(window_ms);
    state.counters["bare_window_median_ms"] = median(bare_ms);
    state.counters["times_bare"] = median(page_ms) / std::max(median(bare_ms), 1.0);
    state.counters["runs_with_black_frames"] = black_runs;
    state.counters["probes"] = static_cast<double>(probes.size());
}
BENCHMARK(BM_ProgramStartToFirstPagePaint)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
