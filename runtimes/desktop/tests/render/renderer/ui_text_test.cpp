// The renderers' own texts: a table text and a line with numbered places, in both languages, from
// the generic renderers' table and from a table registered as an app module registers its own.

#include <gtest/gtest.h>

#include <array>

#include "render/renderer/ui_text.hpp"

namespace {

using renderer::ui_format;

constexpr auto kAppTexts = std::to_array<renderer::UiTextPair>({
    {"{0} pictures on {1}", "{1} 的 {0} 张图片"},
});

TEST(UiFormat, PlacesAreFilledByNumberInTheTranslationsOrder) {
    renderer::register_ui_texts(kAppTexts);
    struct Case {
        std::string_view english, locale;
        std::initializer_list<std::string_view> args;
        std::string_view expected;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"{0} pictures on {1}", "en", {"3", "05-01"}, "3 pictures on 05-01"},
             // The Chinese line puts the date first.
             {"{0} pictures on {1}", "zh-CN", {"3", "05-01"}, "05-01 的 3 张图片"},
             {"{0} more rows", "zh", {"4"}, "4 行"},
             // A text the table lacks keeps its English form, filled the same way.
             {"{0} of {1} left", "zh", {"2", "9"}, "2 of 9 left"},
             // A place past the arguments, a brace that is no place and an argument holding a
             // place's spelling are written as they stand.
             {"{0} pictures on {1}", "en", {"3"}, "3 pictures on {1}"},
             {"{x} {0}", "en", {"{1}", "b"}, "{x} {1}"},
             {"{0", "en", {"a"}, "{0"},
         }) {
        EXPECT_EQ(ui_format(c.english, c.locale, c.args), c.expected) << c.english;
    }
}

}  // namespace
