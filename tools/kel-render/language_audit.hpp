#pragma once

// A page drawn in another language than English checked for English left in it. The English is
// the program's own catalogue: the app's English texts that its table for that language
// translates (or lacks) and the renderers' English texts. A drawn text or a control's name is at
// fault when it is one of those texts whole, or when it holds one of their words ("Confirm
// 删除?" holds "Confirm"). Names, places, numbers and file names come from data and are not
// the program's texts, so they pass: every text of the listings the page is drawn over counts as
// data, as do paths, addresses, file names, lone lower-case values ("card") and text in a face
// for code; a word a translation keeps in Latin letters ("HOX 终端") is a name in both languages.

#include <set>
#include <string>
#include <string_view>

#include "ui/element.hpp"
#include "core/json.hpp"
#include "runtime/app_bundle.hpp"

namespace kel_render {

class LanguageAudit {
public:
    LanguageAudit(const VopAppBundle& bundle, std::string_view locale,
                  const std::set<std::string, std::less<>>& data);

    // Reports each English text of the drawn tree on standard error ("kel-render: language:
    // ..."), once per element and text however many drawings show it; `after` names what was
    // clicked to open the drawing (empty for the page as it opens).
    void check(const ui::Element& root, std::string_view after = {});
    int faults() const { return faults_; }

private:
    std::set<std::string, std::less<>> english_;  // whole texts, bare
    std::set<std::string, std::less<>> words_;    // their words that no translation keeps
    std::set<std::string, std::less<>> data_;  // the listings' texts and the code shown
    std::set<std::string, std::less<>> reported_;
    int faults_ = 0;

    void visit(const ui::Element& e, ui::TextStyle text, std::string_view after);
    // `code`: drawn in a face for code, whose words are code's; checked whole only.
    void report(std::string_view what, const ui::Element& e, std::string_view text, bool code,
                std::string_view after);
};

// The texts of a JSON value: its strings, and those of its arrays and members, added to `out`.
void collect_data_texts(const core::JsonValue& value, std::set<std::string, std::less<>>& out);

}  // namespace kel_render
