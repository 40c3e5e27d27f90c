#pragma once

// What the gallery card tests share: a node of one type drawn through the dispatcher, and the
// chip or box around a text.

#include <string>
#include <string_view>

#include "render/widgets/widget_fixture.hpp"

namespace gallery_tests {

class GalleryCard : public render_tests::WidgetTest {
protected:
    ui::Element typed(std::string_view type, std::string_view props = "{}") {
        return draw(std::string(R"({"id":"x","type":")") + std::string(type) + R"(","props":)" +
                    std::string(props) + "}");
    }
    // Laid out in a column of `width` px.
    std::unique_ptr<ui::Surface> laid_out(ui::Element card, float width = 640) {
        return surface(ui::div().flex_col().w(width).child(std::move(card)), {1280, 2000});
    }
};

// The nearest element, depth first, one of whose children is the text leaf `text` (the pill or
// box holding it).
inline const ui::Element* holder_of(const ui::Element& e, std::string_view text) {
    for (const auto& c : e.children)
        if (c.has_text() && c.text() == text) return &e;
    for (const auto& c : e.children)
        if (const auto* f = holder_of(c, text)) return f;
    return nullptr;
}

// Every element the predicate accepts, depth first.
template <class Pred>
void collect(const ui::Element& e, const Pred& accept, std::vector<const ui::Element*>& out) {
    if (accept(e)) out.push_back(&e);
    for (const auto& c : e.children) collect(c, accept, out);
}
template <class Pred>
std::vector<const ui::Element*> all_of(const ui::Element& e, const Pred& accept) {
    std::vector<const ui::Element*> out;
    collect(e, accept, out);
    return out;
}

}  // namespace gallery_tests
