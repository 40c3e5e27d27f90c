// kel-long-session [--seed N] [--minutes M | --steps N] [--tour] [--quiet]
//
// A long session of a person at the built-in apps: it starts a development daemon serving its
// sample data, opens each built-in app in a real page window and then, step by step, clicks the
// elements that take clicks, types into the text fields, turns the wheel over scrolling areas,
// presses keys, switches pages, languages, window sizes and apps, all chosen at random from the
// seed. Each step is printed with its number before it runs, so a crash names the step that
// caused it and the same seed takes the same path again (as far as the daemon answers alike).
// With --tour it first opens every page of every built-in app once in each language, failing on
// a page that does not open, so the random steps that follow start with every page kind's first
// drawing already behind them; the minutes and steps count from there.
// Every minute it prints the process's resident memory, and at the end the highest it reached
// after any step. It fails when an app does not load or a window stops drawing; a crash or a
// sanitizer report ends it on its own.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWheelEvent>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/main/page_window/daemon_watch.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "app/main/page_window/open_panel.hpp"
#include "app/main/page_window/url_opener.hpp"
#include "app/main/page_window/page_window_opener.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "ui/element.hpp"
#include "ui/decode/image_decode.hpp"
#include "ui/image.hpp"
#include "ui/native.hpp"
#include "ui/paint/paint.hpp"
#include "ui/svg/svg_raster.hpp"
#include "ui/text/text.hpp"
#include "ui/surface/window.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/markdown/mermaid.hpp"
#include "runtime/locations.hpp"
#include "runtime/resident_memory.hpp"
#include "runtime/store.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator statistics (GCC installs no header for them).
extern "C" {
std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t __sanitizer_get_heap_size();
std::size_t __sanitizer_get_free_bytes();
std::size_t __sanitizer_get_unmapped_bytes();
void __asan_print_accumulated_stats();

// The settings a long run needs, read before ASAN_OPTIONS (which still overrides any of them);
// kUsage says why each.
const char* __asan_default_options() {
    return "quarantine_size_mb=64:allocator_release_to_os_interval_ms=1000:detect_leaks=0:"
           "new_delete_type_mismatch=0";
}
}
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: kel-long-session [--seed N] [--minutes M | --steps N] [--tour] [--quiet]\n"
    "\n"
    "--tour first opens every page of every built-in app in each language, then takes the\n"
    "random steps for the whole time asked; the minute lines count from the tour's end.\n"
    "\n"
    "Built with the address sanitizer, it runs with these settings unless ASAN_OPTIONS says\n"
    "otherwise:\n"
    "  quarantine_size_mb=64  freed blocks wait in quarantine so a use after free is caught;\n"
    "      the default 256 MiB of them is memory the program no longer holds, and window-sized\n"
    "      pictures would push a small block out of it within seconds anyway.\n"
    "  allocator_release_to_os_interval_ms=1000  free pages of the allocator's size classes go\n"
    "      back to the system each second, not each five: resident memory then tracks what is\n"
    "      in use, not what a burst once took.\n"
    "  detect_leaks=0  the session ends with windows, caches and the web engine still alive;\n"
    "      the libraries' own suites check leaks.\n"
    "  new_delete_type_mismatch=0  the system's web engine, built without the sanitizer, frees\n"
    "      some of its own objects through a type of another size when a web view closes.\n"
    "The others stay at their defaults: 30 frames of stack per allocation and free (a report\n"
    "must name the code), freed memory not filled (filling would touch every freed page).\n"
    "Each minute's lines then show the anonymous resident memory in the sanitizer's shadow, in\n"
    "its allocator's size classes and elsewhere (larger blocks, stack records, libraries' own),\n"
    "and at minute 5 and the end its allocator's statistics.\n";

const std::vector<std::string> kApps = {"my-kel-computer", "vaultrin", "instances", "kel-photos",
                                        "showcase-dsl"};
const std::vector<std::string> kLocales = {"en", "zh"};
struct WindowSize {
    int width, height;
};
const std::vector<WindowSize> kSizes = {
    {1280, 800}, {1024, 700}, {800, 600}, {1600, 1000}, {480, 760}};
// What a person types: words, other scripts, an emoji, a long line and nothing at all.
const std::vector<QString> kTexts = {
    QStringLiteral("hello"),          QStringLiteral("Notes for Tuesday"),
    QString::fromUtf8("你好，世界"),  QString::fromUtf8("ünïcödé ✓ 😀"),
    QString(300, QChar('x')),         QStringLiteral("../../etc/passwd"),
    QStringLiteral("{{ $state.x }}"), QString(),
};

struct Options {
    std::uint64_t seed = 1;
    std::optional<double> minutes;
    std::optional<long> steps;
    bool tour = false;
    bool quiet = false;
};

std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 < argc && a == "--seed") {
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && a == "--minutes") {
            o.minutes = std::strtod(argv[++i], nullptr);
        } else if (i + 1 < argc && a == "--steps") {
            o.steps = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--tour") {
            o.tour = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else {
            return std::nullopt;
        }
    }
    if (!o.minutes && !o.steps) o.minutes = 2;
    return o;
}

// Links leave nowhere and file pickers answer "cancelled": a session must never start a browser
// or wait for a person at a dialog.
class NoBrowser final : public page_window::UrlOpener {
public:
    void open_url(const std::string& url) override {
        std::printf("  (link not opened: %s)\n", url.c_str());
    }
};
class CancelledPanel final : public page_window::OpenPanel {
public:
    void ask(QWidget*, const page_window::OpenPanelRequest&,
             std::function<void(page_window::OpenPanelAnswer)> done) override {
        done(std::vector<std::string>{});
    }
};

std::uint16_t free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

bool answers(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Runs events and background results for a while: until the window has stopped asking to draw
// for 80 ms, at most `longest`.
void settle(const NativeVopIrWindow* page, std::chrono::milliseconds longest) {
    const auto end = Clock::now() + longest;
    auto quiet_since = Clock::now();
    std::uint64_t seen = page ? page->render_requests() : 0;
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        const std::uint64_t now_seen = page ? page->render_requests() : 0;
        if (now_seen != seen) {
            seen = now_seen;
            quiet_since = Clock::now();
        } else if (Clock::now() - quiet_since > std::chrono::milliseconds(80)) {
            return;
        }
    }
}

// A line from /proc/self/status in KiB, e.g. "RssAnon"; -1 where it is missing.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

long mib(std::size_t bytes) {
    return long(bytes >> 20);
}

#if defined(__SANITIZE_ADDRESS__)
// Where the sanitizer's resident memory lies, from the mappings' resident sizes: its shadow (an
// eighth of every address ever touched), its allocator's size classes (blocks up to 128 KiB and
// the free ones it keeps per class) and the other anonymous memory (larger blocks mapped on
// their own, its stack records, the libraries' own).
struct SanitizerResident {
    long shadow_kib = 0, size_classes_kib = 0, other_anonymous_kib = 0;
};

SanitizerResident sanitizer_resident() {
    // The x86-64 layout: shadow from 0x7fff8000 to 0x10007fff8000, the size classes' space
    // 4 TiB from 0x600000000000.
    constexpr std::uintptr_t kShadowBegin = 0x7fff8000, kShadowEnd = 0x10007fff8000;
    constexpr std::uintptr_t kClassesBegin = 0x600000000000, kClassesEnd = 0x640000000000;
    SanitizerResident out;
    std::ifstream maps("/proc/self/smaps");
    std::uintptr_t start = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.starts_with("Anonymous:")) {
            const long kib = std::strtol(line.c_str() + 10, nullptr, 10);
            if (start >= kShadowBegin && start < kShadowEnd)
                out.shadow_kib += kib;
            else if (start >= kClassesBegin && start < kClassesEnd)
                out.size_classes_kib += kib;
            else
                out.other_anonymous_kib += kib;
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            start = std::uintptr_t(std::strtoull(line.c_str(), nullptr, 16));
        }
    }
    return out;
}
#endif

// Where the resident memory is: the heap's blocks in use and free, the blocks mapped on their
// own, and the bytes each bounded picture cache holds, so a rise names what grew.
void print_memory_detail(const NativeVopIrWindow* page) {
    const struct mallinfo2 heap = mallinfo2();
    std::size_t page_pictures = 0, page_picture_bytes = 0;
    if (page && page->store())
        page->store()->view_tables().images().with([&](const auto& images) {
            page_pictures = images.size();
            page_picture_bytes = images.bytes();
        });
    const ui::KeptText text = ui::kept_text();
    std::printf("  kept text: %zu pieces, %zu layouts of %zu characters, %zu measures\n",
                text.pieces, text.layouts, text.layout_characters,
                ui::shared_text_measurer().cache_size());
    std::printf(
        "  memory MiB: anon %ld, file %ld; heap in use %ld, free %ld, mapped %ld; cached "
        "decoded %ld, svg %ld, svg pictures %ld (%zu, %zu drawn), diagrams %ld, shadows %ld, "
        "page pictures %ld (%zu)\n",
        status_kib("RssAnon") >> 10, status_kib("RssFile") >> 10, mib(heap.uordblks),
        mib(heap.fordblks), mib(heap.hblkhd), mib(ui::cached_decoded_bytes()),
        mib(ui::cached_svg_bytes()), mib(ui::svg_data_cache().bytes()), ui::svg_data_cache().size(),
        ui::svg_rasterisations(), mib(markdown::mermaid_cache().bytes()),
        mib(ui::cached_shadow_bytes()), mib(page_picture_bytes), page_pictures);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator replaces the C library's: what the program holds is its
    // allocated bytes; its heap also keeps freed blocks in quarantine and free pages of its own.
    std::printf("  sanitizer MiB: allocated %ld, heap %ld, free %ld, unmapped %ld\n",
                mib(__sanitizer_get_current_allocated_bytes()), mib(__sanitizer_get_heap_size()),
                mib(__sanitizer_get_free_bytes()), mib(__sanitizer_get_unmapped_bytes()));
    const SanitizerResident resident = sanitizer_resident();
    std::printf("  sanitizer anon MiB: shadow %ld, size classes %ld, other %ld\n",
                resident.shadow_kib >> 10, resident.size_classes_kib >> 10,
                resident.other_anonymous_kib >> 10);
#endif
}

void print_sanitizer_statistics() {
#if defined(__SANITIZE_ADDRESS__)
    std::fflush(stdout);
    __asan_print_accumulated_stats();
#endif
}

struct Target {
    std::string name;  // the element's id, else its place in the tree
    ui::Rect bounds;
};

bool visible_in(const ui::Rect& r, const QSize& window) {
    return r.width >= 2 && r.height >= 2 && r.x + r.width / 2 >= 0 && r.y + r.height / 2 >= 0 &&
           r.x + r.width / 2 < window.width() && r.y + r.height / 2 < window.height();
}

// Every drawn element a click or a wheel does something to, in document order.
void collect(const ui::Element& e, const std::string& place, const QSize& window,
             std::vector<Target>& clicks, std::vector<Target>& scrolls) {
    const std::string name = e.id.empty() ? place : e.id;
    if (e.handlers && (e.handlers->click || !e.handlers->mouse_down.empty()) &&
        visible_in(e.layout.bounds, window))
        clicks.push_back({name, e.layout.bounds});
    if ((e.style.overflow_y == ui::Overflow::Scroll ||
         e.style.overflow_x == ui::Overflow::Scroll) &&
        visible_in(e.layout.bounds, window))
        scrolls.push_back({name, e.layout.bounds});
    for (std::size_t i = 0; i < e.children.size(); ++i)
        collect(e.children[i], place + "/" + std::to_string(i), window, clicks, scrolls);
}

class Session {
public:
    Session(const Options& options, std::uint16_t port)
        : options_(options), port_(port), random_(options.seed) {}

    int run() {
        // After the tour the steps start where a session without it starts, so a seed takes the
        // same path either way.
        if (options_.tour && !tour()) return 1;
        if (!open(kApps[0], kSizes[0])) return 1;
        const auto start = Clock::now();
        auto next_report = start;
        for (long step = 1;; ++step) {
            const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
            if (options_.steps ? step > *options_.steps : minutes >= *options_.minutes) break;
            if (Clock::now() >= next_report) {
                std::printf("minute %.1f: step %ld, resident memory %ld KiB, showing %s\n", minutes,
                            step, runtime::resident_memory_kib(), showing().c_str());
                print_memory_detail(page_);
                // The allocator's counts per size class and the stack records it keeps, at the
                // minute growth is measured from.
                if (++reports_ == 6) print_sanitizer_statistics();
                next_report += std::chrono::minutes(1);
            }
            if (!act(step)) return 1;
            // Between the minute lines too: a peak that passes within a minute still counts.
            const long resident = runtime::resident_memory_kib();
            if (resident > peak_kib_) {
                peak_kib_ = resident;
                peak_minute_ = minutes;
                peak_showing_ = showing();
            }
            long& heaviest = heaviest_[showing()];
            heaviest = std::max(heaviest, resident);
        }
        std::printf(
            "done: %ld steps of seed %llu, %ld apps opened, resident memory %ld KiB "
            "showing %s, peak %ld KiB at minute %.1f showing %s\n",
            steps_, static_cast<unsigned long long>(options_.seed), opened_,
            runtime::resident_memory_kib(), showing().c_str(), peak_kib_, peak_minute_,
            peak_showing_.c_str());
        print_heaviest();
        print_sanitizer_statistics();
        close_all();
        return 0;
    }

private:
    const Options& options_;
    std::uint16_t port_;
    std::mt19937_64 random_;
    QPointer<ui::Window> window_;
    QPointer<NativeVopIrWindow> page_;
    std::string app_;
    long steps_ = 0, opened_ = 0, reports_ = 0;
    long peak_kib_ = 0;
    double peak_minute_ = 0;
    std::string peak_showing_;
    // The highest resident memory a step left on each app's page: what a page costs, so a rise
    // at the end can be told from a page that is heavy while it is open.
    std::map<std::string, long> heaviest_;

    // The app and page the window shows now.
    std::string showing() const {
        return app_ + " " +
               (page_ && page_->store() ? page_->store()->page_session().current_page() : "-");
    }

    void print_heaviest() const {
        std::vector<std::pair<long, std::string>> pages;
        for (const auto& [name, kib] : heaviest_) pages.emplace_back(kib, name);
        std::sort(pages.rbegin(), pages.rend());
        std::printf("heaviest pages (KiB after a step):");
        for (std::size_t i = 0; i < pages.size() && i < 8; ++i)
            std::printf("%s %s %ld", i ? "," : "", pages[i].second.c_str(), pages[i].first);
        std::printf("\n");
    }

    // Every page of every app, in order, in each language, at the first window size.
    bool tour() {
        const auto start = Clock::now();
        long pages = 0;
        for (const std::string& app : kApps) {
            if (!open(app, kSizes[0])) return false;
            std::vector<std::string> ids;
            for (const auto& [id, tree] : page_->store()->bundle().pages) ids.push_back(id);
            std::sort(ids.begin(), ids.end());
            for (const std::string& locale : kLocales) {
                page_->vop_set_locale(locale);
                for (const std::string& id : ids) {
                    page_->vop_switch_page(id);
                    settle(page_, std::chrono::milliseconds(1500));
                    if (!page_ || !page_->store() || page_->load_error() ||
                        page_->store()->page_session().current_page() != id) {
                        std::fprintf(stderr, "kel-long-session: the tour did not open %s %s (%s)\n",
                                     app.c_str(), id.c_str(), locale.c_str());
                        return false;
                    }
                    ++pages;
                    if (!options_.quiet)
                        std::printf("tour: %s %s %s, resident memory %ld KiB\n", app.c_str(),
                                    locale.c_str(), id.c_str(), runtime::resident_memory_kib());
                }
            }
        }
        std::printf("tour done: %ld pages in %.1f s, resident memory %ld KiB\n", pages,
                    std::chrono::duration<double>(Clock::now() - start).count(),
                    runtime::resident_memory_kib());
        print_memory_detail(page_);
        std::fflush(stdout);
        return true;
    }

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    void say(long step, const std::string& what) {
        if (!options_.quiet) std::printf("step %ld [%s]: %s\n", step, app_.c_str(), what.c_str());
        std::fflush(stdout);
    }

    void close_all() {
        std::vector<QPointer<QObject>> open;
        {
            std::lock_guard lock(window_registry::REG().mutex);
            for (auto& [key, w] : window_registry::REG().windows) open.push_back(w);
        }
        for (auto& w : open) delete w.data();
        QApplication::processEvents();
    }

    bool open(const std::string& app, WindowSize size) {
        close_all();
        app_ = app;
        ++opened_;
        const std::string key = "long-session:" + app + ":" + std::to_string(opened_);
        open_native_vop_ir_window(key, port_, app, app,
                                  WindowBounds{20, 20, size.width, size.height});
        {
            std::lock_guard lock(window_registry::REG().mutex);
            auto it = window_registry::REG().windows.find(key);
            window_ = it == window_registry::REG().windows.end()
                          ? nullptr
                          : qobject_cast<ui::Window*>(it->second.data());
        }
        page_ = window_ ? window_->findChild<NativeVopIrWindow*>() : nullptr;
        if (!page_) {
            std::fprintf(stderr, "kel-long-session: %s did not open a page window\n", app.c_str());
            return false;
        }
        // A compile takes seconds, more under the sanitizers.
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < end && page_ && !page_->store() && !page_->load_error())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!page_ || !page_->store()) {
            std::fprintf(stderr, "kel-long-session: %s did not load: %s\n", app.c_str(),
                         page_ && page_->load_error() ? page_->load_error()->c_str()
                                                      : "no page after 120 s");
            return false;
        }
        settle(page_, std::chrono::milliseconds(1500));
        return true;
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, window_->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(window_, &event);
    }
    void key(QWidget* to, int code, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(to, &press);
        if (!to) return;
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(to, &release);
    }
    QWidget* key_target() {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == window_ || window_->isAncestorOf(focus)) ? focus : window_.data();
    }

    bool act(long step) {
        ++steps_;
        if (!window_ || !page_) {
            say(step, "the window went away: opening " + app_ + " again");
            return open(app_, kSizes[pick(kSizes.size())]);
        }
        std::vector<Target> clicks, scrolls;
        collect(window_->surface().root(), "", window_->size(), clicks, scrolls);
        // The page's text fields by key, in key order: the same choice for the same page.
        std::vector<std::pair<std::string, QWidget*>> editors;
        for (const auto* table : {&page_->store()->text_fields().line_inputs(),
                                  &page_->store()->text_fields().field_inputs()})
            for (const auto& [key, editor] : *table)
                if (editor && editor->widget() && editor->widget()->isVisible())
                    editors.emplace_back(key, editor->widget());
        std::sort(editors.begin(), editors.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        const std::size_t roll = pick(100);
        if (roll < 45 && !clicks.empty()) {
            const Target& t = clicks[pick(clicks.size())];
            const QPointF at(t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height / 2);
            const bool twice = pick(8) == 0;
            say(step, std::string(twice ? "double-click " : "click ") + t.name);
            mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            if (twice && window_) {
                mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
                if (window_) mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            }
        } else if (roll < 62 && !editors.empty()) {
            const auto& [name, editor] = editors[pick(editors.size())];
            const QString& text = kTexts[pick(kTexts.size())];
            const int ending = int(pick(4));  // nothing, Enter, Backspace, Control+A and Delete
            say(step, "type " + std::to_string(text.size()) + " characters into " + name + " and " +
                          (ending == 1   ? "Enter"
                           : ending == 2 ? "Backspace"
                           : ending == 3 ? "clear"
                                         : "stop"));
            editor->setFocus(Qt::OtherFocusReason);
            QPointer<QWidget> alive(editor);
            for (QChar c : text) {
                if (!alive) break;
                key(alive, 0, Qt::NoModifier, QString(c));
            }
            if (alive && ending == 1) key(alive, Qt::Key_Return, Qt::NoModifier, "\r");
            if (alive && ending == 2) key(alive, Qt::Key_Backspace, Qt::NoModifier);
            if (alive && ending == 3) {
                key(alive, Qt::Key_A, Qt::ControlModifier);
                if (alive) key(alive, Qt::Key_Delete, Qt::NoModifier);
            }
        } else if (roll < 74 && !scrolls.empty()) {
            const Target& t = scrolls[pick(scrolls.size())];
            const QPointF at(t.bounds.x + t.bounds.width / 2, t.bounds.y + t.bounds.height / 2);
            const int notches = int(pick(11)) - 5;
            const bool sideways = pick(5) == 0;
            say(step, "wheel " + std::to_string(notches) + (sideways ? " sideways" : "") +
                          " over " + t.name);
            const QPoint angle = sideways ? QPoint(notches * 120, 0) : QPoint(0, notches * 120);
            QWheelEvent wheel(at, window_->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(window_, &wheel);
        } else if (roll < 84) {
            static const std::vector<std::pair<int, const char*>> keys = {
                {Qt::Key_Tab, "Tab"},     {Qt::Key_Backtab, "Shift+Tab"}, {Qt::Key_Return, "Enter"},
                {Qt::Key_Space, "Space"}, {Qt::Key_Escape, "Escape"},     {Qt::Key_Down, "Down"},
                {Qt::Key_Up, "Up"},       {Qt::Key_PageDown, "PageDown"}, {Qt::Key_Home, "Home"},
                {Qt::Key_Left, "Left"},   {Qt::Key_Right, "Right"}};
            const auto& [code, name] = keys[pick(keys.size())];
            say(step, std::string("key ") + name);
            const Qt::KeyboardModifiers modifiers =
                code == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
            const QString text = code == Qt::Key_Return  ? "\r"
                                 : code == Qt::Key_Space ? " "
                                                         : QString();
            key(key_target(), code, modifiers, text);
        } else if (roll < 90) {
            std::vector<std::string> pages;
            for (const auto& [id, tree] : page_->store()->bundle().pages) pages.push_back(id);
            std::sort(pages.begin(), pages.end());
            if (pages.empty()) return true;
            const std::string& id = pages[pick(pages.size())];
            say(step, "go to page " + id);
            page_->vop_switch_page(id);
        } else if (roll < 92) {
            say(step, "back");
            page_->vop_navigate_back();
        } else if (roll < 95) {
            const std::string& locale = kLocales[pick(kLocales.size())];
            say(step, "language " + locale);
            page_->vop_set_locale(locale);
        } else if (roll < 97) {
            const WindowSize size = kSizes[pick(kSizes.size())];
            say(step,
                "resize to " + std::to_string(size.width) + "x" + std::to_string(size.height));
            window_->resize(size.width, size.height);
        } else {
            const std::string& app = kApps[pick(kApps.size())];
            const WindowSize size = kSizes[pick(kSizes.size())];
            app_ = app;
            say(step, "open " + app + " at " + std::to_string(size.width) + "x" +
                          std::to_string(size.height));
            return open(app, size);
        }
        settle(page_, std::chrono::milliseconds(1000));
        if (window_ && page_ && !page_->store() && !page_->load_error()) {
            std::fprintf(stderr, "kel-long-session: step %ld left %s without a page\n", step,
                         app_.c_str());
            return false;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_args(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The session writes only into a home of its own: kept logins, settings and the daemon's
    // files never touch the person's.
    char home_template[] = "/tmp/kel-long-session-XXXXXX";
    if (!mkdtemp(home_template)) {
        std::perror("kel-long-session: mkdtemp");
        return 1;
    }
    const fs::path home = home_template;
    fs::create_directories(home / "daemon-home");
    fs::create_directories(home / "root");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    std::printf("kel-long-session: seed %llu, %s\n", static_cast<unsigned long long>(options->seed),
                options->steps ? (std::to_string(*options->steps) + " steps").c_str()
                               : (std::to_string(*options->minutes) + " minutes").c_str());
    std::fflush(stdout);

    // The allocator set up as the program sets it, so the memory figures are the program's.
    runtime::keep_large_blocks_mapped();
    runtime::share_heap_arenas();
    app_modules::register_all_renderers();
    QApplication application(argc, argv);

    const auto repo = runtime::locations().repo_root;
    if (!repo) {
        std::fprintf(stderr,
                     "kel-long-session: the source tree was not found beside the executable\n");
        return 1;
    }
    const std::uint16_t port = free_loopback_port();
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KEL_STANDIN_SAMPLE_DATA", "1");
    daemon.setProcessEnvironment(env);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.setStandardOutputFile(QString::fromStdString((home / "daemon.log").string()));
    daemon.start(QString::fromStdString((*repo / "node" / "bin" / "kel-linux-x64").string()),
                 {"serve", "--port", QString::number(port), "--home",
                  QString::fromStdString((home / "daemon-home").string()), "--root",
                  QString::fromStdString((home / "root").string()), "--open"});
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!answers(port) && Clock::now() < deadline && daemon.state() != QProcess::NotRunning)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!answers(port)) {
        std::fprintf(stderr, "kel-long-session: the development daemon did not start on port %u\n",
                     port);
        return 1;
    }

    NoBrowser no_browser;
    CancelledPanel cancelled;
    page_window::install_url_opener(&no_browser);
    page_window::install_open_panel(&cancelled);
    // As in the program: windows say when the daemon stops answering.
    page_window::daemon_watch_env().enabled = true;

    int status = Session(*options, port).run();

    page_window::install_url_opener(nullptr);
    page_window::install_open_panel(nullptr);
    daemon.terminate();
    daemon.waitForFinished(5000);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
