// kel-render APP_DIR_OR_PAGE_FILE [--page ID] [--size WIDTHxHEIGHT] [--locale L]
//            [--listing KEY ENTRIES.json]... [--failed-listing KEY]... [--select LIST PATH]...
//            [--media DIR] [--signed-in NAME] [--audit-focus] [--audit-layout]
//            [--audit-language] [--no-tree] --out FILE.png
// The laid-out element tree is printed on standard output, every box where a whole layout puts
// it; --no-tree prints none, and then only the rows of a long column the picture shows (and a few
// screens after) are laid out. A page-language compile whose inputs have not changed is read back
// from the program's compile cache.
// KEL_RENDER_TRACE=1 prints each step's time on standard error, and how many rows of long columns
// the layout left for later.
// Nothing is fetched: a listing given with --listing stands in the list cache under its key (a
// JSON array of entries), --failed-listing records a key whose fetch failed and --select makes
// PATH the selected entry of the list node LIST. With --media, the file-service images the page
// shows (paths and raw-file URLs) are read from DIR, as a daemon serving DIR would answer them.
// --signed-in draws the page as NAME, signed in as the owner, sees it (else signed out).
// --audit-focus then walks the page with Tab as a keyboard user would and reports every control
// without a control's role or a name ("kel-render: ..." on standard error, exit status 3).
// --audit-layout reports flowing boxes that cover a sibling or leave their parent and texts
// without the room their lines need (see layout_audit.hpp); --audit-language, with a --locale
// other than English, reports English texts of the app or the renderers drawn on the page (see
// language_audit.hpp). Both use the same prefix and exit status.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "element_tree.hpp"
#include "language_audit.hpp"
#include "store_host.hpp"
#include "layout_audit.hpp"
#include "ui/focus.hpp"
#include "ui/layout/layout.hpp"
#include "ui/decode/media_decode.hpp"
#include "ui/scroll.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "ui/text/text.hpp"
#include "ui/measuring_threads.hpp"
#include "render/app_modules/app_modules.hpp"
#include "render/markdown/mermaid.hpp"
#include "core/json.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/app_bundle.hpp"
#include "runtime/compile_cache.hpp"
#include "runtime/file_text.hpp"
#include "runtime/hox_entry.hpp"
#include "runtime/hox_paths.hpp"
#include "runtime/hox_urls.hpp"
#include "runtime/locations.hpp"
#include "runtime/path_confinement.hpp"
#include "runtime/site_media.hpp"
#include "runtime/store.hpp"
#include "runtime/vop_site_compile.hpp"
#include "runtime/worker_pool.hpp"
#include "vop/launch_settings.hpp"

namespace {

constexpr const char* kUsage =
    "usage: kel-render APP_DIR_OR_PAGE_FILE [--site] [--page ID] [--size WIDTHxHEIGHT]\n"
    "                  [--locale L] [--listing KEY ENTRIES.json]... [--failed-listing KEY]...\n"
    "                  [--select LIST PATH]... [--media DIR] [--signed-in NAME] [--audit-focus]\n"
    "                  [--audit-layout] [--audit-language] [--no-tree] --out FILE.png\n";

struct Options {
    std::filesystem::path input;
    bool site = false;  // the input is a web site directory
    std::optional<std::string> page;
    std::optional<std::string> locale;
    std::string out;
    float width = 1280, height = 800;
    std::vector<std::pair<std::string, std::filesystem::path>> listings;
    std::vector<std::string> failed_listings;
    std::vector<std::pair<std::string, std::string>> selections;
    std::optional<std::filesystem::path> media;  // the folder a daemon would serve images from
    bool audit_focus = false;
    std::optional<std::string> signed_in;  // the signed-in owner's name
    bool audit_layout = false;
    bool audit_language = false;
    bool tree = true;  // the element tree is printed
};

std::optional<float> parse_dimension(std::string_view s) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || v <= 0 || v > 16384) return std::nullopt;
    return float(v);
}

std::expected<Options, std::string> parse_args(int argc, char** argv) {
    Options o;
    bool have_input = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> std::expected<std::string, std::string> {
            if (i + 1 >= argc) return std::unexpected("missing value for " + std::string(a));
            return std::string(argv[++i]);
        };
        if (a == "--site") {
            o.site = true;
        } else if (a == "--audit-focus") {
            o.audit_focus = true;
        } else if (a == "--audit-layout") {
            o.audit_layout = true;
        } else if (a == "--audit-language") {
            o.audit_language = true;
        } else if (a == "--no-tree") {
            o.tree = false;
        } else if (a == "--listing" || a == "--select") {
            auto first = value();
            if (!first) return std::unexpected(first.error());
            auto second = value();
            if (!second) return std::unexpected(second.error());
            if (a == "--listing")
                o.listings.emplace_back(*first, *second);
            else
                o.selections.emplace_back(*first, *second);
        } else if (a == "--failed-listing") {
            auto key = value();
            if (!key) return std::unexpected(key.error());
            o.failed_listings.push_back(*key);
        } else if (a == "--signed-in") {
            auto name = value();
            if (!name) return std::unexpected(name.error());
            o.signed_in = *name;
        } else if (a == "--media") {
            auto dir = value();
            if (!dir) return std::unexpected(dir.error());
            o.media = *dir;
        } else if (a == "--page" || a == "--locale" || a == "--out" || a == "--size") {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            if (a == "--page")
                o.page = *v;
            else if (a == "--locale")
                o.locale = *v;
            else if (a == "--out")
                o.out = *v;
            else {
                auto x = v->find('x');
                auto w = x == std::string::npos
                             ? std::nullopt
                             : parse_dimension(std::string_view(*v).substr(0, x));
                auto h = x == std::string::npos
                             ? std::nullopt
                             : parse_dimension(std::string_view(*v).substr(x + 1));
                if (!w || !h)
                    return std::unexpected("bad --size " + *v + " (expected WIDTHxHEIGHT)");
                o.width = *w, o.height = *h;
            }
        } else if (!a.starts_with("--") && !have_input) {
            o.input = std::string(a);
            have_input = true;
        } else {
            return std::unexpected("unexpected argument " + std::string(a));
        }
    }
    if (!have_input) return std::unexpected(std::string("missing APP_DIR_OR_PAGE_FILE"));
    if (o.audit_language && (!o.locale || o.locale->starts_with("en")))
        return std::unexpected(std::string("--audit-language needs a --locale other than English"));
    if (o.out.empty()) return std::unexpected(std::string("missing --out FILE.png"));
    return o;
}

std::expected<VopAppBundle, std::string> load_bundle(const std::filesystem::path& input,
                                                     bool site) {
    std::error_code ec;
    std::string name = input.filename().string();
    if (site) {
        auto repo = runtime::locations().repo_root;
        if (!repo)
            return std::unexpected(std::string("the page compiler's repository was not found"));
        const std::filesystem::path root = std::filesystem::canonical(*repo, ec);
        if (ec) return std::unexpected("the repository root is unreadable: " + ec.message());
        return runtime::load_from_vop_site_dir(root, input.string(), name);
    }
    if (std::filesystem::is_directory(input, ec)) return VopAppBundle::load_from_dir(input, name);
    if (!std::filesystem::is_regular_file(input, ec))
        return std::unexpected("no such app or page: " + input.string());
    if (input.extension() == ".vop") {
        auto repo = runtime::locations().repo_root;
        if (!repo)
            return std::unexpected(std::string("the page compiler's repository was not found"));
        return VopAppBundle::load_from_vop_page(*repo, input, input.stem().string());
    }
    // A JSON page file: a one-page bundle whose default page it is.
    auto text = runtime::read_utf8_file(input);
    if (!text) return std::unexpected(text.error());
    auto page = VopJsonNode::deserialize(*text);
    if (!page) return std::unexpected("Failed to parse " + input.string() + ": " + page.error());
    VopAppBundle bundle;
    bundle.app_name = input.stem().string();
    bundle.manifest.default_page = input.stem().string();
    bundle.pages.emplace(bundle.manifest.default_page, std::move(*page));
    return bundle;
}

// With KEL_RENDER_TRACE=1, each step's time since the step before, on standard error.
class StepTrace {
public:
    StepTrace() : on_(qEnvironmentVariableIntValue("KEL_RENDER_TRACE") == 1) {}
    bool on() const { return on_; }
    void step(const char* what, const std::string& more = {}) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        std::fprintf(stderr, "kel-render: %s %.1f ms%s\n", what,
                     std::chrono::duration<double, std::milli>(now - last_).count(), more.c_str());
        last_ = now;
    }

private:
    bool on_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// How many rows of long columns the last layout left for later, of how many such columns hold.
std::string rows_left_for_later(const ui::Element& e) {
    std::size_t left = 0, rows = 0;
    auto visit = [&](auto& self, const ui::Element& el) -> void {
        if (ui::partly_laid_out(el)) {
            left += el.children.size() - el.layout.rows_laid_out;
            rows += el.children.size();
        }
        for (const auto& c : el.children) self(self, c);
    };
    visit(visit, e);
    return ", " + std::to_string(left) + " of " + std::to_string(rows) +
           " rows of long columns left for later";
}

// The most children an element of the tree holds, rows a layout builds as it reaches them
// included.
std::size_t longest_list(const ui::Element& e) {
    std::size_t most = e.children.size();
    for (const auto& c : e.children) most = std::max(most, longest_list(c));
    return most;
}
constexpr std::size_t kManyRows = 20000;

// A site's own images are read from its folders before drawing, as a window's media task would.
void load_site_media(VopRuntimeStore& store) {
    for (const std::string& url : store.collect_uncached_media_urls()) {
        if (!site_reader::is_safe_site_media_url(url)) continue;
        auto loaded = site_reader::load_confined_site_media_image(store.bundle().app_dir, url);
        if (!loaded) continue;
        store.view_tables().images().with(
            [&](auto& table) { table.insert_or_assign(url, loaded->image); });
        if (loaded->size)
            store.view_tables().image_sizes().with(
                [&](auto& table) { table.insert_or_assign(url, *loaded->size); });
    }
}

// The file-service path an image URL names: the URL itself when it is a path, or the `path` of a
// raw-file URL.
std::optional<std::string> served_media_path(std::string_view url) {
    if (runtime::is_safe_hox_path(url)) return std::string(url.substr(0, url.find_first_of("?#")));
    if (!runtime::is_safe_hox_raw_url(url)) return std::nullopt;
    std::string_view query = url.substr(url.find('?') + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (piece.starts_with("path=")) return runtime::percent_decode_component(piece.substr(5));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// The page's file-service images read from the folder, confined to it.
void load_served_media(VopRuntimeStore& store, const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) return;
    for (const std::string& url : store.collect_uncached_media_urls()) {
        auto path = served_media_path(url);
        if (!path || !path->starts_with('/')) continue;
        const fs::path file = fs::weakly_canonical(root / fs::path(*path).relative_path(), ec);
        if (ec || !runtime::is_same_or_below(file, root)) continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto decoded = runtime::decode_image_bytes_with_dims(std::move(bytes));
        if (!decoded) continue;
        store.view_tables().images().with(
            [&](auto& table) { table.insert_or_assign(url, decoded->image); });
        if (decoded->size)
            store.view_tables().image_sizes().with(
                [&](auto& table) { table.insert_or_assign(url, *decoded->size); });
    }
}

// Every control the keyboard reaches announces a control's role and a name, and Tab visits them
// one after the other in the page's order, then wraps. Returns the faults found.
int audit_focus(ui::Surface& surface) {
    const auto order = ui::tab_order(surface.root(), ui::modal_scope(surface.root()));
    int faults = 0;
    for (const auto& target : order) {
        const ui::Role role = ui::role_of(*target.element);
        if (!ui::is_control_role(role)) {
            std::cerr << "kel-render: control " << target.key << " announces itself as "
                      << ui::role_name(role) << "\n";
            ++faults;
        }
        if (ui::accessible_name(*target.element).empty()) {
            std::cerr << "kel-render: control " << target.key << " has no name\n";
            ++faults;
        }
    }
    for (std::size_t i = 0; i <= order.size() && !order.empty(); ++i) {
        surface.key_down({"tab", "", {}});
        const std::string& expected = order[i % order.size()].key;
        if (surface.focused() != expected) {
            std::cerr << "kel-render: Tab reached " << surface.focused() << " where the page has "
                      << expected << "\n";
            ++faults;
            break;
        }
    }
    std::cout << "focus audit: " << order.size() << " controls, " << faults << " faults\n";
    return faults;
}

// The ids of the controls a pointer can press, in tree order, each once.
void collect_clickable(const ui::Element& e, std::vector<std::string>& out,
                       std::set<std::string, std::less<>>& seen) {
    if (e.style.display == ui::Display::None) return;
    if (!e.id.empty() && e.handlers && (e.handlers->click || !e.handlers->mouse_down.empty()) &&
        seen.insert(e.id).second)
        out.push_back(e.id);
    for (const auto& c : e.children) collect_clickable(c, out, seen);
}

// The page as it opens, then each of its controls pressed once on a page opened afresh: what a
// press opens with no daemon (an overlay, a menu, a popover, the new-folder row, a button that
// asks a second time) is drawn and checked too.
int audit_language(const ui::Element& root, const VopAppBundle& bundle, const std::string& locale,
                   const std::set<std::string, std::less<>>& data, ui::Size viewport,
                   const std::function<std::unique_ptr<VopRuntimeStore>()>& open_store) {
    kel_render::LanguageAudit audit(bundle, locale, data);
    audit.check(root);
    std::vector<std::string> controls;
    std::set<std::string, std::less<>> seen;
    collect_clickable(root, controls, seen);
    int drawings = 0;
    for (const std::string& id : controls) {
        std::unique_ptr<VopRuntimeStore> store = open_store();
        if (!store) break;
        auto host = std::make_shared<kel_render::StoreHost>(*store);
        const renderer::UiCx cx{host};
        ui::Surface surface;
        surface.set_viewport(viewport);
        surface.set_root(renderer::render_vop_page(*store, cx));
        // A press lands where a whole layout puts the control, past a long column's first screens
        // too.
        surface.complete_layout();
        const std::string page = store->page_session().current_page();
        if (!ui::dispatch_click(surface, id) || !host->take_changed()) continue;
        // Another page is checked as a page of its own.
        if (store->page_session().current_page() != page) continue;
        // A press on a language button shows the page in that language, which is no fault.
        store->page_session().set_locale(locale);
        surface.set_root(renderer::render_vop_page(*store, cx));
        surface.complete_layout();
        ++drawings;
        audit.check(surface.root(), id);
    }
    std::cout << "language audit: " << audit.faults() << " faults, on the page and " << drawings
              << " drawings its " << controls.size() << " controls open\n";
    return audit.faults();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto options = parse_args(argc, argv);
    if (!options) {
        std::cerr << "kel-render: " << options.error() << "\n" << kUsage;
        return 2;
    }
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    app_modules::register_all_renderers();
    StepTrace trace;
    trace.step("start");
    // A compile whose inputs have not changed since the program or an earlier render ran it is
    // read back, not run.
    if (auto dirs = vop::resolve_app_dirs(vop::DesktopLaunchSettings::built_in()))
        runtime::set_compile_cache_dir(dirs->cache / "compiles");

    auto loaded = load_bundle(options->input, options->site);
    if (!loaded) {
        std::cerr << "kel-render: " << loaded.error() << "\n";
        return 1;
    }
    trace.step("compile and decode");
    VopAppBundle bundle = std::move(*loaded);
    // A site's article pages are built on navigation, as in a window.
    const bool built_on_navigation = options->page && !bundle.pages.contains(*options->page);
    std::set<std::string, std::less<>> data_texts;  // what the listings hold, for the language audit
    std::vector<std::pair<std::string, std::vector<HoxEntry>>> listings;
    for (const auto& [key, file] : options->listings) {
        auto text = runtime::read_utf8_file(file);
        auto value =
            text ? core::JsonValue::parse(*text)
                 : std::expected<core::JsonValue, std::string>(std::unexpected(text.error()));
        if (value) kel_render::collect_data_texts(*value, data_texts);
        auto entries =
            value
                ? runtime::hox_entries_from_json(*value)
                : std::expected<std::vector<HoxEntry>, std::string>(std::unexpected(value.error()));
        if (!entries) {
            std::cerr << "kel-render: listing " << file.string() << ": " << entries.error() << "\n";
            return 1;
        }
        listings.emplace_back(key, std::move(*entries));
    }
    // The page's store as it opens, with everything the options give; a fresh one for each click
    // the language audit tries.
    auto open_store = [&]() -> std::unique_ptr<VopRuntimeStore> {
        runtime::StoreEnv env = runtime::StoreEnv::system();
        env.new_scroll_handle = [] { return std::make_shared<ui::ScrollHandle>(); };
        // Only the language audit opens the page more than once; else its one store takes the
        // bundle, which a long page's copy would double.
        auto store = std::make_unique<VopRuntimeStore>(
            options->audit_language ? bundle.clone() : std::move(bundle),
            built_on_navigation ? std::nullopt : options->page, std::move(env));
        if (built_on_navigation && !store->navigate_to_page(*options->page)) return nullptr;
        if (options->locale) store->page_session().set_locale(*options->locale);
        store->page_chrome().set_viewport(options->width, options->height);
        if (options->signed_in) {
            core::JsonObject session;
            session.insert_or_assign("authenticated", core::JsonValue(true));
            session.insert_or_assign("displayName", core::JsonValue(*options->signed_in));
            session.insert_or_assign("role", core::JsonValue("owner"));
            store->page_session().apply_session_ctx(std::move(session));
        }
        for (const auto& [key, entries] : listings) store->file_cache().receive_listing(key, entries);
        for (const auto& key : options->failed_listings)
            store->file_cache().record_list_failure(key, {});
        for (const auto& [list, path] : options->selections)
            store->list_controls().select_item(list, path);
        if (store->bundle().is_site) load_site_media(*store);
        if (options->media) load_served_media(*store, *options->media);
        return store;
    };
    std::unique_ptr<VopRuntimeStore> opened = open_store();
    if (!opened) {
        std::cerr << "kel-render: the app has no page " << *options->page << "\n";
        return 1;
    }
    VopRuntimeStore& store = *opened;
    trace.step("store");

    const std::size_t diagrams_before = markdown::diagrams_asked();
    ui::Element page = renderer::render_vop_page(store, renderer::UiCx{});
    trace.step("rebuild");
    // The tree and the audits read every box, each where a whole layout puts it.
    const bool whole_layout =
        options->tree || options->audit_layout || options->audit_language || options->audit_focus;
    // The page is drawn once and the process ends: where a whole layout measures the texts of a
    // column of tens of thousands of rows, they are measured on as many threads as the cores
    // give, up to eight. Fewer texts do not repay the further threads' start and fonts (some
    // megabytes each), and a window keeps to four for the batches it lays out between frames.
    ui::MeasuringThreads many_threads(whole_layout && longest_list(page) >= kManyRows
                                          ? std::clamp<std::size_t>(ui::usable_cores(), 1, 8) - 1
                                          : 0);
    ui::QtTextMeasurer many_threads_measurer(nullptr, &many_threads);
    ui::Surface surface(many_threads.helpers() > 0 ? &many_threads_measurer : nullptr);
    surface.set_viewport({options->width, options->height});
    // The surface lays out a long column's first screens, all the picture shows.
    surface.set_root(std::move(page));
    // Diagrams are made in the background; the picture shows them made (or too large to draw).
    if (markdown::diagrams_asked() != diagrams_before) {
        markdown::finish_diagrams(std::chrono::steady_clock::now() +
                                  markdown::diagram_layout_budget() + std::chrono::seconds(2));
        surface.set_root(renderer::render_vop_page(store, renderer::UiCx{}));
    }
    if (whole_layout) surface.complete_layout();
    trace.step("layout", trace.on() ? rows_left_for_later(surface.root()) : std::string());
    QImage image = ui::render_offscreen(surface);
    trace.step("paint");
    // The picture is encoded while the tree is written, a long page's two slowest steps. Its file
    // is opened first, so that a path that cannot be written fails before anything is printed.
    QFile picture(QString::fromStdString(options->out));
    if (!picture.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::cerr << "kel-render: could not write " << options->out << "\n";
        return 1;
    }
    auto save = [&image, &picture] { return image.save(&picture, "PNG") && picture.flush(); };
    std::future<bool> saved;
    try {
        saved = std::async(std::launch::async, save);
    } catch (const std::system_error&) {
        saved = std::async(std::launch::deferred, save);
    }
    if (options->tree) {
        // A long column's rows are written on the program's pool, in pieces joined in order.
        kel_render::write_element_tree(
            surface.root(),
            [](std::string_view part) { std::cout.write(part.data(), std::streamsize(part.size())); },
            &runtime::record_read_pool());
        std::cout << "\n";
        trace.step("tree written");
    }
    if (!saved.get()) {
        std::cerr << "kel-render: could not write " << options->out << "\n";
        return 1;
    }
    picture.close();
    trace.step("picture written");
    // The layout is audited before the focus walk, whose Tab presses may scroll the page.
    const int layout_faults = options->audit_layout ? kel_render::audit_layout(surface.root()) : 0;
    const int language_faults =
        options->audit_language
            ? audit_language(surface.root(), bundle, *options->locale, data_texts,
                             {options->width, options->height}, open_store)
            : 0;
    const int focus_faults = options->audit_focus ? audit_focus(surface) : 0;
    // A long page's trees take longer to take apart than to build, and nothing is left to do
    // with them: the process's end lets them go at once.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(layout_faults + language_faults + focus_faults > 0 ? 3 : 0);
}
