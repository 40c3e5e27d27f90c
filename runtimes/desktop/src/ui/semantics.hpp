#pragma once

// What an element is to a keyboard user and to assistive technology: its role, the name read
// out for it, its state and the actions beyond a click. Elements without semantics get them
// from what they are (a click handler makes a button, a native editor a text field, text
// leaves static text).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

class EventContext;

enum class Role : std::uint8_t {
    Auto,          // decided from the element (see role_of)
    None,          // presentational: never focused nor announced, though it may swallow clicks
    Group,
    Button,
    Link,
    CheckBox,
    Switch,
    Radio,
    Slider,
    ComboBox,
    Tab,
    TabList,
    List,
    ListItem,
    Grid,
    GridCell,
    Menu,
    MenuItem,
    Heading,
    Image,
    Text,
    TextField,
    Dialog,
};

// Roles of things a user operates, which every element reached by Tab must have.
constexpr bool is_control_role(Role r) {
    switch (r) {
    case Role::Button: case Role::Link: case Role::CheckBox: case Role::Switch: case Role::Radio:
    case Role::Slider: case Role::ComboBox: case Role::Tab: case Role::MenuItem: case Role::ListItem:
    case Role::GridCell: case Role::TextField:
        return true;
    default: return false;
    }
}

constexpr std::string_view role_name(Role r) {
    constexpr std::string_view names[] = {
        "auto",     "none",      "group", "button",    "link",  "check box", "switch", "radio",
        "slider",   "combo box", "tab",   "tab list",  "list",  "list item", "grid",   "grid cell",
        "menu",     "menu item", "heading", "image",   "text",  "text field", "dialog"};
    return names[static_cast<std::size_t>(r)];
}

// Whether the arrow keys move focus among the focusable elements inside an element of the role.
constexpr bool is_composite(Role r) {
    return r == Role::TabList || r == Role::Menu || r == Role::List || r == Role::Grid;
}

struct Semantics {
    Role role = Role::Auto;
    std::string name;
    int level = 0;  // of a heading
    std::optional<bool> checked, selected, expanded;
    bool disabled = false;
    // A value within a range (sliders), announced and stepped by the arrow keys.
    std::optional<double> value, min, max;
    // Tab and Shift+Tab stay inside while the element is in the tree (overlays, menus).
    bool modal = false;
    // What Escape does inside the element: the same close its close control runs.
    std::function<void(EventContext&)> dismiss;
    // One step up (+1) or down (-1) of a value.
    std::function<void(int, EventContext&)> step;
};

}  // namespace ui
