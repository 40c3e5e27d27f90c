#pragma once

// The SVG text of a globe or map by the inputs it was built from, so a frame that rebuilds the
// page with the same view (a hover, a tick, a click elsewhere) finds its text instead of
// projecting the coastline again. A few texts are kept: one per view a page shows, and the latest
// steps of a drag.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace spatial_astral {

// The bytes of a picture's inputs: every field written with its length, so no two different
// inputs give the same key.
class SvgInputKey {
public:
    SvgInputKey& add(double v) {
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        key_.append(bytes, sizeof v);
        return *this;
    }
    SvgInputKey& add_flag(bool v) {
        key_ += v ? '1' : '0';
        return *this;
    }
    SvgInputKey& add(std::string_view v) {
        add(double(v.size()));
        key_.append(v);
        return *this;
    }
    std::string take() { return std::move(key_); }

private:
    std::string key_;
};

class SvgTextMemo {
public:
    static constexpr std::size_t kCapacity = 8;

    using Text = std::shared_ptr<const std::string>;
    // The text kept under `key`, else `build()` kept under it (the least recently used text goes
    // when the memo is full).
    Text get(std::string key, const std::function<std::string()>& build) {
        {
            std::lock_guard lock(mu_);
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const auto& entry) { return entry.first == key; });
            if (it != entries_.end()) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->second;
            }
        }
        // Built without the lock: another window's frame need not wait for this one.
        auto text = std::make_shared<const std::string>(build());
        std::lock_guard lock(mu_);
        ++builds_;
        std::erase_if(entries_, [&](const auto& entry) { return entry.first == key; });
        if (entries_.size() >= kCapacity) entries_.pop_back();
        entries_.emplace_front(std::move(key), text);
        return text;
    }
    std::size_t size() {
        std::lock_guard lock(mu_);
        return entries_.size();
    }
    // How many texts were built since the process started.
    std::size_t builds() {
        std::lock_guard lock(mu_);
        return builds_;
    }

private:
    std::mutex mu_;
    std::list<std::pair<std::string, Text>> entries_;  // most recent first
    std::size_t builds_ = 0;
};

inline SvgTextMemo& globe_svg_memo() {
    static SvgTextMemo memo;
    return memo;
}

inline SvgTextMemo& map_svg_memo() {
    static SvgTextMemo memo;
    return memo;
}

}  // namespace spatial_astral
