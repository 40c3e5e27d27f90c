#pragma once

// Pieces the chat renderers share among their files: the context chrome of the context chat,
// message bodies and the mark of an own line that was not delivered.

#include <string>
#include <string_view>
#include <vector>

#include "ui/element.hpp"
#include "core/vop_theme.hpp"
#include "render/renderer/vop_host.hpp"
#include "runtime/page_view.hpp"

namespace renderer {

// The context chat's header slot: picker, mode trigger, close button and the open menu.
ui::Element render_context_bar(const std::string& channel,
                               const std::vector<std::string>& candidate_channels,
                               runtime::PageView store, const VopTheme& theme, const UiCx& cx);
// The first row of the context chat's composer: page chip or re-attach button, pick button.
ui::Element render_context_chip_row(runtime::PageView store, const VopTheme& theme, const UiCx& cx);

// Chinese texts: the locale begins with "zh".
bool chat_locale_zh(runtime::PageView store);
// A text of the chat surfaces in Chinese when `zh`, from the catalogues' own [chat] section, read
// alone: the block picker's "Cancel" is not the generic renderers' "Cancel".
std::string_view chat_surface_text(std::string_view english, bool zh);
// The 42-px header row of a surface: its two ends apart, a rule below.
ui::Element chat_header_row(const VopTheme& theme, float padding_x);

// A message body: markdown at 13.5 px, 680 px wide, 10 px between blocks, no serif; what it leaves
// out of a long text is said in Chinese when `zh`.
ui::Element chat_markdown_body(std::string_view text, const VopTheme& theme, bool zh);
// "Not sent" ("未发送" in Chinese) in the danger colour, where a line's sequence label goes.
ui::Element chat_not_sent_mark(bool zh, const VopTheme& theme);
// Why a line was not sent, under its body: "Reason: …" ("原因：…") in the danger colour.
ui::Element chat_not_sent_reason(const std::string& id, std::string_view why, bool zh,
                                 const VopTheme& theme);

}  // namespace renderer
