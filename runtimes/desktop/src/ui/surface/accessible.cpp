/*
 * Answers Qt's accessibility questions about elements that are drawn rather than made of widgets,
 * and reports what changed between frames. Questions enter at WindowInterface, which
 * window_factory makes for a Window, and go on to ElementInterface objects, which hold a key
 * instead of an element pointer and look the element up anew. AccessibleTree maps keys to Qt's
 * interface ids, so a key keeps giving the same object. After a rebuild it compares a snapshot of
 * the announced elements with the previous one, sends events for the differences, drops interfaces
 * whose elements are gone, and reports focus last.
 */
#include "ui/surface/accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <map>
#include <optional>
#include <set>

#include "ui/focus.hpp"
#include "ui/native.hpp"
#include "ui/surface/window.hpp"

namespace ui {

namespace {

// Several roles share one Qt role: a Switch is told as a CheckBox, and Grid and GridCell as List
// and ListItem. Auto and None fall out of the switch to NoRole. There is no default label, so a
// compiler that checks enum switches can point at a Role added later without a case.
QAccessible::Role qt_role(Role role) {
    switch (role) {
    case Role::Button: return QAccessible::Button;
    case Role::Link: return QAccessible::Link;
    case Role::CheckBox:
    case Role::Switch: return QAccessible::CheckBox;
    case Role::Radio: return QAccessible::RadioButton;
    case Role::Slider: return QAccessible::Slider;
    case Role::ComboBox: return QAccessible::ComboBox;
    case Role::Tab: return QAccessible::PageTab;
    case Role::TabList: return QAccessible::PageTabList;
    case Role::List:
    case Role::Grid: return QAccessible::List;
    case Role::ListItem:
    case Role::GridCell: return QAccessible::ListItem;
    case Role::Menu: return QAccessible::PopupMenu;
    case Role::MenuItem: return QAccessible::MenuItem;
    case Role::Heading: return QAccessible::Heading;
    case Role::Image: return QAccessible::Graphic;
    case Role::Text: return QAccessible::StaticText;
    case Role::TextField: return QAccessible::EditableText;
    case Role::Dialog: return QAccessible::Dialog;
    case Role::Group: return QAccessible::Grouping;
    case Role::Auto:
    case Role::None: break;
    }
    return QAccessible::NoRole;
}

// One drawn element, found again by its key in the window's current tree at every question.
class ElementInterface : public QAccessibleInterface,
                         public QAccessibleActionInterface,
                         public QAccessibleValueInterface {
public:
    // Keeps the key and not an element, because a rebuild may replace the elements while assistive
    // technology still holds this interface. The QPointer turns null once the window is destroyed,
    // which is why the methods test window_ before using it.
    ElementInterface(Window* window, std::string key) : window_(window), key_(std::move(key)) {}

    // The elements from the root down to this one, or empty when the window or the key is gone.
    // The pointers belong to the window's current tree, so use them within the one call and don't
    // store them.
    std::vector<const Element*> path() const {
        if (!window_) return {};
        // A row a long column left empty for later has no text to tell yet.
        window_->surface().complete_build();
        return focus_path(window_->surface().root(), key_);
    }
    const Element* element() const {
        auto p = path();
        return p.empty() ? nullptr : p.back();
    }

    // A leaving element counts as valid although its key may no longer be found, so that it can
    // still be asked about while its removal is being told.
    bool isValid() const override { return leaving_ || element() != nullptr; }
    // No QObject stands behind a drawn element. For this reason events about one are built from
    // its interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }

    // While leaving_ is set, the answer comes from the remembered parent key instead of the tree,
    // where the element may no longer be.
    QAccessibleInterface* parent() const override {
        if (leaving_ && window_)
            return leaving_->empty() ? QAccessible::queryAccessibleInterface(window_.data())
                                     : window_->accessible().interface_for(*leaving_);
        auto p = path();
        if (p.empty() || !window_) return nullptr;
        // Climbs from the direct parent and passes over elements that are not announced. Index 0
        // is the root, which the window stands for, so it is skipped too: in the path root, row,
        // button with an unannounced row, the button's parent is the window's interface. Cutting
        // the path to n + 1 makes it end at the ancestor found, whose key is then derived from it.
        for (std::size_t n = p.size() - 1; n-- > 0;) {
            if (n == 0 || !is_announced(*p[n])) continue;
            p.resize(n + 1);
            return window_->accessible().interface_for(focus_key_at(p));
        }
        return QAccessible::queryAccessibleInterface(window_.data());
    }
    QAccessibleInterface* child(int index) const override {
        auto kids = announced_children(path());
        if (index < 0 || std::size_t(index) >= kids.size()) return nullptr;
        return interface_of(window_, kids[std::size_t(index)]);
    }
    int childCount() const override { return int(announced_children(path()).size()); }
    // Compares interface pointers, which works because interface_for hands out the same object for
    // a key as long as Qt still has it registered. Gives -1 when the child is not among the
    // announced ones.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return index_among(window_, announced_children(path()), child);
    }
    // The point is in screen coordinates, as rect() is. This looks at direct children and takes
    // the first one hit; it does not go further down into that child.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0, n = childCount(); i < n; ++i)
            if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }

    // Text kinds other than Name and Value give an empty string, and so does Value for an element
    // without one.
    QString text(QAccessible::Text t) const override {
        const Element* el = element();
        if (!el) return {};
        if (t == QAccessible::Name) return QString::fromStdString(accessible_name(*el));
        if (t == QAccessible::Value && el->semantics && el->semantics->value)
            return QString::number(*el->semantics->value);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const Element* el = element();
        if (!el || !window_) return {};
        // A row a long column left for later stands at an estimated place.
        window_->surface().complete_layout();
        const Rect& b = el->layout.bounds;
        // The element's bounds are relative to the window, so they are mapped to the screen. The
        // int conversions cut fractions off: a width of 99.9 is told as 99.
        const QPoint at = window_->mapToGlobal(QPoint(int(b.x), int(b.y)));
        return QRect(at, QSize(int(b.width), int(b.height)));
    }
    QAccessible::Role role() const override {
        const Element* el = element();
        return el ? qt_role(role_of(*el)) : QAccessible::NoRole;
    }
    // An optional that is absent means the element has no such state at all, which differs from
    // the state being off. With expanded set to false, the element is expandable and collapsed;
    // with expanded absent it is neither.
    QAccessible::State state() const override {
        QAccessible::State st;
        const Element* el = element();
        if (!el) {
            // The key no longer leads to an element, so the other flags stay unset and the invalid
            // flag alone is told.
            st.invalid = true;
            return st;
        }
        st.focusable = is_tabbable(*el);
        st.focused = window_ && window_->surface().focused() == key_;
        if (const Semantics* s = el->semantics.get()) {
            st.disabled = s->disabled;
            st.checkable = s->checked.has_value();
            st.checked = s->checked.value_or(false);
            st.selectable = s->selected.has_value();
            st.selected = s->selected.value_or(false);
            st.expandable = s->expanded.has_value();
            st.expanded = s->expanded.value_or(false);
            st.collapsed = s->expanded.has_value() && !*s->expanded;
            st.modal = s->modal;
        }
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The pointer travels as void*, so the cast to the exact base must happen here: with
        // several base classes each one sits at its own address in the object, and the caller
        // reads the void* as the type it asked for.
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        const Element* el = element();
        // Offered while the element has a value. The answer follows the current tree, so it can
        // differ between two rebuilds for the same interface.
        if (t == QAccessible::ValueInterface && el && el->semantics && el->semantics->value)
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    // Actions: press (or toggle, for what is checked) clicks, increase and decrease step.
    QStringList actionNames() const override {
        QStringList names;
        const Element* el = element();
        if (!el) return names;
        // Testing checked asks whether the optional is set, not whether it is true, so an
        // unchecked box also offers toggle. Elements with a native editor get no press action
        // here.
        if (el->handlers && el->handlers->click && !el->native())
            names << (el->semantics && el->semantics->checked ? toggleAction() : pressAction());
        if (el->semantics && el->semantics->step) names << increaseAction() << decreaseAction();
        if (is_tabbable(*el)) names << setFocusAction();
        return names;
    }
    // Passes the key on to the surface instead of looking the element up first, so no element
    // pointer is held here while the action runs. Names it does not know do nothing.
    void doAction(const QString& name) override {
        if (!window_) return;
        Surface& s = window_->surface();
        if (name == pressAction() || name == toggleAction()) s.activate(key_);
        else if (name == increaseAction()) s.step(key_, 1);
        else if (name == decreaseAction()) s.step(key_, -1);
        else if (name == setFocusAction()) s.set_focus(key_, true);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() || name == toggleAction()) return {QStringLiteral("Space")};
        if (name == increaseAction()) return {QStringLiteral("Right")};
        if (name == decreaseAction()) return {QStringLiteral("Left")};
        return {};
    }

    // Values: stepped only, through the step action.
    QVariant currentValue() const override {
        const Element* el = element();
        return el && el->semantics && el->semantics->value ? QVariant(*el->semantics->value) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override {
        const Element* el = element();
        return el && el->semantics && el->semantics->max ? QVariant(*el->semantics->max) : QVariant();
    }
    QVariant minimumValue() const override {
        const Element* el = element();
        return el && el->semantics && el->semantics->min ? QVariant(*el->semantics->min) : QVariant();
    }
    QVariant minimumStepSize() const override { return QVariant(); }

    // Shared by the element and window interfaces, so both give the same object for the same
    // target. When a native editor's widget is not found, the element's own interface answers in
    // its place.
    static QAccessibleInterface* interface_of(const QPointer<Window>& window, const FocusTarget& t) {
        if (!window) return nullptr;
        // A native editor answers for itself, as Qt made it.
        if (t.element->native())
            if (QWidget* w = window->native_widget(t.element->native()->key))
                return QAccessible::queryAccessibleInterface(w);
        return window->accessible().interface_for(t.key);
    }
    static int index_among(const QPointer<Window>& window, const std::vector<FocusTarget>& kids,
                           const QAccessibleInterface* child) {
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (interface_of(window, kids[i]) == child) return int(i);
        return -1;
    }

    // While set, the element has left its container: the interface still answers as the child of
    // the announced element with this key ("" for the window), so its removal can be told.
    void set_leaving(std::optional<std::string> parent) { leaving_ = std::move(parent); }

private:
    QPointer<Window> window_;
    std::string key_;
    std::optional<std::string> leaving_;
};

// The window itself: its children are the announced elements at the top of its tree.
class WindowInterface : public QAccessibleWidget {
public:
    explicit WindowInterface(Window* w) : QAccessibleWidget(w, QAccessible::Window) {}
    Window* ui_window() const { return static_cast<Window*>(widget()); }
    // The root is not a child itself; it is passed as a path of one element, and the announced
    // elements nearest below it come back.
    std::vector<FocusTarget> kids() const {
        ui_window()->surface().complete_build();
        return announced_children({&ui_window()->surface().root()});
    }
    int childCount() const override { return int(kids().size()); }
    QAccessibleInterface* child(int index) const override {
        auto k = kids();
        if (index < 0 || std::size_t(index) >= k.size()) return nullptr;
        return ElementInterface::interface_of(ui_window(), k[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return ElementInterface::index_among(ui_window(), kids(), child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0, n = childCount(); i < n; ++i)
            if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    // Null when the focused key is empty or its element is not in the tree. Goes through
    // interface_of, so a focused native editor is told by its own widget's interface.
    QAccessibleInterface* focusChild() const override {
        Window* w = ui_window();
        const std::string& key = w->surface().focused();
        if (key.empty()) return nullptr;
        const Element* el = w->surface().focused_element();
        if (!el) return nullptr;
        return ElementInterface::interface_of(w, {el, key});
    }
};

// Qt asks its installed factories in turn; returning null for objects that are not a Window leaves
// them to the others.
QAccessibleInterface* window_factory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<Window*>(object)) return new WindowInterface(w);
    return nullptr;
}

}  // namespace

// What assistive technology was last told of one announced element.
struct Announced {
    std::string parent;
    std::string name;
    std::optional<bool> checked, selected, expanded;
    bool disabled = false;
    bool native = false;
};

// The ids are kept instead of interface pointers because Qt owns the registered interfaces and can
// say whether an id still has one. announced_focus and focused_value remember what was last seen
// of the focus, so that after_rebuild can tell a changed value from a changed focus.
struct AccessibleTree::State {
    Window& window;
    std::map<std::string, QAccessible::Id> ids;
    std::string announced_focus;
    std::optional<double> focused_value;
    // The announced elements of the last frame by key, and each one's announced children (the
    // window's under ""); empty until assistive technology first listens.
    std::map<std::string, Announced> seen;
    std::map<std::string, std::vector<std::string>> children;
    bool primed = false;
};

AccessibleTree::AccessibleTree(Window& window) : state_(std::make_unique<State>(State{window, {}, {}, {}, {}, {}, false})) {}

// The registered interfaces live in Qt's cache and are not freed with the map, so each is deleted
// by its id.
AccessibleTree::~AccessibleTree() {
    for (const auto& [key, id] : state_->ids) QAccessible::deleteAccessibleInterface(id);
}

// When Qt no longer knows the stored id, a new interface is made and its id replaces the old one.
// The key is not checked against the tree: an interface for an unknown key is still made and then
// reports itself invalid.
QAccessibleInterface* AccessibleTree::interface_for(const std::string& key) {
    if (auto it = state_->ids.find(key); it != state_->ids.end())
        if (QAccessibleInterface* found = QAccessible::accessibleInterface(it->second)) return found;
    auto* made = new ElementInterface(&state_->window, key);
    state_->ids[key] = QAccessible::registerAccessibleInterface(made);
    return made;
}

void AccessibleTree::after_rebuild() {
    if (!QAccessible::isActive()) return;
    state_->window.surface().complete_build();
    // Must come before the loop below, since events about removed elements are sent through
    // interfaces which that loop deletes.
    announce_changes();
    const Element& root = state_->window.surface().root();
    // The test is whether the key still leads to an element in the tree. One that is still there
    // but no longer announced keeps its interface.
    for (auto it = state_->ids.begin(); it != state_->ids.end();) {
        if (focus_path(root, it->first).empty()) {
            QAccessible::deleteAccessibleInterface(it->second);
            it = state_->ids.erase(it);
        } else {
            ++it;
        }
    }
    // A value the focused control shows that changed since the last frame.
    const Element* focused = state_->window.surface().focused_element();
    std::optional<double> value;
    if (focused && focused->semantics) value = focused->semantics->value;
    // Sent when both frames had a value and the focus is the one last announced. If focus goes
    // from a slider at 0.3 to one at 0.7 and this pass is the first to see it, announced_focus
    // still names the old slider and no value change is sent.
    if (value && state_->focused_value && *value != *state_->focused_value &&
        state_->announced_focus == state_->window.surface().focused()) {
        QAccessibleValueChangeEvent event(interface_for(state_->announced_focus), *value);
        QAccessible::updateAccessibility(&event);
    }
    state_->focused_value = value;
    // Comes last because the value check above needs announced_focus to hold the earlier key.
    focus_moved();
}

void AccessibleTree::announce_changes() {
    std::map<std::string, Announced> now;
    std::map<std::string, std::vector<std::string>> children;
    // Gives the window an entry even when nothing is announced, so that losing its last child
    // still shows up as a change.
    children[""];
    for_each_announced(state_->window.surface().root(), [&](const FocusTarget& t, const std::string& parent) {
        Announced a{parent, accessible_name(*t.element), {}, {}, {}, false, t.element->native().has_value()};
        if (const Semantics* s = t.element->semantics.get()) {
            a.checked = s->checked;
            a.selected = s->selected;
            a.expanded = s->expanded;
            a.disabled = s->disabled;
        }
        // Should a key come twice, emplace keeps the entry of the first.
        now.emplace(t.key, std::move(a));
        children[parent].push_back(t.key);
    });
    // The new snapshot is stored before the early return: the first pass has nothing to compare
    // with, so it sends nothing and serves as the base for the next one.
    const bool primed = std::exchange(state_->primed, true);
    auto previous_seen = std::exchange(state_->seen, std::move(now));
    auto previous_children = std::exchange(state_->children, std::move(children));
    if (!primed) return;

    // Containers whose children came or went: each newcomer is announced as created, each one
    // gone as destroyed (before its interface goes), and names inside them need no events of
    // their own (the reader reads them anew). Qt's bridge sends a reorder with a malformed child,
    // which readers drop.
    std::set<std::string> reordered;
    for (const auto& [parent, kids] : state_->children) {
        auto before = previous_children.find(parent);
        // The lists are compared in order, so a pure reshuffle also marks the parent as reordered,
        // though it sends no created or destroyed events. From a, b to b, c the parent is marked,
        // c is told as created and a as destroyed.
        if (before == previous_children.end() || before->second == kids) continue;
        reordered.insert(parent);
        const std::set<std::string> old_kids(before->second.begin(), before->second.end());
        const std::set<std::string> new_kids(kids.begin(), kids.end());
        for (const auto& key : kids) {
            if (old_kids.contains(key) || state_->seen.at(key).native) continue;
            QAccessibleEvent event(interface_for(key), QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&event);
        }
        for (const auto& key : before->second) {
            if (new_kids.contains(key)) continue;
            auto id = state_->ids.find(key);
            // Without an id no interface was made for this key, so there is nothing to tell as
            // destroyed.
            if (id == state_->ids.end()) continue;
            // The cast holds because interface_for is what fills ids, and it registers nothing but
            // ElementInterface objects.
            if (auto* gone = static_cast<ElementInterface*>(QAccessible::accessibleInterface(id->second))) {
                gone->set_leaving(parent);
                QAccessibleEvent event(gone, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&event);
                // Still in the tree (no longer announced, or moved), it answers from it again.
                gone->set_leaving(std::nullopt);
            }
        }
    }
    // Climbs the announced parents in the new snapshot. The window's key "" is tested before the
    // climb stops, so a change among the top children holds back name events for the whole tree.
    // The depth limit ends the climb even if parent keys were to form a loop.
    auto inside_reordered = [&](std::string parent) {
        for (int depth = 0; depth < 256; ++depth) {
            if (reordered.contains(parent)) return true;
            if (parent.empty()) return false;
            auto it = state_->seen.find(parent);
            if (it == state_->seen.end()) return false;
            parent = it->second.parent;
        }
        return false;
    };
    for (const auto& [key, a] : state_->seen) {
        // Keys missing from the previous snapshot are newcomers and have no old state to compare.
        auto before = previous_seen.find(key);
        // Native editors announce their own changes, as Qt made them.
        if (before == previous_seen.end() || a.native) continue;
        const Announced& b = before->second;
        if (a.name != b.name && !inside_reordered(a.parent)) {
            QAccessibleEvent event(interface_for(key), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        // One event per state: a bridge may read only the first state an event names.
        auto changed = [&](auto set) {
            QAccessible::State st;
            set(st);
            QAccessibleStateChangeEvent event(interface_for(key), st);
            QAccessible::updateAccessibility(&event);
        };
        if (a.checked != b.checked) changed([](QAccessible::State& st) { st.checked = true; });
        if (a.expanded != b.expanded) changed([](QAccessible::State& st) { st.expanded = true; });
        if (a.disabled != b.disabled) changed([](QAccessible::State& st) { st.disabled = true; });
        if (a.selected != b.selected) {
            // An absent selected counts as not selected, so an element that stops being selectable
            // is told as removed from the selection.
            QAccessibleEvent event(interface_for(key), a.selected.value_or(false) ? QAccessible::SelectionAdd
                                                                                   : QAccessible::SelectionRemove);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void AccessibleTree::focus_moved() {
    if (!QAccessible::isActive()) return;
    Surface& surface = state_->window.surface();
    if (surface.focused() == state_->announced_focus) return;
    // Recorded before the check for native editors, so that focus going from a drawn button to an
    // editor and back to the button is seen as a change and the button is announced again.
    state_->announced_focus = surface.focused();
    const Element* el = surface.focused_element();
    // Native editors announce their own focus.
    if (!el || el->native()) return;
    QAccessibleEvent event(interface_for(state_->announced_focus), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void install_accessibility() {
    // A static local is initialised once, so further calls do not install the factory a second
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(&window_factory);
        return true;
    }();
    (void)installed;
}

}  // namespace ui
