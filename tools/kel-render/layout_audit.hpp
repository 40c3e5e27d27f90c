#pragma once

// The laid-out page checked as a person looks at it: boxes of flowing content side by side never
// cover one another, stay inside the box that holds them unless it scrolls that way, and every
// text has the room its lines need.

#include "ui/element.hpp"

namespace kel_render {

// Reports each fault on standard error ("kel-render: layout: ...") and returns how many.
int audit_layout(const ui::Element& root);

}  // namespace kel_render
