#pragma once

// Web views come from a library of their own, kel-desktop-web.so, which alone links the web engine
// (its own libraries and Qt Quick's, tens of megabytes resident): the program loads it with the
// first web view, so windows without one never map the engine. This is everything the program
// asks of it; only Qt's core, GUI and widget types and the standard library cross.

#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QUrl;
class QWidget;

namespace ui {

// What a web view may do. Without a navigation rule every navigation goes ahead.
struct WebViewOptions {
    // Asked before each navigation of every frame, with the URL it is about to load; false
    // drops it. The view's own load of the document given to set_html is not asked.
    std::function<bool(std::string_view url)> allow_navigation;
    // Asked for each request to open a new window; none (or false) refuses it.
    std::function<bool(std::string_view url)> allow_new_window;
    // Website data kept only in memory, in a profile of this view's own.
    bool private_data = false;
    // The wheel scrolls the window around the view until the user clicks into the view (until
    // the focus leaves it again) or holds a modifier: a map inside a page would otherwise catch
    // every wheel that passes over it and keep the page from scrolling.
    bool wheel_after_click = false;
    // In a window of its own embedded in the parent: joining a window already on screen, the view
    // leaves that window as it is (a view of the parent's own has Qt make the window again,
    // blank until it repaints).
    bool own_window = false;
};

enum class WebNavigation { Allow, OpenInBrowser, Drop };

// A web window's rules: every frame's navigation by `verdict` (only the main frame may send a link
// to the browser), and a new-window request the verdict allows loads in place; others are refused.
struct WebWindowRules {
    std::function<WebNavigation(std::string_view url)> verdict;
    std::function<void(const QUrl&)> open_browser;
    // The program's own URL scheme: a link there is a page asking the program for something, and
    // never loads. A link followed in the main frame is handed over (after the navigation, on the
    // UI thread) with the address of the page that followed it; every other one is dropped.
    std::string program_scheme;
    std::function<void(std::string_view url, std::string_view from)> ask_program;
};

// What the application's profile adds to its requests.
struct RequestAuthorization {
    // The Authorization header of one request, or none: asked with the request's URL, the origin
    // of the document that started it (empty when the program did, by loading an address or
    // following a redirect of its own) and the address of the top-level page it belongs to. Asked
    // for every request of the profile's views, possibly off the UI thread.
    std::function<std::optional<std::string>(std::string_view url, std::string_view initiator,
                                             std::string_view first_party)>
        header;
    // Whether the address is of the one origin the header is for. The engine keeps a header it
    // added through the redirects that follow, so a navigation that went there follows no redirect
    // anywhere else: a top-level page loads the new address again, as a request of its own.
    std::function<bool(std::string_view url)> is_credential_origin;
    // How the origin's pages name themselves (scheme, host and port, as a document's origin
    // reads): a document of it in a top-level page of it loads sub-resources from it alone, so
    // that no redirect of a request that carried the header is followed elsewhere.
    std::vector<std::string> origins;
    // Whether a request that is no frame's navigation is refused, asked as `header` is. The engine
    // asks about a redirect's next hop only once it has sent it, with the headers of the first, and
    // as a request of the document's own: a refused hop is cancelled as soon as it is asked about.
    std::function<bool(std::string_view url, std::string_view initiator,
                       std::string_view first_party)>
        refused;

    explicit operator bool() const { return bool(header); }
};

// What a sign-in window reports: a navigation that reached the callback scheme (its URL; the
// window then closes), the window closed, its page failing to load.
struct SignInWindowEvents {
    std::function<void(std::string url)> callback;
    std::function<void()> closed;
    std::function<void()> load_failed;
};

// A view made by the engine, and the profile of its own a private view holds (to be deleted after
// the view, whose page uses it).
struct MadeWebView {
    QWidget* view = nullptr;
    QObject* own_profile = nullptr;
};

struct WebViewCount {
    std::size_t made = 0;
    std::size_t alive = 0;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // Where the application's persistent profile keeps its data and cache; before the first view.
    virtual void set_profile_folders(const std::filesystem::path& storage,
                                     const std::filesystem::path& cache) = 0;
    // What the application's profile adds to its requests; kept in memory only.
    virtual void set_request_authorization(RequestAuthorization authorization) = 0;
    // Registers a URL scheme; it must come before the first view or profile.
    virtual void register_scheme(const std::string& scheme) = 0;
    // Makes the application's profile, and with it the engine's own threads and helper process,
    // which the first view would otherwise wait for.
    virtual void warm() = 0;
    // A view, a child of `parent`, in the application's profile; with options, kept to them.
    virtual MadeWebView make_view(QWidget* parent, const WebViewOptions* options) = 0;
    virtual void load(QWidget* view, std::string_view url) = 0;
    virtual void set_html(QWidget* view, std::string_view html) = 0;
    // Gives the view a new page kept to a web window's rules.
    virtual void keep_to_web_window_rules(QWidget* view, WebWindowRules rules) = 0;
    // Tells `failed` why, while `context` lives, when the view's first load fails or its page's
    // renderer ends.
    virtual void watch_failures(QWidget* view, QObject* context,
                                std::function<void(const QString& reason)> failed) = 0;
    // Tells `titled`, while `context` lives, each title the view's page gives itself.
    virtual void watch_title(QWidget* view, QObject* context,
                             std::function<void(const QString& title)> titled) = 0;
    // A top-level sign-in window on `url`, in an off-the-record profile that takes the callback
    // scheme; one at a time (the caller closes the one before). It deletes itself when closed.
    virtual QWidget* open_sign_in_window(const std::string& url, std::string_view callback_scheme,
                                         SignInWindowEvents events) = 0;
    // The views it has made (sign-in windows among them): how many in all, and how many are alive.
    virtual WebViewCount view_count() const = 0;
};

// The name the library exports its engine under: `ui::WebEngine* kel_desktop_web_engine()`.
inline constexpr const char* kWebEngineEntry = "kel_desktop_web_engine";

// A URL scheme the engine must know before it starts (the sign-in callback).
void register_web_scheme(std::string scheme);
// The persistent profile's folders, passed on when the engine loads.
void set_web_profile_folders(std::filesystem::path storage, std::filesystem::path cache);
// What the application's profile adds to its requests, passed on when the engine loads.
void set_web_request_authorization(RequestAuthorization authorization);
// The engine, loaded on the first call (on the GUI thread) after the GL context it shares is made,
// from the program's own libraries (ui/program_library.hpp); none, with one diagnostic line, when
// the library cannot be loaded.
// Once loaded it stays, with the GL driver, until the process ends, since the engine starts only
// once per process: when the last view goes, the views' own memory is given back, and the resident
// pages of those libraries' code once a window settles (idle_web_engine_libraries).
WebEngine* web_engine();
// Maps the engine's library (and Qt WebEngine's with it) on the calling thread, which may be any:
// the linker's part of the load, a few tens of milliseconds, then stays off the GUI thread, whose
// web_engine() finds it mapped. Nothing of the engine starts.
void load_web_engine_library();
// Starts the engine (the GL context it shares, its library, its profile) one step per turn of the
// event loop, so input that comes meanwhile is answered between the steps rather than after them
// all, and runs `ready` on the GUI thread once views are made without waiting on that start: at
// once when they already are, and also when the engine cannot be loaded.
void prepare_web_engine(std::function<void()> ready);
// Whether that start has finished (GUI thread).
bool web_engine_prepared();
// Asked when a window builds a frame (GUI thread): the first time, before the engine is loaded,
// notes the libraries the windows have loaded by then.
void note_window_libraries();
// Asked when a window has settled (GUI thread): once the engine is loaded and every view it made
// is gone, answers once per such time with that note. The libraries loaded since (the engine's,
// the GL driver's) then have no thread that uses them, and their pages can go
// (core::let_go_of_libraries_loaded_after) until the next view.
std::optional<std::size_t> idle_web_engine_libraries();

}  // namespace ui
