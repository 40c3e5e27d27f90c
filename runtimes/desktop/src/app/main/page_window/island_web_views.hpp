#pragma once

// How a page window builds the web view of one island: what it shows and what it may do. Views
// are built through a factory so tests count and fake them; the default builds the toolkit's web
// view in the page's window and loads the content.

#include <functional>
#include <memory>
#include <string>

#include "ui/native.hpp"

namespace ui {
class Window;
}

namespace page_window {

struct IslandWebViewRequest {
    std::string key;  // the island key
    // Exactly one of the two: a document to show, or a URL to load.
    std::string html;
    std::string url;
    // The island's navigation and new-window rules and its data store.
    ui::WebViewOptions options;
    // Made now and given its content later, by load_content.
    bool content_later = false;
};

class IslandWebViewFactory {
public:
    virtual ~IslandWebViewFactory() = default;
    // The web view, already given its content; null when it could not be built (tried again
    // at the next frame). `window` is null for a page window drawn without one.
    virtual std::shared_ptr<ui::WebView> build(ui::Window* window,
                                               const IslandWebViewRequest& request) = 0;
    // Gets ready what building waits on, leaving the event loop turns in between, then runs
    // `ready`; at once when nothing is waited on.
    virtual void prepare(std::function<void()> ready) { ready(); }
    // Gives a view made with `content_later` the request's content.
    virtual void load_content(ui::WebView& view, const IslandWebViewRequest& request);
};

// The factory page windows use; tests install theirs and restore null afterwards.
IslandWebViewFactory& island_web_view_factory();
void set_island_web_view_factory(IslandWebViewFactory* factory);

}  // namespace page_window
