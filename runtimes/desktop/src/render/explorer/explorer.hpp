#pragma once

// The explorer: the `hox-list` node and what it alone draws (rows, tiles, item cards, the folder
// tree, the table and pager, the entry stat and preview nodes, the photo lightbox over a list).
// It is a room of its own because it is one widget with stages of its own over the store's
// listings of the file service; the core's renderers reach it only through the node type table,
// and it reaches the core through the headers of render/renderer/.

namespace renderer {

// Registers `hox-list`, `hox-stat` and `hox-preview` with the node dispatch and the lightbox as
// the overlay windows' photo viewer. Calling it again changes nothing.
void register_explorer_renderers();

}  // namespace renderer
