#pragma once

// The drawing of a page window shown inside another window's page (a mesh peer's app in an
// island): the outer page's renderer embeds the element it builds at the island's place. The
// nested window keeps its own store and host, so clicks inside reach it, not the outer page.

#include <functional>
#include <utility>

#include "ui/element.hpp"

namespace ui {

class PeerView {
public:
    explicit PeerView(std::function<Element()> render) : render_(std::move(render)) {}
    // The nested window's element tree for this frame; an empty element once it is gone.
    Element render() const { return render_ ? render_() : Element{}; }

private:
    std::function<Element()> render_;
};

}  // namespace ui
