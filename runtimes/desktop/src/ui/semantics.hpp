#pragma once

// What an element is to a keyboard user and to assistive technology: its role, the name read
// out for it, its state and the actions beyond a click. Elements without semantics get them
// from what they are (a click handler makes a button, a native editor a text field, text
// leaves static text).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
