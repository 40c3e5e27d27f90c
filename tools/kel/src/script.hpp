#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "encoding.hpp"

namespace kel {

// What a fault rule is matched against.
struct FaultProbe {
    std::string method;
    std::string path;
    std::string host;  // Host header without the port
    std::string rpc_type;
    std::string rpc_path;
};

// The test script: the file (re-read when it changes) with the control API's merges over it, the
// fault rules, and the positions in `…sequence` arrays. State lives in memory only.
class ScriptStore {
public:
    explicit ScriptStore(std::filesystem::path file) : file_(std::move(file)) {}

    Json effective();
    // A value by dotted key: a flat "a.b.c" member wins over nested objects a → b → c.
    Json value(const std::vector<std::string>& keys);

    void merge(const Json& patch);
    void set_faults(const Json& rules);
    void reset();

    // The next element of the array at `keys`, consumed; none when the array is absent or used up.
    std::optional<Json> next_in_sequence(const std::vector<std::string>& keys);

    // The first matching fault rule with `times` left, consumed once.
    std::optional<Json> take_fault(const FaultProbe& probe);

private:
    void reload_locked();
    Json effective_locked();

    std::filesystem::path file_;
    std::mutex mutex_;
    Json file_script_ = Json::object();
    std::filesystem::file_time_type file_time_{};
    uintmax_t file_size_ = 0;
    bool file_seen_ = false;
    Json overlay_ = Json::object();
    Json control_faults_ = Json::array();
    std::map<std::string, size_t> sequence_pos_;
    std::map<std::string, int64_t> fault_used_;
};

// "abc" matches exactly; "ab*" matches every text starting with "ab"; "*.localhost" any subdomain.
bool pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace kel
