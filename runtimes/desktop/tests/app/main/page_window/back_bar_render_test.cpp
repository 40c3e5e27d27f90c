// The back bar, the notice of a daemon page that cannot be drawn and the agent panel's reason for
// no answer, each in the page's language, drawn as ink where the text lies.

#include <gtest/gtest.h>

#include <QImage>

#include "app/main/page_window/page_chrome.hpp"
#include "support/window_ink.hpp"
#include "ui/surface/surface.hpp"
#include "ui/surface/testing.hpp"
#include "core/vop_theme.hpp"
#include "runtime/plain_messages.hpp"

namespace {

// Dark pixels inside the element's box.
int ink_in(const QImage& image, const ui::Rect& r) {
    // Bounds are cut to whole pixels, so a box from 10.6 to 20.9 covers columns 10 to 19. The
    // right and bottom edges are also held to the image. A pixel counts as dark when its grey
    // value is below 128 of 255.
    int dark = 0;
    for (int y = int(r.y); y < int(r.bottom()) && y < image.height(); ++y)
        for (int x = int(r.x); x < int(r.right()) && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    return dark;
}

std::string all_text(const ui::Element& el) { return test_support::element_text(el); }

TEST(BackBarLanguage, TheBackControlAndTheUndrawableNoticeFollowThePagesLanguage) {
    struct Row {
        const char* locale;
        const char* back;
        const char* notice;
    };
    // The plain zh row expects the same words as zh-CN, so a locale without a region must find the
    // Chinese texts too.
    const Row rows[] = {
        {"en", "\u2190 Back", "This page cannot be shown"},
        {"zh-CN", "\u2190 返回", "无法显示此页面"},
        {"zh", "\u2190 返回", "无法显示此页面"},
    };
    const VopTheme theme = VopTheme::from_axes_with_tone(std::nullopt, std::nullopt, std::nullopt, false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        // A new surface for each row, so nothing drawn in one language is left for the next.
        ui::Surface surface;
        surface.set_viewport({900, 400});
        surface.set_root(page_window::with_back_bar(
            page_window::undrawable_page_notice("my", "column", theme, row.locale), "My", theme,
            row.locale, [] {}));
        const QImage image = ui::render_offscreen(surface);
        const auto back = ui::find(surface.root(), "vop-back-btn");
        const auto notice = ui::find(surface.root(), "vop-undrawable-page");
        ASSERT_TRUE(back && notice);
        EXPECT_EQ(all_text(*back->element), row.back);
        // Only the beginning is compared, because the notice goes on to name the element it could
        // not draw, in curly quotes in every language.
        EXPECT_TRUE(all_text(*notice->element).starts_with(row.notice)) << all_text(*notice->element);
        EXPECT_NE(all_text(*notice->element).find("\u201ccolumn\u201d"), std::string::npos);
        // Finding the text in the element tree does not show that it was painted; the dark pixels
        // do. The longer notice must leave more of them than the short button.
        EXPECT_GT(ink_in(image, back->bounds), 20);
        EXPECT_GT(ink_in(image, notice->bounds), 200);
    }
}

TEST(BackBarLanguage, TheAgentPanelSaysInThePagesLanguageWhyNoAnswerCame) {
    using runtime::AgentSilence;
    struct Row {
        AgentSilence silence;
        const char* locale;
        const char* said;
    };
    // The first value is the wait in seconds, quoted in the sentence. The flag picks the reason:
    // false says that nobody answers on the channel, true that the daemon's chat stopped.
    const Row rows[] = {
        {{20, false}, "en", "No answer came within 20 s: nothing answers questions on #agent-helper."},
        {{20, true}, "en", "No answer came within 20 s: the daemon's channel chat stopped answering."},
        {{20, false}, "zh-CN", "20 秒内没有收到回答：#agent-helper 上没有谁回答问题。"},
        {{20, true}, "zh", "20 秒内没有收到回答：守护进程的频道聊天已停止响应。"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runtime::agent_silence_text(row.silence, "agent-helper", row.locale), row.said);
}

}  // namespace
