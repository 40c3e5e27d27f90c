/*
 * Holds view choices in hash maps where a missing key means the default, such as page 0. A new
 * filter resets the page and drops the cursors, which belong to the earlier results.
 * record_next_cursor files a cursor under the page after the one stored in pages_, so set_page has
 * to run before the reply for that page is recorded.
 */
#include "runtime/store_list_controls.hpp"

#include <limits>
#include <utility>

namespace runtime {

std::uint64_t ListControls::page(const std::string& list_id) const {
    auto it = pages_.find(list_id);
    return it == pages_.end() ? 0 : it->second;
}

const std::string* ListControls::cursor(const std::string& list_id, std::uint64_t page) const {
    if (page == 0) return nullptr;
    auto chain = cursors_.find(list_id);
    if (chain == cursors_.end()) return nullptr;
    auto at = chain->second.find(page);
    // An empty stored cursor counts as none. The pointer refers into the map, so it lasts only
    // until that entry is erased.
    return at == chain->second.end() || at->second.empty() ? nullptr : &at->second;
}

bool ListControls::is_latest_fetch_attempt(const std::string& key, std::uint64_t attempt) const {
    auto it = fetch_attempts_.find(key);
    // A key that was never numbered matches no attempt, not even 0.
    return it != fetch_attempts_.end() && it->second == attempt;
}

void ListControls::set_mode(std::string node_id, std::string mode) {
    if (mode.empty())
        modes_.erase(node_id);
    else
        modes_.insert_or_assign(std::move(node_id), std::move(mode));
}

void ListControls::set_filter(const std::string& list_id, std::string name, std::string value) {
    filters_[list_id].insert_or_assign(std::move(name), std::move(value));
    pages_[list_id] = 0;
    cursors_.erase(list_id);
}

void ListControls::set_page(std::string list_id, std::uint64_t page) {
    pages_.insert_or_assign(std::move(list_id), page);
}

void ListControls::record_next_cursor(const std::string& list_id,
                                      const std::optional<std::string>& next) {
    const std::uint64_t shown = page(list_id);
    if (!next) {
        if (auto chain = cursors_.find(list_id); chain != cursors_.end()) {
            // With page 2 shown, the cursors for pages 1 and 2 stay, so going back still works,
            // and those from 3 up go.
            std::erase_if(chain->second, [&](const auto& item) { return item.first > shown; });
        }
        return;
    }
    auto& chain = cursors_[list_id];
    // A first page that names another next cursor means the data changed underneath.
    if (shown == 0 && chain.contains(1) && chain.at(1) != *next) chain.clear();
    // Stops at the largest number instead of wrapping to 0, the page that has no cursor.
    const std::uint64_t next_page =
        shown == std::numeric_limits<std::uint64_t>::max() ? shown : shown + 1;
    chain[next_page] = *next;
}

void ListControls::rewind_pages() {
    cursors_.clear();
    pages_.clear();
}

void ListControls::select_item(std::string list_id, std::string path) {
    selections_.insert_or_assign(std::move(list_id), std::move(path));
}

void ListControls::clear_selection(std::string_view list_id) {
    selections_.erase(std::string(list_id));
}

void ListControls::clear_selections() {
    selections_.clear();
}

void ListControls::select_tab(std::string node_id, std::uint64_t index) {
    active_tabs_.insert_or_assign(std::move(node_id), index);
}

std::uint64_t ListControls::start_fetch_attempt(const std::string& key) {
    // A new key starts from 0, so its first attempt is 1.
    return ++fetch_attempts_[key];
}

}  // namespace runtime
