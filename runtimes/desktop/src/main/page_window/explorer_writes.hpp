#pragma once

// The files an explorer upload sends, read from the paths the open panel chose: each a regular
// file under the upload limits, uploaded under its own name.

#include <expected>
#include <string>
#include <vector>

#include "hox/hox_answers.hpp"

namespace page_window {

// Stops at the first refused path with its message; nothing is read once one fails.
std::expected<std::vector<runtime::UploadFile>, std::string> collect_picked_upload_files(
    const std::vector<std::string>& paths);

}  // namespace page_window
