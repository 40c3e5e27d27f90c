#pragma once

// The windows' drawn elements as Qt accessibility interfaces, which Qt's bridge hands to the
// platform's assistive technology (AT-SPI on Linux). Each element a screen reader should know
// (see ui::is_announced) gets an interface keyed like focus, so the same control keeps its
// interface across rebuilds; native editors keep Qt's own.

#include <memory>
#include <string>

class QAccessibleInterface;

namespace ui {

class Window;

class AccessibleTree {
public:
    explicit AccessibleTree(Window& window);
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // The interface of the element with this key, made on first use.
    QAccessibleInterface* interface_for(const std::string& key);
    // After a rebuild: drops the interfaces of elements that went, and tells assistive
    // technology where focus went, which value, state or name changed and which containers'
    // children changed, each only when it differs from the last frame.
    void after_rebuild();
    void focus_moved();

private:
    void announce_changes();
    struct State;
    std::unique_ptr<State> state_;
};

// Lets every ui::Window answer for its elements; called once, before windows are shown.
void install_accessibility();

}  // namespace ui
