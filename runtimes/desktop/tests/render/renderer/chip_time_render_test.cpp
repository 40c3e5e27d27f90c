/*
 * Draws chip and time nodes from tables of props and checks their text and styling. Each case puts
 * its props on a bare node and draws it through the widget fixture, whose store supplies the
 * session values, the locale and the current time. The zone is fixed for the whole test, since the
 * expected clock times depend on it.
 */
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "render/renderer/chip_time.hpp"
#include "render/widgets/widget_fixture.hpp"

namespace {

using render_tests::all_text;
using render_tests::json;
using render_tests::node;
using render_tests::rgb;

class ChipTime : public render_tests::WidgetTest {
protected:
    // With this zone 14:07 UTC prints as 9:07 AM; otherwise the result would vary with the
    // machine.
    test_support::ScopedEnv tz{"TZ", "America/Bogota"};  // UTC−5
};

TEST_F(ChipTime, ChipTextFromLabelElseContent) {
    struct Case {
        const char* props;
        const char* text;
    };
    // A label that is not text gives way to the content, but an empty label counts as given and
    // leaves the chip blank.
    const std::vector<Case> cases = {
        {R"({"label":7,"content":"x"})", "x"},
        {R"({"label":"","content":"x"})", ""},
        {R"({"label":"Hi ${$session.who}"})", "Hi Ada"},
        {R"({})", ""},
    };
    w.store->page_session().apply_session_ctx({{"who", core::JsonValue("Ada")}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.props);
        auto n = node(R"({"type":"chip"})");
        n.props = json(c.props).as_object();
        const auto chip = draw(n);
        ASSERT_EQ(chip.children.size(), 1u);
        const auto& pill = chip.children[0];
        EXPECT_EQ(all_text(pill), c.text);
        EXPECT_EQ(pill.style.radius.top_left, 999);
        EXPECT_EQ(pill.style.border_width.left, 1);
        EXPECT_EQ(pill.style.background, rgb(theme.surface_muted));
        EXPECT_EQ(pill.style.text.color, rgb(theme.text_muted));
    }
    EXPECT_EQ(all_text(draw(R"({"type":"chip"})")), "");
}

TEST_F(ChipTime, TimeTextSizeAndColour) {
    // The store's clock reads 2024-03-05T06:07:08.009Z.
    struct Case {
        const char* locale;
        const char* props;
        const char* text;
        float size;
        std::uint32_t colour;
    };
    // An empty value still hides the content. A number is refused while the same digits as text
    // are read as milliseconds, and text that is no date is shown trimmed. A format that is not an
    // object is ignored, so date and time both appear. Font sizes need a unit: "14" keeps the
    // default, "14px" applies. Display mode switches to the body size and main text colour, and an
    // unreadable colour keeps the default.
    const std::vector<Case> cases = {
        {"en", R"({"value":"2024-03-05T14:07:00Z"})", "Mar 5, 2024, 9:07 AM", 11, theme.text_muted},
        {"en", R"({"value":1700000000000})", "—", 11, theme.text_muted},
        {"en", R"({"value":"1700000000000"})", "Nov 14, 2023, 5:13 PM", 11, theme.text_muted},
        {"en", R"({"value":" soon "})", "soon", 11, theme.text_muted},
        {"en", R"({"value":"","content":"2024-03-05T14:07:00Z"})", "—", 11, theme.text_muted},
        {"en", R"({"content":"2024-03-05T14:07:00Z","format":{"timeStyle":"short"}})", "9:07 AM",
         11, theme.text_muted},
        {"en", R"({"value":"2024-03-05T05:07:08Z","timeMode":"relative"})", "1 hour ago", 11,
         theme.text_muted},
        {"zh", R"({"value":"2024-03-05T05:07:08Z","timeMode":"relative"})", "1 小时前", 11,
         theme.text_muted},
        {"ja", R"({"value":"2024-03-05T05:07:08Z","format":{"dateStyle":"medium"}})",
         "2024年3月5日", 11, theme.text_muted},
        {"ja", R"({"value":"2024-03-05T05:07:08Z","format":"dateStyle"})", "2024年3月5日 00:07", 11,
         theme.text_muted},
        {"en", R"({"style":{"fontSize":"14"}})", "—", 11, theme.text_muted},
        {"en", R"({"style":{"fontSize":"14px"}})", "—", 14, theme.text_muted},
        {"en", R"({"mode":"display","style":{"fontSize":"14"}})", "—", theme.body_size, theme.text},
        {"en", R"({"mode":"display","style":{"color":"#ff0000"}})", "—", theme.body_size, 0xff0000},
        {"en", R"({"style":{"color":"nope"}})", "—", 11, theme.text_muted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.props);
        w.store->page_session().set_locale(c.locale);
        auto n = node(R"({"type":"time"})");
        n.props = json(c.props).as_object();
        const auto t = draw(n);
        EXPECT_EQ(all_text(t), c.text);
        // An unset size is compared as 0, so it fails the check instead of reading an empty
        // optional.
        EXPECT_FLOAT_EQ(t.style.text.size.value_or(0), c.size);
        EXPECT_EQ(t.style.text.color, rgb(c.colour));
    }
    w.store->page_session().set_locale("en");
    EXPECT_EQ(all_text(draw(R"({"type":"time"})")), "—");
}

}  // namespace
