// The page's chrome as the store keeps it: the window's size and rail, the theme, the reader's
// preferences, the ambient scenes' phase, the status line and the toast.

#include <cmath>

#include "vop_engine/runtime/state_keys.hpp"
#include "vop_engine/runtime/store.hpp"

void VopRuntimeStore::set_viewport(float width, float height) {
    viewport_ = {width, height};
}

void VopRuntimeStore::set_page_rail_width(float width) {
    page_rail_width_ = width;
}

void VopRuntimeStore::set_dark(bool dark) {
    dark_ = dark;
}

// Unknown names are ignored. An unknown font value turns serif off and an unknown scale means 1.0,
// while paper and measure are stored unchecked.
void VopRuntimeStore::set_reader_pref(std::string_view name, std::string value) {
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

void VopRuntimeStore::advance_ambient_phase(float step) {
    constexpr float kTwoPi = 6.2831855f;
    // Wrapping at one full turn keeps the float small, so little steps do not get lost in
    // rounding: 6.2 + 0.2 becomes about 0.117.
    ambient_phase_ = std::fmod(ambient_phase_ + step, kTwoPi);
}

void VopRuntimeStore::set_status(std::string text) {
    status_ = std::move(text);
}

void VopRuntimeStore::show_toast(std::string text, std::string intent, std::string detail) {
    show_toast(PageToast{std::move(text), std::move(intent), env_.now(), std::move(detail)});
}

void VopRuntimeStore::show_toast(PageToast toast) {
    toast_ = std::move(toast);
    // A new toast opens with its details closed.
    apply_state_write(std::string(kToastNodeId), std::string(runtime::state_key::kDetailsOpen),
                      false);
}

bool VopRuntimeStore::toast_details_open() const {
    // The flag lives in the toast node's own state, and a missing state, key or boolean counts as
    // closed.
    const core::JsonObject* state = own_state(std::string(kToastNodeId));
    const core::JsonValue* open = state ? state->find(runtime::state_key::kDetailsOpen) : nullptr;
    return open && open->if_bool() && *open->if_bool();
}

// True only when this call removed the toast. Open details hold it back, but its age keeps
// counting from shown_at, so once they close an overdue toast goes at the next check.
bool VopRuntimeStore::expire_toast(std::chrono::milliseconds age) {
    if (!toast_ || toast_details_open()) return false;
    if (env_.now() - toast_->shown_at < age) return false;
    toast_.reset();
    return true;
}
