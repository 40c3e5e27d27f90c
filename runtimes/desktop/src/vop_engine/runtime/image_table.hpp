#pragma once

// The pictures a page's store holds by URL, bounded by the bytes of their pixels: scrolling
// through a library of thousands of photos fetches each thumbnail as its row is built, and
// without a bound every one of them would stay decoded. The least recently looked up go first
// (pictures drawn on screen are looked up on each build, so they stay); one dropped is fetched
// again when a page shows it once more. Elements hold the pictures they draw themselves, so
// dropping one here never blanks what is on screen.

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "ui/handles.hpp"

namespace runtime {

// Several screenfuls of large thumbnails, or one full-size photo of 30 megapixels.
inline constexpr std::size_t kMaxStoreImageBytes = 128u * 1024 * 1024;

class ImageTable {
    struct Kept {
        ui::ImageRef image;
        std::size_t bytes;
        std::list<std::string>::iterator order;
    };
    using Map = std::unordered_map<std::string, Kept>;

public:
    explicit ImageTable(std::size_t max_bytes = kMaxStoreImageBytes) : max_bytes_(max_bytes) {}
    // Entries point into their own order list.
    ImageTable(const ImageTable&) = delete;
    ImageTable& operator=(const ImageTable&) = delete;

    // The picture kept for `url`, or none; a picture found counts as just used.
    ui::ImageRef find(const std::string& url) const {
        auto it = map_.find(url);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.end(), order_, it->second.order);
        return it->second.image;
    }
    bool contains(const std::string& url) const { return map_.contains(url); }

    // Keeps `image` for `url` (an empty one marks a URL as tried) and lets the least recently
    // used go while the whole is over the bound; the newest stays even when it alone is over,
    // so a page showing it does not fetch it again and again.
    void insert_or_assign(const std::string& url, ui::ImageRef image) {
        const std::size_t size = image ? ui::held_bytes(*image) : 0;
        insert_or_assign(url, std::move(image), size);
    }
    // The same with the picture's bytes given, where the picture's code is not linked in.
    void insert_or_assign(const std::string& url, ui::ImageRef image, std::size_t size) {
        if (auto it = map_.find(url); it != map_.end()) drop(it);
        order_.push_back(url);
        map_.emplace(url, Kept{std::move(image), size, std::prev(order_.end())});
        bytes_ += size;
        while (bytes_ > max_bytes_ && order_.size() > 1) drop(map_.find(order_.front()));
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
    void drop(Map::iterator it) {
        bytes_ -= it->second.bytes;
        order_.erase(it->second.order);
        map_.erase(it);
    }

    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    mutable std::list<std::string> order_;  // least recently used first
    Map map_;
};

}  // namespace runtime
