/*
 * Runs one page window: it draws the shown store each frame, passes work to its fetch, save,
 * sign-in and voice parts, and keeps the process-wide sets of live windows through which daemon,
 * language and sign-in changes reach them. A frame first brings the native pieces in step with the
 * store, then builds the page, queues the fetches the build found wanting, and wraps the page in
 * its notices. Work that ends later carries a weak pointer or a store id and checks it again, as
 * window and store may be gone by then. Closing waits a bounded time for saves still running.
 */
#include "app/main/page_window/native_vop_ir_window.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>

#include "app/main/page_window/background.hpp"
#include "app/main/page_window/diagnostics.hpp"
#include "app/main/page_window/drafts.hpp"
#include "app/main/page_window/language_broadcast.hpp"
#include "app/main/page_window/page_chrome.hpp"
#include "app/main/page_window/settled_release.hpp"
#include "app/main/page_window/window_registry.hpp"
#include "app/main/page_window/window_title.hpp"
#include "net/auth/owner_key.hpp"
#include "render/explorer/hox_list.hpp"
#include "render/renderer/node_dispatch.hpp"
#include "render/chrome/page_frame.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/plain_messages.hpp"
#include "runtime/resident_memory.hpp"
#include "runtime/store.hpp"
#include "ui/native.hpp"
#include "ui/paint/paint.hpp"
#include "ui/scroll.hpp"
#include "ui/text/text.hpp"
#include "ui/surface/window.hpp"
#include "voice/voice_target.hpp"
#include "vop/language_choice.hpp"

namespace {

// Every live page window, for the sign-in broadcast; the UI thread alone touches it.
std::unordered_set<NativeVopIrWindow*>& live_page_windows() {
    // The raw pointers stay valid because a window enters itself in its constructor and takes
    // itself out in its destructor.
    static std::unordered_set<NativeVopIrWindow*> windows;
    return windows;
}
// Every live sign-in window, which follows a language chosen elsewhere as page windows do.
std::unordered_set<NativeVopIrWindow*>& live_login_windows() {
    static std::unordered_set<NativeVopIrWindow*> windows;
    return windows;
}

// Whether the program was asked to quit: Qt asks every window to close first, and a window that
// waits for its saves turns that quit down, so it asks again once it has closed.
bool& quit_asked() {
    static bool asked = false;
    return asked;
}
// Installed on the application object, it sees the events of every object on the UI thread, so it
// does no more than test the type. It returns false so that the quit still goes on to its usual
// handling.
class QuitWatch final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Quit) quit_asked() = true;
        return false;
    }
};
// Installs the filter once per process; later windows find it set. With no application object yet
// it leaves the pointer null, so that a later window can still install it. The application owns
// the filter as its parent.
void watch_for_quit() {
    static QuitWatch* watch = nullptr;
    auto* app = QCoreApplication::instance();
    if (watch || !app) return;
    watch = new QuitWatch;
    watch->setParent(app);
    app->installEventFilter(watch);
}

constexpr int kLoginWindowWidth = 480;
constexpr int kLoginWindowHeight = 680;

}  // namespace

// The window joins the live set before watch_daemon is called, because the callbacks handed over
// there find their windows in that set. The load comes last, and only there are the id and name
// moved away, the id having been copied into app_id_ first.
NativeVopIrWindow::NativeVopIrWindow(std::string window_key, std::uint16_t daemon_port,
                                     std::string app_id, std::string app_name, QObject* parent)
    : PageObject(parent),
      window_key_(std::move(window_key)),
      app_id_(app_id),
      daemon_port_(daemon_port) {
    ++window_registry::OPEN_WINDOWS;
    live_page_windows().insert(this);
    // A draft write failing, or landing again, changes what the windows say.
    page_window::drafts().on_change(&NativeVopIrWindow::redraw_all);
    watch_for_quit();
    page_window::watch_daemon(daemon_port_, watched_windows());
    // The window is its own host and is owned elsewhere, so the pointer's deleter does nothing:
    // dropping the last handle must not destroy the window.
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    voice_.start();
    app_loader_.compile_and_load(std::move(app_id), std::move(app_name));
}

// A sign-in window loads no app: its store is put in afterwards by open_login_window. It joins its
// own set rather than the page windows', and counted_ is false so that the destructor leaves the
// open-window count alone. The opener must not be null.
NativeVopIrWindow::NativeVopIrWindow(LoginWindow, std::string window_key, std::uint16_t daemon_port,
                                     NativeVopIrWindow* opener, QObject* parent)
    : PageObject(parent),
      window_key_(std::move(window_key)),
      daemon_port_(daemon_port),
      counted_(false) {
    sign_in_.become_login_window_of(*opener, opener->sign_in_);
    live_login_windows().insert(this);
    host_ = std::shared_ptr<renderer::VopHost>(this, [](renderer::VopHost*) {});
    voice_.start();
}

void NativeVopIrWindow::open_login_window(page_window::LoginView view, const std::string& locale,
                                          bool dark) {
    // For a window key of "notes" this is "login:notes", so the sign-in window and its opener have
    // separate entries in the registry.
    const std::string key = "login:" + window_key_;
    // The toolkit window needs its drawing callback before the page exists, as the page is made as
    // its child. The shared cell closes the circle: it is empty until the page is put in, and
    // empty again once the page is destroyed, and then nothing is drawn.
    auto page = std::make_shared<QPointer<NativeVopIrWindow>>();
    auto* window =
        new ui::Window([page](ui::Cx&) { return *page ? (*page)->render() : ui::Element{}; });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(page_window::sign_in_title(locale)));
    // As a child of the toolkit window, which deletes itself on close, the sign-in page goes with
    // it and needs no other owner.
    auto* login = new NativeVopIrWindow(LoginWindow{}, key, daemon_port_, this, window);
    *page = login;
    // The store has to be installed before the theme is set below, because the dark flag lives in
    // the store's page chrome.
    login->sign_in_.install_login_store(std::move(view.bundle), view.auth_capabilities, view.frame);
    if (login->stores_.shown()) login->stores_.shown().store->page_chrome().set_dark(dark);
    place_window(*window,
                 WindowBounds{std::nullopt, std::nullopt, kLoginWindowWidth, kLoginWindowHeight});
    window->show();
    {
        // The lock covers only the registry write and is released before the window is raised. The
        // entry is a QPointer, so it turns null by itself when the window is deleted; a later
        // sign-in window under the same key replaces it.
        std::lock_guard lock(window_registry::REG().mutex);
        window_registry::REG().windows.insert_or_assign(key, QPointer<QObject>(window));
    }
    window->raise();
    window->activateWindow();
}

NativeVopIrWindow::~NativeVopIrWindow() {
    // Drafts are written out first, while the window's parts are all still there.
    page_window::drafts().flush();
    // A window is in one of the two sets, and erasing it from the other does nothing, so the
    // destructor need not know which kind it is.
    live_page_windows().erase(this);
    live_login_windows().erase(this);
    // Comes after the erasing above, because has_open_window_of looks through the live set and
    // would otherwise still find this window.
    page_window::unwatch_daemon_if_unused(daemon_port_);
    host_.reset();
    begin_teardown();
    voice_.end();
    stores_.release_native_editors();
    text_inputs_.drop_subscriptions();
    // Sign-in windows, peer windows and those with an opener leave the count and the registry
    // untouched. For the rest the key is released for the toolkit window as well as for this
    // object, since the call names an object along with the key.
    if (counted_ && !peer_target_ && !sign_in_.opener()) {
        --window_registry::OPEN_WINDOWS;
        window_registry::unregister(window_key_, parent());
        window_registry::unregister(window_key_, this);
    }
    // Once this window's page and its frame's tree are freed too (after this destructor), the
    // pages they used go back to the system rather than stay with the process until reused.
    if (auto* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, &runtime::return_free_memory);
}

void NativeVopIrWindow::begin_teardown() {
    // Overlay windows go with their page window; closing them writes nothing into it.
    tearing_down_ = true;
    // The flag must be set by now: an overlay window's close request asks whether the page window
    // is being torn down, and would otherwise report the close as the user's own.
    overlay_windows_.close_all();
}

// The changed signal redraws the overlay windows, which draw from this window's store. An embedded
// page asks the page it sits in as well, and so on up the chain; only a page whose parent is a
// toolkit window has one to notify.
void NativeVopIrWindow::request_render() {
    ++render_requests_;
    emit changed();
    if (embed_parent_) embed_parent_->request_render();
    if (auto* window = qobject_cast<ui::Window*>(parent())) window->notify();
}

// Runs once a frame on the UI thread. Anything that would change the store's data or start a fetch
// is queued for after the frame instead of being done while the tree is built.
ui::Element NativeVopIrWindow::render() {
    auto* window = qobject_cast<ui::Window*>(parent());
    if (closed_) {
        remove_os_window();
        return ui::Element{};
    }
    VopRuntimeStore* store = stores_.shown().store.get();
    const page_window::WindowKinds kinds =
        page_window::window_kinds(window_key_, app_id_, store, site_rail_shown_);
    if (store) store->page_chrome().set_page_rail_width(page_window::page_rail_width(kinds));
    // The native pieces beside the page follow the store before it is drawn, composers first.
    chat_.apply_pending_composer_clears();
    // Comes after the pending clears, so that a composer just emptied is not shown once more with
    // its old text.
    chat_.sync_surfaces(window);
    if (window) text_inputs_.sync(*window);
    islands_.sync(window);
    // Overlays of a peer's app or a sign-in view open no windows of their own.
    if (!peer_target_ && !sign_in_.opener()) overlay_windows_.sync(store);
    // Past this point the store is present. Until an app has loaded, or when loading failed, the
    // window shows that state instead, still with its outage and saving lines.
    if (!store)
        return with_saving_line(
            with_outage(page_window::render_storeless_view(app_loader_.load_error())));
    // The viewport is set before the page is built. The title is written only when it differs,
    // which spares the toolkit an update on each frame.
    if (window) {
        store->page_chrome().set_viewport(float(window->width()), float(window->height()));
        window->surface().set_focus_ring_color(ui::Color::rgb(renderer::page_theme(*store).accent));
        const QString title =
            QString::fromStdString(page_window::window_title(*store, app_id_));
        if (window->windowTitle() != title) window->setWindowTitle(title);
    }

    // The actions stay in the element tree after this call returns, so they hold the window weakly
    // and check it when they run.
    QPointer<NativeVopIrWindow> weak(this);
    page_window::ChromeActions actions{
        .toggle_theme =
            [weak] {
                if (!weak) return;
                if (weak->stores_.shown())
                    weak->stores_.shown().store->page_chrome().set_dark(
                        !weak->stores_.shown().store->page_chrome().dark());
                weak->request_render();
            },
        .toggle_site_rail =
            [weak] {
                if (!weak) return;
                weak->site_rail_shown_ = !weak->site_rail_shown_;
                weak->request_render();
            },
        .switch_page =
            [weak](std::string page_id) {
                if (weak) weak->vop_switch_page(std::move(page_id));
            },
    };
    store->view_tables().images().with([](auto& table) { table.begin_build(); });
    const bool daemon_view =
        store->page_session().is_login_view() || store->page_session().is_daemon_page();
    // Only a daemon page outside sign-in is checked for a root that cannot be drawn; other pages
    // go straight to the renderer.
    const std::optional<std::string> undrawable =
        store->page_session().is_daemon_page() && !store->page_session().is_login_view()
            ? page_window::undrawable_root_type(*store)
            : std::nullopt;
    // The store's id is part of the pair, so going from {3, "home"} to {4, "home"} counts as a new
    // page though the name is the same. built_page_ is replaced only after the build, so both
    // tests below compare with the page of the frame before.
    const std::pair<std::uint64_t, std::string> shown{stores_.shown().id,
                                                      store->page_session().current_page()};
    // The texts measured from here on are the new page's: once it settles, the answers a long
    // page left behind go (SettledRelease).
    if (built_page_ != shown) ui::shared_text_measurer().begin_page();
    settled_release_.building();
    ui::Element page =
        undrawable ? page_window::undrawable_page_notice(store->page_session().current_page(),
                                                         *undrawable, renderer::page_theme(*store),
                                                         store->page_session().locale())
                   : renderer::render_vop_page(*store, ui_cx());
    // The page left is freed once the window takes this tree in its place; the heap pages it
    // held then go back to the system, as when a window closes, rather than stay with the
    // process until something reuses them.
    if (built_page_ != shown) {
        // Before the first build the name is empty and no page has been left, so there is nothing
        // to give back.
        if (!built_page_.second.empty()) QTimer::singleShot(0, this, &runtime::return_free_memory);
        built_page_ = shown;
    }
    // A view switched by state (a sidebar's) changes no page, yet leaves its pictures and heap
    // holes as a page does.
    settled_release_.built();
    const std::uint64_t built = store->view_tables().built_list_entries().with(
        [](const runtime::BuiltListEntries& b) { return b.generation; });
    // The exchange both compares and remembers: with 4 seen last and 5 now, one fetch is queued,
    // and the next frame finds 5 against 5 and queues none. The job finds its store by id and so
    // still serves one that is no longer shown.
    if (built != std::exchange(built_entries_fetched_, built))
        ui::Executor::current().on_ui(this, [this, id = stores_.shown().id] {
            if (VopRuntimeStore* target = stores_.store_by_id(id))
                fetches_.fetch_uncached_media_in(*target, id);
        });
    // This job and the next act on whichever store is shown when they run, so both first make sure
    // it is still the one this frame was built from; after a swap they do nothing.
    if (!store->view_tables().unshown_selections().with(
            [](const auto& table) { return table.empty(); }))
        ui::Executor::current().on_ui(this, [this, id = stores_.shown().id] {
            if (stores_.shown() && stores_.shown().id == id) lists_.drop_unshown_selections();
        });
    if (!store->view_tables().wanted_listing_pages().with(
            [](const auto& table) { return table.empty(); }))
        ui::Executor::current().on_ui(this, [this, id = stores_.shown().id] {
            if (stores_.shown() && stores_.shown().id == id) fetches_.fetch_wanted_listing_pages();
        });
    // The notice is put on the page itself, before the back bar and the chrome go around it.
    if (store->page_session().is_login_view() && !service_calls_.login_notice().empty())
        page = page_window::with_sign_in_notice(
            std::move(page), auth::owner_sign_in_text(service_calls_.login_notice(),
                                                      store->page_session().locale()));
    if (!daemon_view)
        return with_saving_line(with_outage(page_window::render_page_chrome(
            std::move(page), kinds, *store, app_id_, site_rail_shown_, actions)));
    // One callback serves both the back bar and the back keys, so the two leave the view in the
    // same way.
    auto back = [weak] {
        if (weak) weak->daemon_pages_.leave_daemon_view();
    };
    page = page_window::with_back_bar(std::move(page), page_window::window_title(*store, ""),
                                      renderer::page_theme(*store), store->page_session().locale(),
                                      back);
    // The bar was added inside the chrome, but the keys wrap the finished element, so they cover
    // the chrome and the notices too.
    return page_window::with_back_keys(
        with_saving_line(with_outage(page_window::render_page_chrome(
            std::move(page), kinds, *store, app_id_, site_rail_shown_, actions))),
        back);
}

// Adds at most one line to the page, and the order of the tests is their rank: a close waiting for
// saves, a question about a save, a save under way, a draft that could not be written, a restored
// draft, an unreadable state file, and last a draft waiting on another page.
ui::Element NativeVopIrWindow::with_saving_line(ui::Element page) const {
    const std::string locale =
        stores_.shown() ? stores_.shown().store->page_session().locale() : std::string();
    const page_window::SavesInFlight& saves = file_steps_.saves();
    if (saves.closing || (saves.count > 0 && page_window::quitting_with_writes()))
        return page_window::with_quiet_line(std::move(page), "vop-saving-line",
                                            page_window::saving_text(locale));
    // The lines' controls act on the window, which drawing does not change.
    QPointer<NativeVopIrWindow> weak(const_cast<NativeVopIrWindow*>(this));
    const std::uint64_t shown_id = stores_.shown() ? stores_.shown().id : 0;
    // The question belongs to the store that asked it: one asked for store 7 is not shown while
    // store 8 is, and appears again if 7 comes back.
    if (const auto& asked = file_steps_.question(); asked && shown_id == asked->store_id) {
        using page_window::SaveTexts;
        auto answer = [weak](page_window::SaveAnswer a) {
            return [weak, a] {
                if (weak) weak->file_steps_.answer(a);
            };
        };
        return page_window::with_action_line(
            std::move(page), "vop-save-question",
            SaveTexts::question(locale, asked->why, page_window::file_name_of(asked->step.path)),
            {{"vop-save-replace", SaveTexts::replace(locale), answer(page_window::SaveAnswer::Replace), true},
             {"vop-save-keep-both", SaveTexts::keep_both(locale), answer(page_window::SaveAnswer::KeepBoth)},
             {"vop-save-cancel", SaveTexts::cancel(locale), answer(page_window::SaveAnswer::Cancel)}});
    }
    // An id of 0 stands for no store shown, and so no save to name.
    if (shown_id != 0) {
        if (const page_window::PendingSave* saving = file_steps_.saving_shown(shown_id)) {
            return page_window::with_action_line(
                std::move(page), "vop-saving",
                page_window::SaveTexts::saving(locale, saving->name),
                {{"vop-saving-cancel", page_window::SaveTexts::cancel(locale),
                  [weak, save = saving->id] {
                      if (weak) weak->file_steps_.let_go(save);
                  }}});
        }
    }
    page_window::DraftBook& book = page_window::drafts();
    const auto draft_page = this->draft_page();
    // A failed draft write is told only on a page that has draft fields of its own; on other pages
    // the lines below get their turn.
    if (draft_page && book.write_problem() && !book.page(*draft_page).fields.empty())
        return page_window::with_quiet_line(
            std::move(page), "vop-draft-unwritten",
            page_window::draft_unwritten_text(locale, *book.write_problem()));
    if (const auto& notice = text_inputs_.drafts().notice())
        return page_window::with_quiet_line(std::move(page), "vop-draft-restored", *notice);
    // A state file that could not be read is said once, in the first window drawn after it, until
    // the person clicks the line away.
    if (!embed_parent_ && !sign_in_.login_window())
        for (auto& notice : runtime::take_state_file_notices())
            state_notices_.push_back(std::move(notice));
    if (!state_notices_.empty())
        return page_window::with_quiet_line(
            std::move(page), "vop-state-unreadable",
            page_window::state_file_text(locale, state_notices_.front()), [weak] {
                // The line shows the first notice, so the click removes that one and the next
                // frame shows the one behind it. The empty test covers a second click that arrives
                // before the redraw.
                if (!weak || weak->state_notices_.empty()) return;
                weak->state_notices_.erase(weak->state_notices_.begin());
                weak->request_render();
            });
    if (!draft_page) return page;
    // Another page of the app holds a kept draft: the line names it and opens it. Looked up once
    // a visit, as the files are read for it.
    const std::string visit = std::to_string(stores_.shown().id) + "\n" + draft_page->page;
    // The visit is the store id and the page, such as "3\nhome", so a redraw of the same page
    // reads no files. Finding nothing is remembered too, as an empty optional; moving to another
    // page and back looks again.
    if (draft_waits_.first != visit) {
        const auto kept = book.kept_pages(draft_page->app, *draft_page);
        draft_waits_ = {visit, kept.empty() ? std::nullopt : std::optional(kept.front().page)};
    }
    if (!draft_waits_.second) return page;
    const std::string target = *draft_waits_.second;
    return page_window::with_quiet_line(
        std::move(page), "vop-draft-waits",
        page_window::draft_waits_text(locale, page_window::page_title(*stores_.shown().store, target)),
        [weak, target] {
            if (weak) weak->navigation_.switch_page(target);
        });
}

// Names the app and page that drafts are kept under, or nothing when drafts are off, no store is
// shown, or the window shows a sign-in, peer, embedded or daemon view. Callers take nothing to
// mean that no draft line applies.
std::optional<page_window::DraftPage> NativeVopIrWindow::draft_page() const {
    if (!page_window::drafts().enabled() || !stores_.shown() || sign_in_.login_window() ||
        peer_target_ || embed_parent_)
        return std::nullopt;
    const VopRuntimeStore& store = *stores_.shown().store;
    if (store.page_session().is_login_view() || store.page_session().is_daemon_page() ||
        store.page_session().daemon_session())
        return std::nullopt;
    return page_window::DraftPage{app_id_, store.page_session().current_page()};
}

// Returns true to let the window close now. With saves still running it returns false and starts a
// wait that closes the window itself later.
bool NativeVopIrWindow::allow_close() {
    page_window::drafts().flush();
    page_window::SavesInFlight& saves = file_steps_.saves();
    // The closing flag is what lets the delayed close through: when the wait calls close(), this
    // runs again, finds the flag set and agrees, even if the deadline passed with saves
    // unfinished. A second close by the user during the wait goes through the same way.
    if (saves.count == 0 || saves.closing) return true;
    // The window stays while its saves end, saying so, and then closes; it never waits long.
    saves.closing = true;
    request_render();
    // Fixed once for the whole wait, so that repeated checks do not push it back.
    const auto until = page_window::write_wait_deadline();
    // A named static function, because the check has to schedule itself again. It carries only a
    // weak pointer and the deadline, and stops quietly if the window is gone.
    struct Wait {
        static void check(QPointer<NativeVopIrWindow> weak, ui::Executor::Clock::time_point until) {
            if (!weak) return;
            if (weak->file_steps_.saves().count == 0 || ui::Executor::current().now() >= until) {
                // Flushed again because the person may have gone on typing while the window
                // waited.
                page_window::drafts().flush();
                if (auto* window = qobject_cast<QWidget*>(weak->parent())) window->close();
                // Refusing the first close also turned the quit down, so it is asked for again
                // here. The window is not touched after close(), which may have deleted it.
                if (quit_asked()) QCoreApplication::quit();
                return;
            }
            // Looks again every 50 ms: a save that ends 120 ms into the wait is noticed by the
            // check at about 150 ms.
            ui::Executor::current().after(weak, std::chrono::milliseconds(50),
                                          [weak, until] { check(weak, until); });
        }
    };
    Wait::check(QPointer<NativeVopIrWindow>(this), until);
    return false;
}

ui::Element NativeVopIrWindow::with_outage(ui::Element page) const {
    if (!daemon_outage_) return page;
    return page_window::with_daemon_outage_notice(std::move(page), daemon_outage_->first,
                                                  daemon_outage_->second);
}

void NativeVopIrWindow::remove_os_window() {
    // The operating-system window goes after this turn, never while its page draws or handles
    // an event: closing deletes it.
    ui::Executor::current().on_ui(this, [this] {
        if (auto* window = qobject_cast<QWidget*>(parent())) window->close();
    });
}

void NativeVopIrWindow::show_swapped_store(std::unique_ptr<VopRuntimeStore> next) {
    stores_.show_swapped_store(std::move(next));
}

// The callbacks hold this window directly and not weakly, so whatever takes them must not outlive
// it.
page_window::DaemonPagesReach NativeVopIrWindow::daemon_pages_reach() {
    return {
        .page = *this,
        .stores = stores_.reach(),
        .has_stashed = [this] { return bool(stores_.stashed()); },
        .page_load_in_flight = sign_in_.page_load_in_flight(),
        .fetches = fetches_,
        .auth_polls = auth_polls_,
        .host = *this,
        .new_store =
            [](VopAppBundle bundle) {
                return page_window::StoreSwaps::new_store(std::move(bundle));
            },
        .show_swapped_store =
            [this](std::unique_ptr<VopRuntimeStore> next) {
                stores_.show_swapped_store(std::move(next));
            },
        .restore_stashed_store = [this] { return stores_.restore_stashed_store(); },
        .reload =
            [this] {
                reload_page_data();
                refresh_session();
            },
        .open_login = [this](bool force) { open_login(force); },
        .close_login = [this] { close_login(); },
        .redraw = [this] { request_render(); },
    };
}

void NativeVopIrWindow::reload_after_sign_in_change(std::uint16_t port) {
    // Port 0 names no daemon, so no window is reloaded for it.
    if (port == 0) return;
    // Works on a copy, because a reload may open or close windows and so change the set during the
    // walk. A window destroyed on the way shows up as a null pointer and is skipped.
    std::vector<QPointer<NativeVopIrWindow>> windows;
    for (NativeVopIrWindow* window : live_page_windows()) windows.emplace_back(window);
    for (const auto& window : windows) {
        if (!window || window->closed_ || window->daemon_port_ != port) continue;
        // A sign-in view shown in place stays until its own sign-in closes it.
        if (window->stores_.shown() &&
            window->stores_.shown().store->page_session().is_login_view())
            continue;
        window->reload_page_data();
        window->refresh_session();
        window->request_render();
    }
}

// Walks the live set itself and not a copy, so a redraw request must not create or destroy a page
// window before it returns.
void NativeVopIrWindow::redraw_all() {
    for (NativeVopIrWindow* window : live_page_windows()) window->request_render();
}

// Reaches page and sign-in windows alike but passes over the one the choice came from; a null
// `from` leaves none out. The windows follow first, and then the choice is told further.
void NativeVopIrWindow::language_chosen(const std::string& locale, const NativeVopIrWindow* from) {
    std::vector<QPointer<NativeVopIrWindow>> windows;
    for (NativeVopIrWindow* window : live_page_windows()) windows.emplace_back(window);
    for (NativeVopIrWindow* window : live_login_windows()) windows.emplace_back(window);
    for (const auto& window : windows) {
        if (!window || window == from || window->closed_) continue;
        window->navigation_.follow_locale(locale);
    }
    page_window::tell_language(locale);
}

// A closed window stays in the set until it is destroyed, so the flag is tested as well; otherwise
// it would still count as open.
bool NativeVopIrWindow::has_open_window_of(std::uint16_t port) {
    for (NativeVopIrWindow* window : live_page_windows())
        if (!window->closed_ && window->daemon_port_ == port) return true;
    return false;
}

page_window::WatchedWindows NativeVopIrWindow::watched_windows() {
    return {.open_of = has_open_window_of,
            .stalled_reads_of = stalled_reads_of,
            .reachability_changed = daemon_reachability_changed,
            .restarted = daemon_restarted};
}

// The graver answer wins over all the port's windows: a read that timed out or was cancelled
// returns GivenUp at once, while a long wait is only remembered as the walk goes on. With one
// window waiting and another timed out, the answer is GivenUp whichever comes first.
page_window::StalledReads NativeVopIrWindow::stalled_reads_of(std::uint16_t port) {
    using page_window::StalledReads;
    StalledReads stalled = StalledReads::None;
    for (NativeVopIrWindow* window : live_page_windows()) {
        if (window->closed_ || window->daemon_port_ != port || !window->stores_.shown()) continue;
        const VopRuntimeStore& store = *window->stores_.shown().store;
        for (const auto& [key, why] : store.file_cache().list_failure_reasons())
            if (why.kind == runtime::LoadFailure::Kind::TimedOut || why.kind == runtime::LoadFailure::Kind::Cancelled)
                return StalledReads::GivenUp;
        if (store.file_cache().has_long_fetch(renderer::kLongFetchWait, store.env().now()))
            stalled = StalledReads::Waiting;
    }
    return stalled;
}

void NativeVopIrWindow::daemon_restarted(std::uint16_t port) {
    for (NativeVopIrWindow* window : live_page_windows()) {
        if (window->closed_ || window->daemon_port_ != port || !window->stores_.shown()) continue;
        VopRuntimeStore& store = *window->stores_.shown().store;
        // A sign-in view gets no toast about the restart.
        if (store.page_session().is_login_view()) continue;
        store.show_toast(runtime::daemon_restarted_text(store.page_session().locale()), "info");
        // The toast is already in the store when its expiry is scheduled.
        window->timers_.schedule_toast_expiry();
        window->request_render();
    }
}

void NativeVopIrWindow::daemon_reachability_changed(std::uint16_t port, bool up) {
    // Builds the headline and detail for one language, so that each window can be told in its own.
    auto outage_in = [port](std::string_view locale) {
        auto text = runtime::describe_load_failure(
            runtime::LoadFailure{runtime::LoadFailure::Kind::DaemonNotRunning, {}, port}, {}, locale);
        return std::pair(std::move(text.headline), std::move(text.detail));
    };
    // The diagnostic is written once for each loss, in English, however many windows are open.
    if (!up) page_window::diagnose(outage_in("en").first);
    // Copied for the same reason as in reload_after_sign_in_change: the reloads below may change
    // the live set.
    std::vector<QPointer<NativeVopIrWindow>> windows;
    for (NativeVopIrWindow* window : live_page_windows()) windows.emplace_back(window);
    for (const auto& window : windows) {
        if (!window || window->closed_ || window->daemon_port_ != port) continue;
        // A window with no store yet has no locale to go by and gets the English text.
        if (up)
            window->daemon_outage_.reset();
        else
            window->daemon_outage_ = outage_in(
                window->stores_.shown() ? window->stores_.shown().store->page_session().locale()
                                        : "en");
        // Only reads go out again: a write that failed while the daemon was away stays with the
        // person who made it, to be made again or not.
        if (up && !(window->stores_.shown() &&
                    window->stores_.shown().store->page_session().is_login_view())) {
            // A sign-in view keeps what it shows, while a window without a store does come through
            // here; reload_page_data allows for that.
            window->reload_page_data();
            window->refresh_session();
        }
        window->request_render();
    }
}

// Starts the page's reads afresh. Without a shown store the listings are skipped, and
// fetch_uncached_assets returns by itself.
void NativeVopIrWindow::reload_page_data() {
    voice_.sync_vaults();
    if (stores_.shown()) {
        VopRuntimeStore& store = *stores_.shown().store;
        // Forgetting has to come before collecting, since only paths with nothing cached are
        // collected; the other way round, old data would count as present and not be read again.
        store.forget_fetched_data();
        std::vector<std::string> paths = store.collect_uncached_hox_paths();
        if (!paths.empty()) fetches_.fetch_hox_paths(std::move(paths));
    }
    fetches_.fetch_prop_binds();
    fetches_.fetch_uncached_assets();
}

void NativeVopIrWindow::vop_voice(std::shared_ptr<const renderer::VoiceTarget> target,
                                  std::shared_ptr<const renderer::VoiceAction> action,
                                  ui::Window*) {
    // Both pointers are dereferenced, so a call that lacks either one does nothing.
    if (target && action) voice_.action(*target, *action);
}
