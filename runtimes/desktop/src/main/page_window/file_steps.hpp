#pragma once

// Steps that read or write one file of the file service: "read-file" hands a file's text to its
// `applyResult` steps as `$result`, "write-file" writes a text there. Pages name the file by
// `folder` and `name` (an `extension` is added unless the name has it), or by `path`.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vop_engine/core/json.hpp"
#include "vop_engine/core/vop_event.hpp"

class VopRuntimeStore;

namespace page_window {

struct FileStep {
    enum class Kind { Read, Write };
    Kind kind = Kind::Read;
    std::string path;
    std::string content;
    std::vector<VopEventStep> result_steps;
    std::vector<VopEventStep> after_success;
};

// The file steps among the steps, in order, whose `when` holds, with their arguments resolved
// against the store as an exec step's are; a step whose file cannot be named safely gives the
// message a person sees instead.
std::vector<std::expected<FileStep, std::string>> plan_file_steps(
    const VopRuntimeStore& store, const std::vector<VopEventStep>& steps,
    const core::JsonObject& args);

// `$result` of a read: the path, the file's name with and without its extension, its text.
core::JsonObject file_result(const std::string& path, std::string content);

// The last segment of a path, for toasts.
std::string file_name_of(std::string_view path);

}  // namespace page_window
