#pragma once

// The pictures a page's store holds by URL, bounded by the bytes of their pixels: scrolling
// through a library of thousands of photos fetches each thumbnail as its row is built, and
// without a bound every one of them would stay decoded. The least recently looked up go first;
// one dropped is fetched again when a page shows it once more. Pictures the page's current or
// previous build looked up, and those stored since, are never dropped: the view draws them (or
// asked for them), and pushing one out for another would fetch each in turn without end when
// the pictures of one view together pass the bound. The bound then gives way to what one view
// shows, which its elements hold anyway.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "runtime/ui_handles.hpp"

namespace runtime {

// Several screenfuls of large thumbnails, or one full-size photo of 30 megapixels.
inline constexpr std::size_t kMaxStoreImageBytes = 128u * 1024 * 1024;

class ImageTable {
    struct Kept {
        ui::ImageRef image;
        std::size_t bytes;
        std::list<std::string>::iterator order;
        mutable std::uint64_t used_in;  // the last build that looked it up or stored it
    };
    using Map = std::unordered_map<std::string, Kept>;

public:
    explicit ImageTable(std::size_t max_bytes = kMaxStoreImageBytes) : max_bytes_(max_bytes) {}
    // Entries point into their own order list.
    ImageTable(const ImageTable&) = delete;
    ImageTable& operator=(const ImageTable&) = delete;

    // A build of the page begins: what it looks up from now on is what it draws, and what only
    // builds before the last one drew may go at once.
    void begin_build() {
        ++build_;
        shrink();
    }

    // The picture kept for `url`, or none; a picture found counts as just used.
    ui::ImageRef find(const std::string& url) const {
        auto it = map_.find(url);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.end(), order_, it->second.order);
        it->second.used_in = build_;
        return it->second.image;
    }
    bool contains(const std::string& url) const { return map_.contains(url); }

    // Keeps `image` for `url` (an empty one marks a URL as tried) and lets the least recently
    // used go while the whole is over the bound, except those the last two builds use; the
    // newest stays even when it alone is over, so a page showing it does not fetch it again and
    // again.
    void insert_or_assign(const std::string& url, ui::ImageRef image) {
        const std::size_t size = image ? ui::held_bytes(*image) : 0;
        insert_or_assign(url, std::move(image), size);
    }
    // The same with the picture's bytes given, where the picture's code is not linked in.
    void insert_or_assign(const std::string& url, ui::ImageRef image, std::size_t size) {
        if (auto it = map_.find(url); it != map_.end()) drop(it);
        order_.push_back(url);
        map_.emplace(url, Kept{std::move(image), size, std::prev(order_.end()), build_});
        bytes_ += size;
        shrink();
    }
    void clear() {
        map_.clear();
        order_.clear();
        bytes_ = 0;
    }

    std::size_t size() const { return map_.size(); }
    std::size_t bytes() const { return bytes_; }
    template <class F>
    void for_each_url(F&& f) const {
        for (const auto& [url, kept] : map_) f(url);
    }

private:
    // Before the first build nothing is held for one.
    bool in_view(const Kept& kept) const { return build_ > 0 && kept.used_in + 1 >= build_; }

    void shrink() {
        if (order_.empty()) return;
        const auto newest = std::prev(order_.end());
        for (auto next = order_.begin(); bytes_ > max_bytes_ && next != newest;) {
            auto it = map_.find(*next++);
            if (!in_view(it->second)) drop(it);
        }
    }

    void drop(Map::iterator it) {
        bytes_ -= it->second.bytes;
        order_.erase(it->second.order);
        map_.erase(it);
    }

    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::uint64_t build_ = 0;
    mutable std::list<std::string> order_;  // least recently used first
    Map map_;
};

}  // namespace runtime
