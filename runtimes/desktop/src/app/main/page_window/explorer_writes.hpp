#pragma once

// The files an explorer upload sends, read from the paths the open panel chose: each a regular
// file under the upload limits, uploaded under its own name.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/hox/hox_answers.hpp"
#include "app/main/page_window/page_object.hpp"
#include "app/main/page_window/store_reach.hpp"
#include "runtime/peer_target.hpp"

namespace runtime {
struct PlainMessage;
}

namespace page_window {

// Stops at the first refused path with its message; nothing is read once one fails.
std::expected<std::vector<runtime::UploadFile>, std::string> collect_picked_upload_files(
    const std::vector<std::string>& paths);

class PageFetches;
class WindowTimers;

// What the explorer writes reach of their window, handed at their construction.
struct ExplorerWritesReach {
    // The background work's context, the daemon written to, and the open panel's parent.
    PageObject& page;
    StoreReach stores;
    // A peer's app shown in the window writes nothing.
    std::function<const std::optional<PeerTarget>&()> peer;
    PageFetches& fetches;
    WindowTimers& timers;
    std::function<void()> redraw;
};

// A page window's part for an explorer's writes: the new-folder row, new folders, and uploads
// of picked files or a folder, each told in a toast and refetching the written directory.
class ExplorerWrites {
public:
    explicit ExplorerWrites(ExplorerWritesReach reach) : reach_(std::move(reach)) {}
    ExplorerWrites(const ExplorerWrites&) = delete;
    ExplorerWrites& operator=(const ExplorerWrites&) = delete;

    void open_mkdir(std::string node_id);
    void cancel_mkdir(std::string node_id);
    void submit_mkdir(std::string node_id, std::string dir);
    // The open panel, then the upload of what was picked.
    void upload_picked(std::string node_id, std::string dir, bool files);

private:
    // Toast first, then the written directory's caches and their refetch, the expiry, the redraw.
    void finish_write(std::string message, std::string intent,
                      std::optional<std::string> written_dir, std::string detail = {});
    // A failed write, told in words with its technical text as the detail.
    void fail_write(const runtime::PlainMessage& message);

    ExplorerWritesReach reach_;
};

}  // namespace page_window
