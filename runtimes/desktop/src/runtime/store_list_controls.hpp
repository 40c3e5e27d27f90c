#pragma once

// What the person chose of a page's lists and tabs: each list's view mode, filters and page with
// the cursors that reach its later pages, the item each list has selected, the tab each tabs node
// shows, and the numbering of fetch attempts that lets only the latest answer apply. Keyed by node
// id (fetch attempts by list or stat key); which list a key belongs to is the page's to say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"
#include "runtime/str_tables.hpp"

namespace runtime {

class ListControls {
public:
    // The cursor that fetches each page of a list, by page number, as the replies named them.
    using CursorChain = std::unordered_map<std::uint64_t, std::string>;

    // ---- read ----
    // The view mode chosen for each list node, over the node's `layout`.
    const StrMap<std::string>& modes() const { return modes_; }
    // The filter values chosen for each list, by filter name.
    const StrMap<core::JsonObject>& filters() const { return filters_; }
    // The page each manually paged list shows; a list not named is on its first (0).
    const StrMap<std::uint64_t>& pages() const { return pages_; }
    std::uint64_t page(const std::string& list_id) const;
    const StrMap<CursorChain>& cursors() const { return cursors_; }
    // The cursor a reply named for a later page of the list; none for the first page or a page
    // no reply reached.
    const std::string* cursor(const std::string& list_id, std::uint64_t page) const;
    // The item each list has selected, by path or template key.
    const StrMap<std::string>& selections() const { return selections_; }
    // The tab each tabs node shows, by index.
    const StrMap<std::uint64_t>& active_tabs() const { return active_tabs_; }
    bool is_latest_fetch_attempt(const std::string& key, std::uint64_t attempt) const;

    // ---- change ----
    // An empty mode forgets the choice.
    void set_mode(std::string node_id, std::string mode);
    // A filter chosen: the list goes back to its first page and forgets its cursors.
    void set_filter(const std::string& list_id, std::string name, std::string value);
    void set_page(std::string list_id, std::uint64_t page);
    // The next cursor a reply named for the page each list shows; none means the data ends
    // there, so the cursors past that page go.
    void record_next_cursor(const std::string& list_id, const std::optional<std::string>& next);
    // Back to the first page of every list, forgetting the cursors that reached later ones.
    void rewind_pages();
    void select_item(std::string list_id, std::string path);
    void clear_selection(std::string_view list_id);
    void clear_selections();
    void select_tab(std::string node_id, std::uint64_t index);
    // Numbers a new fetch of a list or stat key: only the answer of its latest attempt applies,
    // so an answer overtaken by a later fetch of the same key is dropped.
    std::uint64_t start_fetch_attempt(const std::string& key);

private:
    StrMap<std::string> modes_;
    StrMap<core::JsonObject> filters_;
    StrMap<std::uint64_t> pages_;
    StrMap<CursorChain> cursors_;
    StrMap<std::string> selections_;
    StrMap<std::uint64_t> active_tabs_;
    StrMap<std::uint64_t> fetch_attempts_;
};

}  // namespace runtime
