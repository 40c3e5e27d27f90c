#pragma once

// A page window's part for lists: selection, view modes, pages, filters, search and navigation
// to another folder; each is the store write, the node's steps, the fetches they need and the
// exec actions a selection starts.

#include <cstdint>
#include <functional>
#include <string>

#include "app/main/page_window/store_reach.hpp"
#include "core/json.hpp"
#include "render/renderer/vop_host.hpp"

namespace page_window {

class FileSteps;
class PageFetches;
class WindowTimers;
class WindowVoice;

// What the lists reach of their window, handed at their construction.
struct PageListsReach {
    StoreReach stores;
    PageFetches& fetches;
    FileSteps& file_steps;
    WindowTimers& timers;
    WindowVoice& voice;
    // Where a selection's exec actions go, as the renderers' do.
    renderer::VopHost& host;
    std::function<void()> redraw;
};

class PageLists {
public:
    explicit PageLists(PageListsReach reach) : reach_(std::move(reach)) {}
    PageLists(const PageLists&) = delete;
    PageLists& operator=(const PageLists&) = delete;

    void select_item(std::string list_id, std::string item_path, renderer::EventSteps steps,
                     core::JsonObject args);
    void toggle_select_template_item(std::string list_id, std::string item_key,
                                     renderer::EventSteps select_steps,
                                     renderer::EventSteps deselect_steps, core::JsonObject args);
    // Drops the selections the last frame's lists no longer show, with their deselect steps.
    void drop_unshown_selections();
    void set_list_mode(std::string node_id, std::string mode);
    void set_list_page(std::string node_id, std::string list_key, std::uint64_t page);
    void retry_stat(std::string path);
    void set_list_filter(std::string node_id, std::string list_key, std::string field,
                         std::string value);
    void clear_list_search(std::string node_id);
    void navigate_list(std::string list_id, std::string path, renderer::EventSteps steps);

private:
    PageListsReach reach_;
};

}  // namespace page_window
