/*
 * Walks a laid-out element tree to decide what can take focus, what is announced and which key
 * stands for which element. Keys are built on the way down, by key_for, from the child indices
 * collected in `place`; focus_path turns a key back into a root-first path, the form
 * dismiss_target, announced_children and focus_key_at work on. Places count hidden children too,
 * so an index means the same in both directions. Results hold raw pointers into the tree and go
 * stale once it is rebuilt.
 */
#include "ui/focus.hpp"

#include <climits>

namespace ui {

namespace {

bool has_area(const Element& el) { return el.layout.bounds.width > 0 && el.layout.bounds.height > 0; }

// Hidden, faded out or cut away to nothing: nothing inside can be seen or reached.
bool subtree_hidden(const Element& el) {
    if (el.style.display == Display::None || el.style.opacity <= 0) return true;
    // A box without area hides its content only if it clips; with visible overflow its children
    // can still show outside it, so walks go on into them.
    const bool clips = el.style.overflow_x != Overflow::Visible || el.style.overflow_y != Overflow::Visible;
    return clips && !has_area(el);
}

bool is_editor(const Element& el) {
    return el.native() && el.native()->kind != NativeKind::WebView;
}

// The order id, native key, place must match the lookups: FocusKeyMatch takes a native key only on
// an element without id, and focus_path refuses a place whose element has either. Child 2 of the
// root's child 0 gets "@0/2", the root itself "@".
std::string key_for(const Element& el, const std::string& place) {
    if (!el.id.empty()) return el.id;
    if (el.native()) return "native:" + el.native()->key;
    return "@" + place;
}

// Visits in document order, parents first. A false from `visit` skips that element's children but
// not its siblings. `place` is one shared buffer, cut back after each child: "0/3" grows to
// "0/3/1" and shrinks again, so a visitor must copy what it keeps.
template <class Visit>
void walk(const Element& el, std::string& place, Visit&& visit) {
    if (subtree_hidden(el)) return;
    if (!visit(el, place)) return;
    for (std::size_t i = 0; i < el.children.size(); ++i) {
        const std::size_t size = place.size();
        if (!place.empty()) place += '/';
        place += std::to_string(i);
        walk(el.children[i], place, visit);
        place.resize(size);
    }
}

// The runs of one element are pieces of one paragraph (a link's words, a bold word before its
// comma): joined as they stand, set apart from the text before them.
void append_runs(const Element& el, std::string& out) {
    if (el.runs.empty()) return;
    out += ' ';
    for (const auto& run : el.runs) out += run.text;
}

void append_name(const Element& el, std::string& out) {
    if (el.style.display == Display::None) return;
    // A label stands for the whole subtree, so the text below it is not added a second time.
    if (el.semantics && !el.semantics->name.empty()) {
        out += ' ';
        out += el.semantics->name;
        return;
    }
    append_runs(el, out);
    for (const auto& c : el.children) append_name(c, out);
}

std::string collapse_blanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
            // A blank is only noted here and written before the next visible character, which
            // drops leading and trailing ones: " Save \n as " becomes "Save as".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += ch;
    }
    return out;
}

}  // namespace

bool is_tabbable(const Element& el) {
    const Semantics* s = el.semantics.get();
    const Role role = s ? s->role : Role::Auto;
    // Tested before the editor case, so a disabled native editor or one with Role::None is left
    // out as well.
    if ((s && s->disabled) || role == Role::None) return false;
    if (is_editor(el)) return true;
    // Containers (dialogs, lists, groups) may swallow clicks without being controls.
    if (role != Role::Auto && !is_control_role(role)) return false;
    return (el.handlers && el.handlers->click) || (s && s->step);
}

// The first match wins, so the order matters: a clickable element with text is a Button rather
// than Text, and one with both a step action and a click handler is a Slider.
Role role_of(const Element& el) {
    if (el.semantics && el.semantics->role != Role::Auto) return el.semantics->role;
    if (is_editor(el)) return Role::TextField;
    if (el.semantics && el.semantics->step) return Role::Slider;
    if (el.handlers && el.handlers->click) return Role::Button;
    if (el.semantics && el.semantics->modal) return Role::Dialog;
    if (el.has_text()) return Role::Text;
    if (el.image().image) return Role::Image;
    return Role::Group;
}

std::string accessible_name(const Element& el) {
    if (el.semantics && !el.semantics->name.empty()) return collapse_blanks(el.semantics->name);
    std::string out;
    append_runs(el, out);
    for (const auto& c : el.children) append_name(c, out);
    return collapse_blanks(out);
}

std::vector<FocusTarget> tab_order(const Element& root, const Element* scope) {
    std::vector<FocusTarget> out;
    // Stays true or false for the whole outer walk: with a scope, that walk only searches for it
    // and the inner walk collects. A scope that is hidden or not in this tree gives an empty list.
    bool inside = scope == nullptr;
    std::string place;
    walk(root, place, [&](const Element& el, const std::string& at) {
        if (&el == scope) {
            // Only the scope's own subtree counts: walk it alone, keeping the tree places.
            std::string inner = at;
            walk(el, inner, [&](const Element& e, const std::string& p) {
                if (is_tabbable(e) && has_area(e)) out.push_back({&e, key_for(e, p)});
                return true;
            });
            // The inner walk has covered this subtree, the scope element included.
            return false;
        }
        if (inside && is_tabbable(el) && has_area(el)) out.push_back({&el, key_for(el, at)});
        return true;
    });
    return out;
}

// A deferred priority is inherited by the subtree until a descendant sets its own, which replaces
// it. On a tie the later element wins, so a descendant beats its ancestor: picks with priorities
// 1, 5, 5, 1 in tree order yield the second 5.
const Element* topmost(const Element& root, const std::function<bool(const Element&)>& pick) {
    const Element* best = nullptr;
    int best_priority = INT_MIN;
    auto visit = [&](auto& self, const Element& el, int priority) -> void {
        if (subtree_hidden(el)) return;
        if (el.style.deferred_priority) priority = *el.style.deferred_priority;
        if (priority >= best_priority && pick(el)) {
            best = &el;
            best_priority = priority;
        }
        for (const auto& c : el.children) self(self, c, priority);
    };
    // One above the starting best_priority, so that elements outside deferred layers still outrank
    // "nothing found".
    visit(visit, root, INT_MIN + 1);
    return best;
}

const Element* modal_scope(const Element& root) {
    return topmost(root, [](const Element& el) { return el.semantics && el.semantics->modal; });
}

std::vector<const Element*> focus_path(const Element& root, std::string_view key) {
    std::vector<const Element*> path{&root};
    if (key.starts_with('@')) {
        // A place: follow the child indices down.
        std::string_view rest = key.substr(1);
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            std::size_t index = 0;
            for (char ch : part) {
                if (ch < '0' || ch > '9') return {};
                index = index * 10 + std::size_t(ch - '0');
            }
            // An empty part, as in "@0//1", or an index past the children means the tree no longer
            // has this place.
            if (part.empty() || index >= path.back()->children.size()) return {};
            path.push_back(&path.back()->children[index]);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        }
        const Element& el = *path.back();
        // An element that now has an id or a native child goes by another key, so the old place no
        // longer names it.
        return el.id.empty() && !el.native() ? path : std::vector<const Element*>{};
    }
    const FocusKeyMatch matches(key);
    // `path` ends at `el` on entry. A match returns true through all levels without popping, which
    // leaves the full path standing. Hidden subtrees are searched too, unlike in walk.
    auto visit = [&](auto& self, const Element& el) -> bool {
        if (matches(el)) return true;
        for (const auto& c : el.children) {
            path.push_back(&c);
            if (self(self, c)) return true;
            path.pop_back();
        }
        return false;
    };
    if (key.empty() || !visit(visit, root)) return {};
    return path;
}

FocusKeyMatch::FocusKeyMatch(std::string_view key)
    : native_(key.starts_with("native:")), by_place_(key.starts_with('@')) {
    // wanted_ is a view into the caller's key, which must outlive the matcher. The 7 is the length
    // of "native:"; for a place wanted_ stays empty and matches nothing.
    if (!by_place_) wanted_ = native_ ? key.substr(7) : key;
}

const Element* dismiss_target(const Element& root, const std::vector<const Element*>& focus) {
    // Runs from the focused end towards the root; an empty path goes straight to the modal search.
    for (auto it = focus.rbegin(); it != focus.rend(); ++it)
        if ((*it)->semantics && (*it)->semantics->dismiss) return *it;
    return topmost(root, [](const Element& el) {
        return el.semantics && el.semantics->dismiss && el.semantics->modal;
    });
}

bool is_announced(const Element& el) {
    if (el.semantics && el.semantics->role == Role::None) return false;
    // Any explicit role or name settles it before the image test below, so an image with a name is
    // announced.
    if (el.semantics && (el.semantics->role != Role::Auto || !el.semantics->name.empty())) return true;
    const Role role = role_of(el);
    if (role == Role::Image) return false;  // no text alternative: decoration
    return role != Role::Group;
}

namespace {

// The child-index place of the end of a path.
std::string place_of(const std::vector<const Element*>& path) {
    std::string place;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (!place.empty()) place += '/';
        // The pointer difference is the child index, which requires each entry to lie in the
        // children of the one before it.
        place += std::to_string(path[i] - path[i - 1]->children.data());
    }
    return place;
}

}  // namespace

std::string focus_key_at(const std::vector<const Element*>& path) {
    return path.empty() ? std::string() : key_for(*path.back(), place_of(path));
}

std::vector<FocusTarget> announced_children(const std::vector<const Element*>& path) {
    std::vector<FocusTarget> out;
    if (path.empty()) return out;
    const Element& top = *path.back();
    // Controls are leaves, but the root is exempt so that the tree is never cut off at its top.
    if (&top != path.front() && is_control_role(role_of(top))) return out;
    std::string place = place_of(path);
    for (std::size_t i = 0; i < top.children.size(); ++i) {
        const std::size_t size = place.size();
        if (!place.empty()) place += '/';
        place += std::to_string(i);
        walk(top.children[i], place, [&](const Element& el, const std::string& at) {
            if (!is_announced(el)) return true;
            out.push_back({&el, key_for(el, at)});
            // Stops at the nearest announced element; one that isn't announced returns true above,
            // and its descendants take its place in the list.
            return false;
        });
        place.resize(size);
    }
    return out;
}

namespace {

void visit_announced(const Element& el, std::string& place, const std::string& parent,
                     const std::function<void(const FocusTarget&, const std::string&)>& visit) {
    for (std::size_t i = 0; i < el.children.size(); ++i) {
        const Element& child = el.children[i];
        if (subtree_hidden(child)) continue;
        const std::size_t size = place.size();
        if (!place.empty()) place += '/';
        place += std::to_string(i);
        if (is_announced(child)) {
            const std::string key = key_for(child, place);
            visit({&child, key}, parent);
            if (!is_control_role(role_of(child))) visit_announced(child, place, key, visit);
        } else {
            // The parent key passes through unchanged: a button in a plain group inside dialog "d"
            // is reported with parent "d".
            visit_announced(child, place, parent, visit);
        }
        place.resize(size);
    }
}

}  // namespace

void for_each_announced(const Element& root,
                        const std::function<void(const FocusTarget&, const std::string& parent)>& visit) {
    std::string place;
    visit_announced(root, place, {}, visit);
}

// Compares addresses, so `target` must belong to this very tree; a null, hidden or foreign one
// gives an empty key.
std::string focus_key_of(const Element& root, const Element* target) {
    std::string key;
    std::string place;
    walk(root, place, [&](const Element& el, const std::string& at) {
        // walk can't be stopped outright, so once the key is found each remaining visit is turned
        // away here.
        if (!key.empty()) return false;
        if (&el == target) key = key_for(el, at);
        return key.empty();
    });
    return key;
}

}  // namespace ui
