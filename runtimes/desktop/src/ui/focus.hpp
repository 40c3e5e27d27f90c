#pragma once

// The focus model over a laid-out element tree, as plain functions: which elements take focus,
// in which order, inside which modal scope, and what an element is called and is. The surface
// keeps the focused element by its key across rebuilds; accessibility reads the same answers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"

namespace ui {

// An element with its key: its id, else its native editor's key, else its place in the tree
// ("@0/3/1"), which holds across rebuilds of the same shape.
struct FocusTarget {
    const Element* element = nullptr;
    std::string key;
};

// Reached by Tab: native editors, and elements with a click handler or a step action whose role
// is a control's (or left to be decided), unless disabled.
bool is_tabbable(const Element& el);
// The role an element announces: its own, else one that follows from what it is.
Role role_of(const Element& el);
// The name read out: the element's label, else its visible text, else the text alternatives of
// images inside it, blanks collapsed.
std::string accessible_name(const Element& el);

// The tabbable elements inside `scope` (the whole tree when null) in document order, skipping
// hidden subtrees and boxes without area.
std::vector<FocusTarget> tab_order(const Element& root, const Element* scope = nullptr);
// Of the elements `pick` takes, the one painted on top: deferred layers by priority, then the
// last in the tree; null when none.
const Element* topmost(const Element& root, const std::function<bool(const Element&)>& pick);
// The open modal element Tab stays inside: the one painted on top (deferred layers by
// priority, then the last in the tree), or null.
const Element* modal_scope(const Element& root);

// What Escape closes: the innermost element on the focus path with a dismiss action, else the
// topmost modal one in the tree (a form closes only from inside it).
const Element* dismiss_target(const Element& root, const std::vector<const Element*>& focus);

// What assistive technology sees of the tree: elements with a role other than a plain group, a
// name of their own or a native editor; controls are leaves.
bool is_announced(const Element& el);
// The announced elements nearest below the end of `path` (root first), in document order, with
// their keys.
std::vector<FocusTarget> announced_children(const std::vector<const Element*>& path);
// Every announced element of the tree in document order, with the key of the announced element
// it sits in ("" for the root): announced_children all the way down, in one walk.
void for_each_announced(const Element& root,
                        const std::function<void(const FocusTarget&, const std::string& parent)>& visit);
// The key of the element at the end of `path`.
std::string focus_key_at(const std::vector<const Element*>& path);

// The element with this key and the path to it (root first); empty when gone.
std::vector<const Element*> focus_path(const Element& root, std::string_view key);
// Tells the element a key names by its id or its native editor, for a walk that looks for it
// among other things; a key naming a place names none (focus_path follows a place's indices).
class FocusKeyMatch {
public:
    explicit FocusKeyMatch(std::string_view key);
    bool by_place() const { return by_place_; }
    bool operator()(const Element& el) const {
        if (native_) return el.id.empty() && el.native() && el.native()->key == wanted_;
        return !wanted_.empty() && el.id == wanted_;
    }

private:
    std::string_view wanted_;
    bool native_ = false, by_place_ = false;
};
std::string focus_key_of(const Element& root, const Element* target);

}  // namespace ui
