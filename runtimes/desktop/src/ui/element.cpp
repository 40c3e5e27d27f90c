#include "ui/element.hpp"

#include "ui/image.hpp"
#include "ui/surface.hpp"

namespace ui {

Element::Element() = default;
Element::Element(const Element&) = default;
Element::Element(Element&&) noexcept = default;
Element& Element::operator=(const Element&) = default;
Element& Element::operator=(Element&&) noexcept = default;
Element::~Element() = default;

std::string Element::text() const {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

Element&& Element::swallow_clicks() {
    if (!semantics || semantics->role == Role::Auto) role(Role::None);
    return on_click([](const MouseEvent&, EventContext& cx) { cx.stop_propagation(); });
}

Element img(ImageRef image, ImageFit fit) {
    // Without a raster yet the element is still an image: it takes the placeholder's box and
    // draws nothing.
    static const ImageRef not_decoded = std::make_shared<const Image>(QImage());
    Element e;
    e.image = ImageLayer{image ? std::move(image) : not_decoded, fit};
    return e;
}

namespace {
BoxShadow black(float alpha, float x, float y, float blur, float spread) {
    return BoxShadow{Color::rgb(0).with_alpha(alpha), x, y, blur, spread};
}
}  // namespace

std::vector<BoxShadow> shadow_xs() { return {black(0.05f, 0, 1, 2, 0)}; }
std::vector<BoxShadow> shadow_sm() { return {black(0.1f, 0, 1, 3, 0), black(0.1f, 0, 1, 2, -1)}; }
std::vector<BoxShadow> shadow_md() { return {black(0.1f, 0, 4, 6, -1), black(0.1f, 0, 2, 4, -2)}; }
std::vector<BoxShadow> shadow_lg() { return {black(0.1f, 0, 10, 15, -3), black(0.1f, 0, 4, 6, -4)}; }
std::vector<BoxShadow> shadow_xl() { return {black(0.1f, 0, 20, 25, -5), black(0.1f, 0, 8, 10, -6)}; }

}  // namespace ui
