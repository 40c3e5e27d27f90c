#pragma once

// Scroll position of one scroll container. Shared by id so it survives rebuilds of the tree.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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
        pending_offset_.reset();
    }
    // Sets the offset the next layout clamps to its content: the content shown next (another
    // page) may reach further than the one laid out now.
    void move_after_layout(Point p) {
        offset_ = {std::max(0.f, p.x), std::max(0.f, p.y)};
        pending_offset_ = offset_;
        moved_since_marks_ = true;
        pending_item_.reset();
    }
    // Scrolls by a delta; returns whether the offset moved.
    bool scroll_by(float dx, float dy) {
        Point before = offset_;
        set_offset({offset_.x + dx, offset_.y + dy});
        return before.x != offset_.x || before.y != offset_.y;
    }
    void scroll_to_end() { set_offset({max_.width, max_.height}); }
    // Whether the view stands at the end of content that reaches past it.
    bool at_end() const { return offset_.y > 0 && offset_.y >= max_.height; }
    // Asks the next layout to keep the view at the end, wherever the content now ends.
    void keep_end_next_layout() { keep_end_ = true; }

    // A list that builds only the rows around what shows (the others stand in as empty space)
    // names the vertical offsets its built rows serve; once the offset leaves them, the surface
    // asks for a rebuild. Every offset serves until then.
    void rebuild_outside(float top, float bottom) { built_ = {top, bottom}; }
    // Rows may also flow in an area around the element that builds them (a photo grid in a page
    // that scrolls as a whole): that element tracks a handle of its own, which does not scroll,
    // and the surface tells it after every layout and scroll where the area's view lies, its top
    // as an offset from the element's top (negative while the element starts below it) and its
    // size. Its built band counts from the element's top as well.
    void follow_view(float top, Size view) {
        followed_top_ = top;
        viewport_ = view;
    }
    // Where the view starts, measured from the top of the rows: the offset of an area's own
    // rows, the followed view's top for rows flowing in an area around their element.
    float view_top() const { return followed_top_ ? *followed_top_ : offset_.y; }
    void clear_built_rows() { built_ = {-kInfinity, kInfinity}; }
    bool has_built_rows() const { return built_.top > -kInfinity || built_.bottom < kInfinity; }
    bool beyond_built_rows() const { return view_top() < built_.top || view_top() > built_.bottom; }

    // Asks the next layout to bring item `index` to the top of the container. The items are the
    // children of the first element below the container, following single children down, that
    // has several (so a page's sections count, not the wrappers around them); the last item is
    // taken when there are fewer.
    void scroll_to_item(std::size_t index) { pending_item_ = index; }
    std::optional<std::size_t> pending_item() const { return pending_item_; }
    std::optional<std::size_t> take_pending_item() { return std::exchange(pending_item_, std::nullopt); }

    // Where one of the container's items (as `scroll_to_item` counts them) lies, before
    // scrolling: its key is its id's hash, else its index.
    struct ItemMark {
        std::size_t key;
        float top, bottom;
    };

    // Called by layout with the container's inner size, its content extent and its items. While
    // the container is scrolled down, the first item showing at its top stays where it was when
    // content above it grew or shrank (an image arriving), as browsers anchor scrolling.
    void update_extent(Size viewport, Size content, std::vector<ItemMark> items = {}) {
        viewport_ = viewport;
        content_ = content;
        max_ = {std::max(0.f, content.width - viewport.width), std::max(0.f, content.height - viewport.height)};
        Point want = pending_offset_ ? *std::exchange(pending_offset_, std::nullopt) : offset_;
        if (!moved_since_marks_ && want.y > 0) want.y += anchor_shift(items, want.y);
        moved_since_marks_ = false;
        if (std::exchange(keep_end_, false)) want.y = max_.height;
        spare_items_ = std::exchange(items_, std::move(items));
        offset_ = {std::clamp(want.x, 0.f, max_.width), std::clamp(want.y, 0.f, max_.height)};
    }

    // The items as the last layout placed them, in their order.
    const std::vector<ItemMark>& item_marks() const { return items_; }
    // The list of items the last layout replaced, for the storage of the next (a long list's,
    // laid out a slice at a time, is megabytes each time).
    std::vector<ItemMark> take_spare_marks() { return std::exchange(spare_items_, {}); }

private:
    // How far the item that showed first at `at` moved since the last layout.
    float anchor_shift(const std::vector<ItemMark>& now, float at) const {
        auto shown = std::find_if(items_.begin(), items_.end(),
                                  [&](const ItemMark& m) { return m.bottom > at; });
        if (shown == items_.end()) return 0;
        for (const ItemMark& m : now)
            if (m.key == shown->key) return m.top - shown->top;
        return 0;
    }

    struct Band {
        float top, bottom;
    };
    Point offset_;
    std::optional<float> followed_top_;
    Band built_{-kInfinity, kInfinity};
    Size max_{kInfinity, kInfinity};  // unknown before the first layout: accept any offset
    Size viewport_, content_;
    std::optional<std::size_t> pending_item_;
    std::optional<Point> pending_offset_;
    std::vector<ItemMark> items_;     // the items as the last layout placed them
    std::vector<ItemMark> spare_items_;
    bool moved_since_marks_ = false;  // a move to a place of its own: nothing to anchor
    bool keep_end_ = false;
};

}  // namespace ui
