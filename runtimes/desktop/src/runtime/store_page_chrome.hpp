#pragma once

// The page's chrome as the page window keeps it: the window's size and rail, the theme, the
// reader's preferences, the ambient scenes' phase, the status line and the toast.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/store_env.hpp"

struct PageToast {
    std::string text;
    std::string intent;
    runtime::Instant shown_at{};  // the expiry timer and the toast's fade read it
    // The technical text behind a failure's words, shown under them on request ("Details").
    std::string detail;
    // A failure stays until the person dismisses it: it may be read late, or need its details.
    bool stays() const { return intent == "error" || intent == "danger"; }
};

// The toast's node id: the state its Details control writes (state_key::kDetailsOpen) is kept
// under it.
inline constexpr std::string_view kToastNodeId = "vop-toast";
// A toast with details stays long enough to reach its Details control.
inline constexpr std::chrono::seconds kDetailedToastAge{8};

namespace runtime {

class PageChrome {
public:
    // ---- read ----
    // The window's width and height in pixels; zero before the first frame.
    const std::array<float, 2>& viewport() const { return viewport_; }
    // The width of the page rail the window draws left of the page (210 or 0): pointer positions
    // over the page are offset by it.
    float page_rail_width() const { return page_rail_width_; }
    bool dark() const { return dark_; }
    const std::string& reader_measure() const { return reader_measure_; }
    const std::string& reader_paper() const { return reader_paper_; }
    float reader_scale() const { return reader_scale_; }
    bool reader_serif() const { return reader_serif_; }
    // Where the ambient scenes are in their loop, in radians.
    float ambient_phase() const { return ambient_phase_; }
    const std::string& status() const { return status_; }
    const std::optional<PageToast>& toast() const { return toast_; }

    // ---- change ----
    void set_viewport(float width, float height);
    void set_page_rail_width(float width);
    void set_dark(bool dark);
    // A reader's control: "font" (serif or sans), "scale" (sm, md or lg), "paper" or "measure".
    void set_reader_pref(std::string_view name, std::string value);
    // Moves the ambient scenes on by `step` radians, within one turn.
    void advance_ambient_phase(float step);
    void set_status(std::string text);
    // The toast shown from now on. The store's show_toast puts it up with its Details closed,
    // which lives in the page's node state; show toasts through that.
    void put_toast(PageToast toast);
    // Takes the toast down when it has been shown at least `age` by `now`; whether it did.
    bool take_down_toast(Instant now, std::chrono::milliseconds age);

private:
    std::array<float, 2> viewport_{0, 0};
    float page_rail_width_ = 0;
    bool dark_ = true;
    std::string reader_measure_ = "comfort";
    std::string reader_paper_ = "auto";
    float reader_scale_ = 1.0f;
    bool reader_serif_ = false;
    float ambient_phase_ = 0;
    std::string status_ = "Ready \u00b7 Native VOP Engine (Qt 6)";
    std::optional<PageToast> toast_;
};

}  // namespace runtime
