#pragma once

// The walk that agrees with the renderer on which nodes are on screen. Queries plug in as a
// collector; the walk itself applies every visibility rule.

#include "vop_engine/core/json.hpp"

struct VopJsonNode;
class VopRuntimeStore;

namespace runtime {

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

// Whether a node's `visible` field lets it show: a condition string is evaluated in its scope.
bool node_visible_field(const VopRuntimeStore& store, const VopJsonNode& node,
                        const core::JsonObject& scope, const core::JsonObject& args);

// A state `visible` that is a boolean other than true hides the subtree.
bool state_hides(const core::JsonObject& state);

// `style.display` is "none".
bool display_none(const VopJsonNode& node);

}  // namespace runtime
