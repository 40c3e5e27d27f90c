#pragma once

// Opaque handles to toolkit objects that Qt-free modules (the runtime store) keep alive across
// rebuilds. The types are defined inside kel_ui, above this library, so the handles sit here for
// the store to hold without including the toolkit; holders only copy and compare the pointers.

#include <cstddef>
#include <memory>

namespace ui {

class ScrollHandle;  // scroll offset of one scroll container, kept by id (ui/scroll.hpp)
class Image;         // decoded raster or rasterised SVG (ui/image.hpp)
class NativeEditor;  // single- or multi-line native text editor (ui/native.hpp)
class WebView;       // embedded web view (ui/native.hpp)
class PeerView;      // drawing of a page window nested in another window's page (ui/peer_view.hpp)

using ScrollHandleRef = std::shared_ptr<ScrollHandle>;
using ImageRef = std::shared_ptr<const Image>;
using NativeEditorRef = std::shared_ptr<NativeEditor>;
using WebViewRef = std::shared_ptr<WebView>;
using PeerViewRef = std::shared_ptr<const PeerView>;

// The bytes of pixels a picture holds (ui/image.hpp), for holders that bound what they keep.
std::size_t held_bytes(const Image& image);

}  // namespace ui
