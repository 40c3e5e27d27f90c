#include "app/main/startup.hpp"

#include <QApplication>
#include <QWindow>
#include <QLoggingCategory>
#include <QEvent>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "net/auth/request_cancel.hpp"
#include "net/auth/origin.hpp"
#include "net/auth/owner_key.hpp"
#include "build_info.hpp"
#include "app/main/app_icon.hpp"
#include "app/platform/display_warmup.hpp"
#include "app/main/open_requests.hpp"
#include "app/main/program_asks.hpp"
#include "app/main/page_window/app_load.hpp"
#include "runtime/locations.hpp"
#include "app/main/page_window/daemon_start_gate.hpp"
#include "app/main/page_window/daemon_watch.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "app/main/quit_signals.hpp"
#include "app/main/sidebar_seed.hpp"
#include "app/main/single_instance.hpp"
#include "app/main/startup_flags.hpp"
#include "app/main/tray.hpp"
#include "app/main/web_profile.hpp"
#include "app/main/window_openers.hpp"
#include "app/platform/web_auth_window.hpp"
#include "ui/executor.hpp"
#include "ui/native.hpp"
#include "ui/text/font_matches.hpp"
#include "ui/text/text.hpp"
#include "voice/app_data_dir.hpp"
#include "voice_app/capture/wav_file_mic.hpp"
#include "voice_app/controller/voice_controller.hpp"
#include "vop/daemon_options.hpp"
#include "vop/language_choice.hpp"
#include "vop/isolated_daemon.hpp"
#include "vop/launch_agents.hpp"
#include "vop/launch_settings.hpp"
#include "vop/legacy_app_data.hpp"
#include "vop/port_owner.hpp"
#include "vop/shared_daemon.hpp"
#include "render/app_modules/app_modules.hpp"
#include "runtime/compile_cache.hpp"
#include "runtime/diagnostics.hpp"
#include "runtime/resident_memory.hpp"
#include "runtime/startup_trace.hpp"
#include "runtime/store_outside.hpp"

namespace app {

namespace {

// Diagnostics of the daemon start still go to standard error; they are also kept for the tray.
vop::DaemonSupervisionEffects collecting(vop::DaemonSupervisionEffects effects,
                                         std::shared_ptr<std::vector<std::string>> lines) {
    effects.diagnostic = [print = effects.diagnostic, lines](std::string_view line) {
        print(line);
        lines->emplace_back(line);
    };
    return effects;
}

// Whether any argument after the program's name is one of `flags`.
bool asks_for(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags) {
    return std::any_of(
        args.begin() + std::min<std::size_t>(1, args.size()), args.end(),
        [&](const std::string& arg) { return std::ranges::find(flags, arg) != flags.end(); });
}

// The window flags `scan_startup_flags` reads, and the settings a person starting the program
// by hand may want; the comparison flags of development are left out.
constexpr const char* kUsage =
    "Usage: kel-desktop [FLAG]\n"
    "\n"
    "With no flag, the default app opens; a window flag opens another window instead.\n"
    "\n"
    "Options:\n"
    "  --my-kel-computer          the default app (also --spatial-desktop)\n"
    "  --kel-photos               the photos app\n"
    "  --instances                the instances app\n"
    "  --vaultrin [NAME]          the vault app, or its app NAME\n"
    "  --vop-ir [APP[:NAME]]      a built-in app by id; with no id, the default app and the\n"
    "                             vault's workbench\n"
    "  --desktop-shell            the desktop shell in place of the default app\n"
    "  --twin-ostrivel            beside the default app, the vault's photos natively and as\n"
    "                             the daemon's web page\n"
    "\n"
    "  --settings FILE            launch settings to read (also KEL_DESKTOP_SETTINGS)\n"
    "  --version                  print the version and exit\n"
    "  -h, --help                 print this and exit\n"
    "\n"
    "Environment: KEL_PORT (the daemon's port, 4900), KEL_CHAT_PORT (channel chat, 4995),\n"
    "KEL_DESKTOP_FAKE_MIC (an audio file played as the microphone), KEL_JS_RUNTIME (a bun\n"
    "or node executable for page compiles, else one found on PATH), KEL_DESKTOP_SITE_UNCONFINED\n"
    "(1: a site's code runs without the bubblewrap sandbox where bwrap is missing).\n";

// What only a development checkout has: the showcase app, and the page-language sources and bun
// that compile a site from its folder.
struct CheckoutParts {
    bool showcase = false;
    bool sites = false;
};

std::string usage_text(CheckoutParts here) {
    std::string text = kUsage;
    const auto insert_after = [&](std::string_view line, std::string_view added) {
        const auto at = text.find(line);
        if (at != std::string::npos) text.insert(at + line.size(), added);
    };
    if (here.showcase)
        insert_after("  --instances                the instances app\n",
                     "  --showcase-dsl             the page-language showcase\n");
    if (here.sites)
        insert_after("                             vault's workbench\n",
                     "  --vop-site DIR [NAME]      a site from its folder\n");
    return text;
}

// A flag for a part this copy lacks, said in words with the way to it, or nothing.
std::optional<std::string> missing_part(const std::vector<std::string>& args, CheckoutParts here) {
    if (!here.showcase && asks_for(args, {"--showcase-dsl", "--compare-showcase-dsl"}))
        return "the page-language showcase comes with a development checkout and is not installed "
               "here; start the program from the checkout (./dev run --showcase-dsl) to open it";
    if (!here.sites && asks_for(args, {"--vop-site", "--compare-vop-site"}))
        return "a site is compiled from the page-language sources under bun, which come with a "
               "development checkout and are not installed here; open it from the checkout "
               "(./dev run --vop-site DIR)";
    return std::nullopt;
}

// The quit hook: an isolated daemon stops with the application; a shared one keeps running.
void register_quit_hook(QApplication& application, DaemonGuardHandle guard) {
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [guard = std::move(guard)]() mutable {
                         // No window is left to show what is still being read: those requests
                         // end now, so the process does not wait for their deadlines to exit.
                         auth::abandon_reads();
                         if (guard && *guard) (*guard)->stop_now();
                         guard.reset();
                     });
}

// How long a start waits for the program already running for its home to take its arguments.
constexpr std::chrono::milliseconds kHandOverWait{20'000};

// A compile from the cache is back in tens of milliseconds; one that runs takes seconds, and its
// window shows that it compiles meanwhile.
constexpr std::chrono::milliseconds kFirstCompileWait{400};

// How long the end of the daemon's start-up waits for the first window's first frame.
constexpr std::chrono::milliseconds kFirstFrameWait{500};

// The first frame any window paints, as the event loop delivers it. What follows the daemon's
// start-up (the icon theme, the tray: tens of milliseconds) waits for it, so a start-up that ends
// before the first page is on screen does not hold that page back; a window that never paints
// holds nothing back past the wait.
class FirstFrame final : public QObject {
public:
    FirstFrame(QApplication& application, std::chrono::milliseconds wait) : application_(application) {
        application_.installEventFilter(this);
        QTimer::singleShot(wait, this, [this] { seen(); });
    }
    // Runs `next` after the first frame has been painted (at once if it has), after what was
    // handed over before it.
    void then(std::function<void()> next) {
        if (painted_) {
            next();
            return;
        }
        next_.push_back(std::move(next));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            // After the paint this event starts has been drawn and flushed.
            QMetaObject::invokeMethod(this, [this] { seen(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void seen() {
        if (painted_) return;
        painted_ = true;
        application_.removeEventFilter(this);
        for (auto& next : std::exchange(next_, {})) next();
    }

    QApplication& application_;
    bool painted_ = false;
    std::vector<std::function<void()>> next_;
};

// The daemon's start-up (its port-owner check, start or reuse, mesh bootstrap, owner sign-in) on a
// thread of its own, from before the application object exists until it ends. Its two moments:
// the port may be used (or is refused), and the whole start has ended, which reaches the UI thread.
class DaemonCheck {
public:
    DaemonCheck(const vop::DesktopLaunchSettings& settings, const vop::DesktopDaemonOptions& options)
        : trusted_future_(trusted_.get_future()) {
        auto task = [this, &settings, &options] {
            try {
                auto start = start_daemon(settings, options,
                                          [this](std::uint16_t port) { trust(port); });
                if (start.refusal) {
                    refuse(*start.refusal);
                } else {
                    trust(start.port);
                }
                return start;
            } catch (...) {
                // The UI thread waiting for the port hears it too, rather than waiting for ever.
                fail(std::current_exception());
                throw;
            }
        };
        try {
            result_ = std::async(std::launch::async, [this, task] {
                // The end is heard however the start ends, a throw included.
                struct Ended {
                    DaemonCheck* check;
                    ~Ended() { check->ended(); }
                } ended{this};
                return task();
            });
        } catch (const std::system_error&) {
            // No thread: the check runs here and now.
            result_ = std::async(std::launch::deferred, task);
            result_.wait();
            ended();
        }
    }
    DaemonCheck(const DaemonCheck&) = delete;
    DaemonCheck& operator=(const DaemonCheck&) = delete;

    // Blocks until the port-owner check: the port, or the refusal to use it.
    std::expected<std::uint16_t, std::string> trusted_port() { return trusted_future_.get(); }

    // Runs `done` on the UI thread once the start has ended (at the next turn of the event loop
    // if it already has). Call once, with the application object made.
    void when_done(std::function<void()> done) {
        std::lock_guard lock(mutex_);
        auto* app = QCoreApplication::instance();
        notify_ = [app, done = std::move(done)] {
            QMetaObject::invokeMethod(app, done, Qt::QueuedConnection);
        };
        if (ended_) notify_();
    }

    DaemonStart take() {
        taken_ = true;
        return result_.get();
    }

    // The start the event loop never took (the program quit first): an isolated daemon it
    // started stops with the program.
    void stop_unclaimed() {
        if (taken_ || !result_.valid()) return;
        taken_ = true;
        auto start = result_.get();
        if (start.guard && *start.guard) (*start.guard)->stop_now();
    }

private:
    void trust(std::uint16_t port) {
        std::lock_guard lock(mutex_);
        if (told_) return;
        told_ = true;
        trusted_.set_value(port);
    }
    void refuse(const std::string& why) {
        std::lock_guard lock(mutex_);
        if (told_) return;
        told_ = true;
        trusted_.set_value(std::unexpected(why));
    }
    void fail(std::exception_ptr why) {
        std::lock_guard lock(mutex_);
        if (told_) return;
        told_ = true;
        trusted_.set_exception(std::move(why));
    }
    void ended() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (notify_) notify_();
    }

    std::mutex mutex_;
    std::promise<std::expected<std::uint16_t, std::string>> trusted_;
    std::future<std::expected<std::uint16_t, std::string>> trusted_future_;
    bool told_ = false;
    bool ended_ = false;
    std::function<void()> notify_;
    bool taken_ = false;
    std::future<DaemonStart> result_;
};

}  // namespace

DaemonStart start_daemon(const vop::DesktopLaunchSettings& settings,
                         const vop::DesktopDaemonOptions& options,
                         const std::function<void(std::uint16_t port)>& port_trusted) {
    auto lines = std::make_shared<std::vector<std::string>>();
    DaemonStart start;
    std::filesystem::path home;
    if (settings.is_isolated()) {
        home = vop::isolated_daemon_home(settings).value_or(std::filesystem::path());
        auto env = vop::default_isolated_daemon_env();
        env.effects = collecting(std::move(env.effects), lines);
        auto isolated = vop::ensure_isolated_daemon_with(env, settings);
        start.config = std::move(isolated.config);
        start.port = isolated.port;
        start.live = isolated.live;
        start.guard =
            std::make_shared<std::optional<vop::IsolatedDaemonGuard>>(std::move(isolated.guard));
    } else {
        start.port = port_from_env("KEL_PORT", kDefaultDaemonPort);
        home = vop::shared_daemon_home();
        start.refusal =
            vop::foreign_daemon_refusal(start.port, vop::default_port_owner_probe(start.port, home));
        if (start.refusal) return start;
        runtime::trace_startup_step("port owner checked");
        if (port_trusted) port_trusted(start.port);
        auto live = vop::ensure_local_daemon_and_mesh_with(
            collecting(vop::default_supervision_effects(), lines), start.port, options.expose_port,
            options.web_server);
        start.config = std::move(live.config);
        start.live = live.live;
        start.refusal = std::move(live.refusal);
        start.guard = std::make_shared<std::optional<vop::IsolatedDaemonGuard>>();
    }
    start.problems = *lines;
    runtime::trace_startup_step("daemon answered");
    // Signed in before the first page fetches its data; when that fails the sign-in view says why.
    if (start.live) sign_in_as_owner(start.port, home);
    return start;
}

void sign_in_as_owner(std::uint16_t port, const std::filesystem::path& home) {
    const auto listener =
        vop::listener_is_own_account(port) ? auth::Listener::OwnAccount : auth::Listener::Unknown;
    if (auto problem = auth::ensure_owner_session(port, home, listener))
        std::fprintf(stderr, "kel-desktop: not signed in to the daemon on port %u: %s\n",
                     unsigned(port), problem->c_str());
}

void restart_shared_daemon(std::uint16_t port, const vop::DesktopLaunchSettings& settings) {
    // One start or reconfiguration at a time, the tray's included.
    std::lock_guard in_flight(vop::RECONFIGURE_IN_FLIGHT);
    const auto home = vop::shared_daemon_home();
    // Whoever took the port while it was free is not started over nor signed in to.
    if (auto refusal =
            vop::foreign_daemon_refusal(port, vop::default_port_owner_probe(port, home))) {
        std::fprintf(stderr, "kel-desktop: %s\n", refusal->c_str());
        return;
    }
    // The options as the tray last saved them.
    const auto dirs = vop::resolve_app_dirs(settings);
    if (!dirs) return;  // no home, so no saved options: start-up refuses to run then anyway
    const auto options = vop::load_daemon_options(dirs->config, settings);
    if (vop::ensure_local_daemon_and_mesh_with_options(port, options.expose_port,
                                                       options.web_server)
            .live)
        sign_in_as_owner(port, home);
}

std::optional<std::string> daemon_start_failure_text(const DaemonStart& start) {
    if (start.live) return std::nullopt;
    std::string text =
        "The local daemon is not answering on port " + std::to_string(start.port) + ".";
    for (const auto& line : start.problems) text += "\n" + line;
    return text;
}

int run_kel_desktop(int argc, char** argv) {
    runtime::trace_startup_step("main");
    runtime::keep_large_blocks_mapped();
    runtime::share_heap_arenas();
    // Qt's own pool (the raster engine's helpers for large fills and image conversions) lets its
    // idle threads go as soon as the program's pool does.
    QThreadPool::globalInstance()->setExpiryTimeout(ui::QtExecutor::kIdleThreadExpiryMs);
    const std::vector<std::string> args(argv, argv + argc);
    // Answered before anything else, so it works without a display or a daemon.
    if (asks_for(args, {"--version"})) {
        std::printf("kel-desktop %s\n", build_info::version);
        return 0;
    }
    // An installed copy neither offers what only a checkout has nor opens a window that can only
    // say it is missing.
    const CheckoutParts here{page_window::app_load_env().showcase_dir().has_value(),
                             runtime::locations().repo_root.has_value()};
    if (asks_for(args, {"--help", "-h"})) {
        std::fputs(usage_text(here).c_str(), stdout);
        return 0;
    }
    if (const auto missing = missing_part(args, here)) {
        std::fprintf(stderr, "kel-desktop: %s\n", missing->c_str());
        return 2;
    }

    auto settings = vop::resolve_desktop_launch_settings(args);
    if (!settings) {
        std::fprintf(stderr, "kel-desktop: refusing to launch: %s\n", settings.error().c_str());
        return 2;
    }
    const bool isolated = settings->is_isolated();
    auth::set_settings_login_host(settings->login_host);
    vop::ISOLATED_APP_DATA = isolated;

    const auto dirs = vop::resolve_app_dirs(*settings);
    if (!dirs) {
        std::fprintf(stderr, "kel-desktop: refusing to launch: %s\n", dirs.error().c_str());
        return 2;
    }
    // One program per home: a later start hands its window flags to the running one and ends.
    std::unique_ptr<FirstInstance> instance;
    {
        std::string problem;
        if (auto channel = instance_channel(dirs->state, &problem)) {
            InstanceClaim claim = claim_instance(*channel, args, kHandOverWait);
            if (claim.handed) return 0;
            if (!claim.first) {
                std::fprintf(stderr, "kel-desktop: %s\n", claim.problem.c_str());
                return 1;
            }
            instance = std::move(claim.first);
        } else {
            std::fprintf(stderr, "kel-desktop: starting without the one-program check: %s\n",
                         problem.c_str());
        }
    }
    if (const auto legacy = vop::legacy_app_data_dir(*settings)) {
        for (const auto& problem : vop::move_legacy_app_data(*legacy, *dirs))
            std::fprintf(stderr, "kel-desktop: moving to the base directories: %s\n", problem.c_str());
    }
    const auto options = vop::load_daemon_options(dirs->config, *settings);
    vop::set_language_choice(vop::LanguageChoice{dirs->config, vop::desktop_locale(std::getenv)});
    auth::AUTO_LAN_LOGIN = !isolated && options.expose_port;
    voice::APP_DATA_DIR.set(dirs->data);
    // Machines without a microphone dictate from a recording.
    if (auto problem = voice_capture::install_wav_mic_from_env(std::getenv("KEL_DESKTOP_FAKE_MIC")))
        std::fprintf(stderr, "kel-desktop: KEL_DESKTOP_FAKE_MIC not used: %s\n", problem->c_str());

    runtime::trace_startup_step("settings and daemon options read");

    if (!isolated) {
        try {
            std::thread([] { vop::restore_factory_supervisor_launch_agents(); }).detach();
        } catch (const std::system_error&) {
            std::fprintf(stderr, "kel-desktop: failed to spawn thread\n");
            return 1;
        }
    }

    // A compile whose inputs have not changed since an earlier run is read back, not run.
    runtime::set_compile_cache_dir(dirs->cache / "compiles");
    // What a person types into a page is kept until the page saves or clears it.
    page_window::drafts().set_dir(dirs->state / "drafts");
    // The first windows' apps need no daemon to compile: their compiles run while the daemon is
    // checked and the display is opened, instead of after both.
    const auto first_requests = startup_open_requests(args, 0, StartupEnv::from_process());
    for (const auto& request : first_requests) {
        if (const auto* native = std::get_if<NativeWindowRequest>(&request)) {
            page_window::prefetch_app(native->app_spec, native->tinket,
                                      page_window::app_load_env());
        }
    }
    // The application object's slowest loads happen here, beside the daemon check, not after it;
    // the GL driver only when a first window is a web view, the one user of it.
    warm_display_libraries(opens_web_view(first_requests));
    // The faces the last start's first page read its glyph advances from, opened beside the daemon
    // check and the application object. Declared before the application object: it needs none.
    const auto first_faces = dirs->cache / "first-faces";
    const std::jthread faces = open_first_faces_ahead(first_faces);
    runtime::trace_startup_step("first apps' compiles and display libraries started");
    // The daemon check needs no display and the application object no daemon: the check runs on
    // a thread of its own while the application object is made. Its first moment, the port found
    // safe to use (or refused), is all the first page windows wait for; what they ask the daemon
    // waits for the end, the owner signed in (page_window::hold_daemon_work).
    DaemonCheck check(*settings, options);

    // Web views share GL contexts and the sign-in scheme is fixed when the web engine starts:
    // both must precede the application object. The shared context is made only with the first
    // web view: a window without one never loads the GL driver.
    // The web engine announces its GL set-up and start parameters on standard error, twenty lines
    // a start; QT_LOGGING_RULES="qt.webenginecontext.info=true" shows them again.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    ui::defer_gl_share_context();
    platform::register_web_auth_scheme();
    // Every node renderer is in the dispatch table before the first window draws.
    app_modules::register_all_renderers();
    // Typing into a voice field mirrors into its target input only when the controller accepts it.
    runtime::outside_links().voice_target = voice_controller::is_valid_target_input_node;
    runtime::trace_startup_step("renderers registered");
    QApplication application(argc, argv);
    // Qt and the web engine keep their own files under the application's name in the base
    // directories: named as the instance's folders, they land there instead of making a folder
    // of the old name again beside them.
    QApplication::setApplicationName(QString::fromStdString(dirs->data.filename().string()));
    // The desktop entry's name: Wayland compositors match windows to the entry (and its icon) by it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppIconName));
    runtime::trace_startup_step("application created");
    // Filled while the first windows are made; declared after the application object, so that
    // it is joined before that object goes.
    const std::jthread x_display = warm_x_display_ahead();
    // The last first frame's font matches, made beside the font database's filling, which its
    // engines wait for anyway. Not before the application object: matching then took the
    // memory and processor time making that object needed, and delayed it as much as it saved.
    const auto first_font_matches = dirs->cache / "first-font-matches";
    const std::jthread font_matches = match_first_fonts_ahead(first_font_matches);
    const std::jthread font_database = fill_font_database_ahead();
    const std::jthread session_bus = connect_session_bus_ahead();
    const auto first_pictures = dirs->cache / "first-pictures";
    const FirstPicturesAhead pictures = draw_first_pictures_ahead(first_pictures);
    // The first window's editors as it last drew them, shown by its first frame until they are
    // made; kept again as this start's first window draws them. Read once the threads above run.
    const auto first_editors = dirs->cache / "first-editors";
    ui::editor_pictures().set_ahead(read_first_editors(first_editors));
    ui::editor_pictures().on_kept = [first_editors] { keep_first_editors(first_editors); };

    const auto trusted = check.trusted_port();
    if (!trusted) {
        std::fprintf(stderr, "kel-desktop: %s\n", trusted.error().c_str());
        return 1;
    }
    const std::uint16_t port = *trusted;
    page_window::hold_daemon_work(port);
    auto requests = startup_open_requests(args, port, StartupEnv::from_process());
    quit_on_termination_signals();
    init_app_web_profile(*dirs, port);
    install_window_openers();
    auto open = [port](const OpenRequest& request) { open_window(request, port); };
    answer_program_asks(port, open);

    // Page windows open now, each once its app's compile has come back from the cache, so its
    // first frame is the page; web windows, the desktop shell and the chat window show the daemon's
    // own pages and open once it serves.
    const auto compiled_by = std::chrono::steady_clock::now() + kFirstCompileWait;
    std::vector<OpenRequest> after_daemon;
    for (auto& request : requests) {
        if (const auto* native = std::get_if<NativeWindowRequest>(&request)) {
            page_window::wait_for_prefetch(native->app_spec, native->tinket, compiled_by);
            open(request);
        } else {
            after_daemon.push_back(std::move(request));
        }
    }
    runtime::trace_startup_step("first page windows opened");
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [] { page_window::drafts().flush(); });
    // A window losing the focus writes what was typed in it now: the person may be leaving.
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, &application,
                     [] { page_window::drafts().flush(); });

    std::unique_ptr<NativeTray> tray;
    // With no page window open yet, there is no frame to wait for.
    FirstFrame first_frame(application, after_daemon.size() < requests.size()
                                            ? kFirstFrameWait
                                            : std::chrono::milliseconds(0));
    first_frame.then(
        [&first_pictures, &pictures] { keep_first_pictures(first_pictures, pictures.as_read()); });
    first_frame.then([&first_faces] {
        keep_first_faces(first_faces);
        ui::let_go_faces_ahead();
    });
    first_frame.then([&first_font_matches] {
        keep_first_font_matches(first_font_matches);
        ui::let_go_font_matches_ahead();
    });
    // The sidebar configuration the daemon's start gave, seeded once: every desktop shell shows it,
    // the first start's and a later start's alike. A shell asked for before it is known waits for
    // it with the first start's own daemon windows.
    std::optional<vop::WorkspaceConfig> sidebar;
    std::vector<OpenRequest> waiting_for_sidebar;
    // Later starts of this home open or focus their windows here, once the first frame is up: a
    // later start keeps trying to hand over until then.
    if (instance) {
        first_frame.then([&instance, &sidebar, &waiting_for_sidebar, port] {
            instance->listen(
                [&sidebar, &waiting_for_sidebar, port](const std::vector<std::string>& later) {
                    for (auto& request :
                         startup_open_requests(later, port, StartupEnv::from_process())) {
                        if (auto* shell = std::get_if<DesktopShellRequest>(&request)) {
                            if (!sidebar) {
                                waiting_for_sidebar.push_back(std::move(request));
                                continue;
                            }
                            shell->config = *sidebar;
                        }
                        open_window(request, port);
                    }
                });
        });
    }
    check.when_done([&] { first_frame.then([&] {
        auto daemon = check.take();
        runtime::trace_startup_step("daemon checked");
        // Another account took the port after the first check, before the daemon could bind it
        // (the refusal is already on standard error): nothing more goes to it.
        if (daemon.refusal) {
            QApplication::exit(1);
            return;
        }
        // Looking up the icon theme takes tens of milliseconds the first window's frame does not
        // wait for; windows already open take the icon now, as later ones do when made.
        QApplication::setWindowIcon(app_icon());
        seed_sidebar_config(daemon.config, daemon.port);
        sidebar = daemon.config;
        std::ranges::move(waiting_for_sidebar, std::back_inserter(after_daemon));
        waiting_for_sidebar.clear();
        for (auto& request : after_daemon) {
            if (auto* shell = std::get_if<DesktopShellRequest>(&request)) shell->config = *sidebar;
        }
        register_quit_hook(application, daemon.guard);
        daemon.guard.reset();
        tray = create_native_tray(
            TrayInputs{port, dirs->config, options.expose_port, options.web_server, isolated},
            standard_tray_effects(open));
        if (tray) {
            if (auto failure = daemon_start_failure_text(daemon)) {
                tray->show_message(QString::fromStdString(*failure));
            }
        }
        // Without a tray nothing could reopen a window, so the last one closing ends the program.
        QApplication::setQuitOnLastWindowClosed(tray == nullptr);
        // Windows say when the daemon stops answering and reload when it is back; the shared
        // daemon is started again as at start-up (an isolated one belongs to its own guard).
        page_window::daemon_watch_env().enabled = true;
        if (!isolated) {
            page_window::daemon_watch_env().restart = [settings = *settings](std::uint16_t port) {
                restart_shared_daemon(port, settings);
            };
        }
        page_window::watch_daemon(port, NativeVopIrWindow::watched_windows());
        page_window::release_daemon_work(port);
        for (const auto& request : after_daemon) open(request);
        runtime::trace_startup_step("daemon's windows opened");
    }); });
    const int status = QApplication::exec();
    if (instance) instance->stop_listening();
    // Saves still on their way are waited for (briefly), the windows saying so; what they could
    // not save stays a draft.
    if (page_window::writes_in_flight() > 0) {
        page_window::set_quitting_with_writes(true);
        NativeVopIrWindow::redraw_all();
        page_window::wait_for_writes();
    }
    page_window::drafts().flush();
    // Quit before the daemon check ended: an isolated daemon it started still stops.
    check.stop_unclaimed();
    // Work still on the background threads (the daemon watch starting the daemon again and
    // signing in, a probe, a save that outlasted its wait) uses state that ends with the program:
    // the session store, the settings, the application object. It is waited for here, while that
    // state lives, within the quit's bound. What outlasts the bound is not torn down under it: the
    // process ends at once, its drafts and output already written.
    if (!ui::finish_background(page_window::write_wait_deadline())) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace app
