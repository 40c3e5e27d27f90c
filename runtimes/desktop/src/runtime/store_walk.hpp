#pragma once

// The walk that agrees with the renderer on which nodes are on screen. Queries plug in as a
// collector; the walk itself applies every visibility rule.

#include <optional>

#include "core/json.hpp"

struct VopJsonNode;
class VopRuntimeStore;

namespace runtime {

class PageView;
class PropReader;

class VisibleCollector {
public:
    virtual ~VisibleCollector() = default;
    // Checked on entry to every node: true stops visiting.
    virtual bool full() const { return false; }
    // A node this query takes whole (its children are then not walked).
    virtual bool take(const VopJsonNode&, const core::JsonObject& /*scope*/) { return false; }
    virtual void on_input(const VopJsonNode&, const core::JsonObject& /*scope*/) {}
    virtual void on_list(const VopJsonNode&, const core::JsonObject& /*scope*/) {}
};

// One node and its visible subtree.
void walk_visible(const VopRuntimeStore& store, const VopJsonNode& node, bool overlay,
                  const core::JsonObject& inherited, const core::JsonObject& args,
                  VisibleCollector& collector);

// The wrapper (when the page uses it), the page root, then the portaled overlays; nothing while
// the page is blocked or has no tree.
void walk_visible_page(const VopRuntimeStore& store, VisibleCollector& collector);

// The node's effective state and its scope (the inherited scope with that state written over it)
// when its state `visible` and its `visible` field let it show; nothing when they hide it.
struct VisibleScope {
    core::JsonObject state;
    core::JsonObject scope;
};
std::optional<VisibleScope> visible_scope(const VopRuntimeStore& store, const VopJsonNode& node,
                                          const core::JsonObject& inherited,
                                          const core::JsonObject& args);

// The one child a tabs view shows: the active tab, lowered to the last child; none without
// children.
const VopJsonNode* active_tab_child(const VopRuntimeStore& store, const VopJsonNode& view);

// `style.display` is "none", an override of `style` set at run time deciding as it does on screen
// (the reader is made with the store).
bool display_none(const PropReader& node);

}  // namespace runtime
