#pragma once

// The file-service calls of a page window: stat, list, read, exec actions, exec-sourced lists,
// content enrichment and acquire-from entries. Every call blocks on loopback HTTP; callers run
// them on background tasks. Reading calls turn every failure into no result; stats and lists say
// why they failed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/hox/hox_answers.hpp"
#include "runtime/load_failure.hpp"
#include "runtime/rpc_scope.hpp"

namespace runtime {

std::expected<HoxStatInfo, LoadFailure> fetch_hox_stat(std::uint16_t port, const RpcScope& scope,
                                                       std::string_view path);
std::expected<std::vector<HoxEntry>, LoadFailure> fetch_hox_list_with_options(
    std::uint16_t port, const RpcScope& scope, std::string_view path,
    const std::optional<core::JsonObject>& options);
std::optional<core::JsonValue> fetch_hox_read_value(std::uint16_t port, const RpcScope& scope,
                                                    std::string_view path);

std::expected<core::JsonValue, std::string> fetch_hox_exec_action(std::uint16_t port, const RpcScope& scope,
                                                                  std::string_view path,
                                                                  core::JsonValue args);
std::expected<ExecListResult, LoadFailure> fetch_hox_exec_source_with_header(std::uint16_t port, const RpcScope& scope,
                                                                std::string_view list_path,
                                                                const HoxExecSource& source);

// Fills the `content` of the first 96 entries that have none (or an empty one) with the JSON
// object stored in each entry's file, reading at most 8 files at a time.
void enrich_entries_with_content(std::uint16_t port, const RpcScope& scope, std::vector<HoxEntry>& entries);

std::optional<AcquireFromEntry> fetch_acquire_from_entry(std::uint16_t port, const RpcScope& scope,
                                                         std::string_view action_path,
                                                         std::string_view param_name,
                                                         std::string_view value, std::string_view locale);

}  // namespace runtime
