/*
 * Stores the window's display settings and messages, turning reader choices into the values that
 * drawing reads and keeping the phase and toast within their limits.
 */
#include "runtime/store_page_chrome.hpp"

#include <cmath>

namespace runtime {

void PageChrome::set_viewport(float width, float height) {
    viewport_ = {width, height};
}

void PageChrome::set_page_rail_width(float width) {
    page_rail_width_ = width;
}

void PageChrome::set_dark(bool dark) {
    dark_ = dark;
}

// An unknown name changes nothing. Unknown values fall back to sans for "font" and 1.0 for
// "scale", but "paper" and "measure" keep any text given.
void PageChrome::set_reader_pref(std::string_view name, std::string value) {
    if (name == "font") {
        reader_serif_ = value == "serif";
    } else if (name == "scale") {
        reader_scale_ = value == "sm" ? 0.9f : value == "lg" ? 1.15f : 1.0f;
    } else if (name == "paper") {
        reader_paper_ = std::move(value);
    } else if (name == "measure") {
        reader_measure_ = std::move(value);
    }
}

void PageChrome::advance_ambient_phase(float step) {
    constexpr float kTwoPi = 6.2831855f;
    // A phase of 6.2 moved by 0.2 wraps to about 0.117, so it does not grow and lose precision.
    ambient_phase_ = std::fmod(ambient_phase_ + step, kTwoPi);
}

void PageChrome::set_status(std::string text) {
    status_ = std::move(text);
}

void PageChrome::put_toast(PageToast toast) {
    toast_ = std::move(toast);
}

bool PageChrome::take_down_toast(Instant now, std::chrono::milliseconds age) {
    // A toast exactly `age` old is taken down.
    if (!toast_ || now - toast_->shown_at < age) return false;
    toast_.reset();
    return true;
}

}  // namespace runtime
