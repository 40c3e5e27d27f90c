#include "app/main/page_window/field_drafts.hpp"

#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

namespace page_window {

namespace {

// A field whose text is kept as a draft: the page's own, not an explorer row's, and not secret.
bool keeps_draft(const VopRuntimeStore& store, const ActiveTextInputSpec& spec) {
    if (spec.id.starts_with("__")) return false;
    const VopJsonNode* node = store.find_node_by_id(spec.id);
    if (!node) return false;
    for (std::string_view key : {"type", "inputType", "kind"})
        if (auto kind = runtime::PropReader(*node, store).raw_text(key)) return *kind != "password";
    return true;
}

}  // namespace

void FieldDrafts::reconcile(VopRuntimeStore& store, std::uint64_t store_id,
                            const std::optional<DraftPage>& page,
                            std::vector<ActiveTextInputSpec>& specs) {
    if (!page) {
        fields_.clear();
        return;
    }
    DraftBook& book = drafts();
    const std::pair<std::uint64_t, std::string> visit{store_id, page->page};
    const bool opened = visit != visit_;
    if (opened) kept_.clear();
    fields_.clear();
    for (const ActiveTextInputSpec& spec : specs) {
        auto [kept, added] = kept_.try_emplace(spec.id, false);
        if (added) kept->second = keeps_draft(store, spec);
        if (kept->second) fields_.insert(spec.id);
    }

    if (opened) {
        // The page left: what was typed there goes to disk now, not a moment later.
        if (!visit_.second.empty()) book.flush();
        // A page opened (again): what was typed into it and never saved goes back in.
        visit_ = visit;
        notice_.reset();
        unreadable_notice_ = false;
        const PageDraft& kept = book.page(*page);
        bool restored = false;
        for (ActiveTextInputSpec& spec : specs) {
            auto it = kept.fields.find(spec.id);
            if (it == kept.fields.end() || !fields_.contains(spec.id)) continue;
            if (spec.value == it->second) continue;
            spec.value = it->second;
            store.node_states().apply_state_write(spec.id, "value", spec.value);
            restored = true;
        }
        if (restored || !kept.unfinished_save.empty())
            notice_ = draft_restored_text(store.page_session().locale(), kept.unfinished_save);
        if (!kept.unfinished_path.empty())
            unfinished_ = UnfinishedSave{*page, kept.unfinished_save, kept.unfinished_path,
                                         kept.unfinished_version};
        if (!kept.unfinished_save.empty()) book.set_unfinished_save(*page, {});
        if (const UnreadableDraft* unreadable = book.unreadable(*page)) {
            notice_ = draft_unreadable_text(store.page_session().locale(), *unreadable);
            unreadable_notice_ = true;
        }
        seen_.clear();
        for (const ActiveTextInputSpec& spec : specs) seen_[spec.id] = spec.value;
        return;
    }
    // Steps of the page (a clear, a loaded note) put other text in a field: that draft is taken.
    // Only a change this window saw counts, so another window of the page, holding other text,
    // never takes what was typed here.
    for (const ActiveTextInputSpec& spec : specs) {
        if (!fields_.contains(spec.id)) continue;
        // A field first shown now holds what the page gave it, not a change.
        auto [seen, added] = seen_.try_emplace(spec.id, spec.value);
        if (added || seen->second == spec.value) continue;
        seen->second = spec.value;
        book.page_wrote(*page, spec.id, spec.value);
    }
    if (notice_ && !unreadable_notice_ && book.page(*page).fields.empty()) notice_.reset();
}

}  // namespace page_window
