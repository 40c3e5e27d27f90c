#pragma once

// A page window's part that keeps what is typed into its page's fields as drafts (drafts.hpp):
// the visit whose drafts were last put back, the fields there that keep one, what each field
// held as this window last saw it, and the quiet line saying typed text was put back.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/main/page_window/drafts.hpp"

class VopRuntimeStore;
struct ActiveTextInputSpec;

namespace page_window {

class FieldDrafts {
public:
    // Before a frame: puts the page's kept drafts back into its fields on the first frame of each
    // visit, and lets go of the drafts the page itself overwrote. `page`: where the store's
    // drafts belong, none while they are kept nowhere.
    void reconcile(VopRuntimeStore& store, std::uint64_t store_id,
                   const std::optional<DraftPage>& page, std::vector<ActiveTextInputSpec>& specs);
    // Whether typing into the field keeps its text as a draft (text fields that are not secret).
    bool keeps(const std::string& field) const { return fields_.contains(field); }
    // The quiet line over the page saying its typed text was put back; none when nothing was.
    const std::optional<std::string>& notice() const { return notice_; }
    // A save the page's last visit left unfinished, found at this open: the window asks the
    // daemon whether it landed after all. Taken once.
    struct UnfinishedSave {
        DraftPage page;
        std::string name, path, version;
    };
    std::optional<UnfinishedSave> take_unfinished() { return std::exchange(unfinished_, std::nullopt); }
    // That save landed: the line saying it did not finish goes.
    void unfinished_landed() { notice_.reset(); }

private:
    // The store and page whose drafts were last put back, and the fields there a draft is kept
    // for.
    std::pair<std::uint64_t, std::string> visit_;
    std::unordered_set<std::string> fields_;
    // Whether each field seen on this visit keeps a draft, looked up in the page's tree once per
    // visit (the tree stays while the page does).
    std::unordered_map<std::string, bool> kept_;
    // Each field's text as this window last saw it.
    std::unordered_map<std::string, std::string> seen_;
    std::optional<std::string> notice_;
    std::optional<UnfinishedSave> unfinished_;
    // The notice says the page's draft file could not be read: it stays for the visit.
    bool unreadable_notice_ = false;
};

}  // namespace page_window
