#pragma once

// Scroll position of one scroll container. Shared by id so it survives rebuilds of the tree.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "ui/geometry.hpp"

namespace ui {

class ScrollHandle {
public:
    Point offset() const { return offset_; }
    Size max_offset() const { return max_; }
    Size viewport() const { return viewport_; }
    Size content() const { return content_; }

    // Sets the offset, clamped to what the content allows (once laid out).
    void set_offset(Point p) {
        offset_ = {std::clamp(p.x, 0.f, max_.width), std::clamp(p.y, 0.f, max_.height)};
    }
    // Scrolls by a delta; returns whether the offset moved.
    bool scroll_by(float dx, float dy) {
        Point before = offset_;
        set_offset({offset_.x + dx, offset_.y + dy});
        return before.x != offset_.x || before.y != offset_.y;
    }
    void scroll_to_end() { set_offset({max_.width, max_.height}); }

    // Asks the next layout to bring item `index` to the top of the container. The items are the
    // children of the first element below the container, following single children down, that
    // has several (so a page's sections count, not the wrappers around them); the last item is
    // taken when there are fewer.
    void scroll_to_item(std::size_t index) { pending_item_ = index; }
    std::optional<std::size_t> pending_item() const { return pending_item_; }
    std::optional<std::size_t> take_pending_item() { return std::exchange(pending_item_, std::nullopt); }

    // Called by layout with the container's inner size and its content extent.
    void update_extent(Size viewport, Size content) {
        viewport_ = viewport;
        content_ = content;
        max_ = {std::max(0.f, content.width - viewport.width), std::max(0.f, content.height - viewport.height)};
        offset_ = {std::clamp(offset_.x, 0.f, max_.width), std::clamp(offset_.y, 0.f, max_.height)};
    }

private:
    Point offset_;
    Size max_{kInfinity, kInfinity};  // unknown before the first layout: accept any offset
    Size viewport_, content_;
    std::optional<std::size_t> pending_item_;
};

}  // namespace ui
