/*
 * Serves scripted values and fault rules from two sources: a JSON file, read again when its time
 * or size changes, and settings made through calls. effective_locked merges the overlay over the
 * file, and the readers work on that copy. The _locked methods expect mutex_ to be held; the other
 * ScriptStore methods take it themselves and so must not call one another. Sequence positions and
 * fault counts are kept apart from the script, so an edit to the file does not reset them.
 */
#include "script.hpp"

#include <fstream>
#include <sstream>

namespace kel {

namespace fs = std::filesystem;

bool pattern_matches(std::string_view pattern, std::string_view text) {
    if (pattern.starts_with('*')) return text.ends_with(pattern.substr(1));
    if (pattern.ends_with('*')) return text.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == text;
}

void ScriptStore::reload_locked() {
    std::error_code ec;
    auto time = fs::last_write_time(file_, ec);
    if (ec) {
        // Clearing file_seen_ makes a file that returns be read even if its time and size are
        // unchanged.
        file_script_ = Json::object();
        file_seen_ = false;
        return;
    }
    auto size = fs::file_size(file_, ec);
    if (file_seen_ && time == file_time_ && size == file_size_) return;
    std::ifstream in(file_);
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = parse_json(buffer.str());
    // A half-written or broken script keeps the last good one rather than wiping the test's setup.
    if (parsed && parsed->is_object()) file_script_ = std::move(*parsed);
    // Recorded even when parsing failed, so a broken file is not parsed again until it changes.
    file_time_ = time;
    file_size_ = size;
    file_seen_ = true;
}

Json ScriptStore::effective_locked() {
    reload_locked();
    Json merged = file_script_;
    merged.merge_patch(overlay_);
    return merged;
}

Json ScriptStore::effective() {
    std::lock_guard lock(mutex_);
    return effective_locked();
}

namespace {

Json lookup(const Json& script, const std::vector<std::string>& keys) {
    std::string dotted;
    for (const auto& k : keys) dotted += (dotted.empty() ? "" : ".") + k;
    // A flat key "a.b" wins over b nested in a. A missing value comes back as null, just like an
    // explicit null.
    if (auto flat = script.find(dotted); flat != script.end()) return *flat;
    const Json* node = &script;
    for (const auto& k : keys) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(k);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return *node;
}

std::string key_of(const std::vector<std::string>& keys) {
    std::string out;
    // The separator keeps the single key "a.b" apart from the pair "a", "b".
    for (const auto& k : keys) out += k + '\x1f';
    return out;
}

bool rule_matches(const Json& match, const FaultProbe& probe) {
    if (!match.is_object()) return true;
    auto field = [&](const char* key, const std::string& actual) {
        auto it = match.find(key);
        return it == match.end() || !it->is_string() || pattern_matches(it->get_ref<const std::string&>(), actual);
    };
    return field("method", probe.method) && field("path", probe.path) && field("host", probe.host) &&
           field("rpcType", probe.rpc_type) && field("rpcPath", probe.rpc_path);
}

}  // namespace

Json ScriptStore::value(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    return lookup(effective_locked(), keys);
}

void ScriptStore::merge(const Json& patch) {
    std::lock_guard lock(mutex_);
    // A null in the patch removes that key from the overlay, which uncovers the file's value
    // again.
    overlay_.merge_patch(patch);
    // A new script starts its sequences from the beginning.
    sequence_pos_.clear();
}

void ScriptStore::set_faults(const Json& rules) {
    std::lock_guard lock(mutex_);
    control_faults_ = rules.is_array() ? rules : Json::array();
    fault_used_.clear();
}

void ScriptStore::reset() {
    std::lock_guard lock(mutex_);
    overlay_ = Json::object();
    control_faults_ = Json::array();
    sequence_pos_.clear();
    fault_used_.clear();
    file_seen_ = false;
}

std::optional<Json> ScriptStore::next_in_sequence(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    Json seq = lookup(effective_locked(), keys);
    if (!seq.is_array()) return std::nullopt;
    // A new key starts at 0. Two items are handed out once each, then the result is nullopt until
    // merge or reset clears the positions.
    size_t& pos = sequence_pos_[key_of(keys)];
    if (pos >= seq.size()) return std::nullopt;
    return seq[pos++];
}

std::optional<Json> ScriptStore::take_fault(const FaultProbe& probe) {
    std::lock_guard lock(mutex_);
    Json script = effective_locked();
    // Control-API rules come first so a test can shadow the script file's rules.
    Json rules = control_faults_;
    if (auto file_rules = script.find("faults"); file_rules != script.end() && file_rules->is_array())
        for (const auto& r : *file_rules) rules.push_back(r);
    for (size_t i = 0; i < rules.size(); ++i) {
        const Json& rule = rules[i];
        if (!rule.is_object() || !rule_matches(rule.value("match", Json::object()), probe)) continue;
        // Counts are kept by list and index: after two control rules, index 2 is the file's first
        // rule, f0. A rule with times 2 applies twice and is then passed over, so a later match
        // can apply.
        std::string id = (i < control_faults_.size() ? "c" : "f") +
                         std::to_string(i < control_faults_.size() ? i : i - control_faults_.size());
        if (auto times = rule.find("times"); times != rule.end() && times->is_number_integer()) {
            if (fault_used_[id] >= times->get<int64_t>()) continue;
        }
        ++fault_used_[id];
        return rule;
    }
    return std::nullopt;
}

}  // namespace kel
