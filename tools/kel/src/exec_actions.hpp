#pragma once

#include <optional>
#include <string>

#include "daemon_context.hpp"
#include "hox_rpc.hpp"

namespace kel {

// Runs the exec action at `path` (chat, AI, acquire-from, photo views, social share). `caller` names
// who asks (a login, a page session or the open loopback caller), for actions bounded per caller.
Reply run_exec_action(DaemonContext& daemon, const std::string& path, const Json& args, const std::string& caller);
// An exec action under a mesh peer's Host: only that peer's own chat channels, nothing of the
// daemon's own.
Reply run_peer_exec_action(DaemonContext& daemon, const std::string& vhost, const std::string& path,
                           const Json& args);

// Lists the daemon answers itself rather than from the tree: "/dev/instances" and photo views
// "/spaces/{id}/views/<view>". None when `path` is an ordinary one.
std::optional<Reply> virtual_list(DaemonContext& daemon, const std::string& path, const Json& options);

// Channel chat, AI and space actions, each in its own file.
// Chat channels live in `chat_dir`: the daemon's own, or a mesh peer's.
std::optional<Reply> run_chat_action(DaemonContext& daemon, const std::string& path, const Json& args,
                                     const std::filesystem::path& chat_dir);
Reply run_transcribe(DaemonContext& daemon, const Json& args, const std::string& caller);
Reply run_decide(DaemonContext& daemon, const Json& args);
Reply run_acquire_from(DaemonContext& daemon, const Json& args);
Reply run_query_view(DaemonContext& daemon, const Json& args);
// A plain list of a view names no page: it answers every item, up to as many as a folder
// listing holds, so a library of thousands is listed whole.
inline constexpr std::size_t kMaxPlainViewList = 20000;
Reply run_query_view(DaemonContext& daemon, const Json& args, std::size_t max_page);
Reply run_social_share(DaemonContext& daemon, const std::string& space, const Json& args);

// The notes page's delete action: `{"name", "extension"?}` removes one note file of the tree's
// Notes folder, and nothing outside it.
inline constexpr std::string_view kNotesFolder = "Notes";
inline constexpr std::string_view kDeleteNoteAction = "/Notes/.actions/delete-file";
Reply run_delete_note(const HoxTree& tree, const Json& args);

// 1–64 of [A-Za-z0-9._-], not "." or ".." and without "..".
bool is_space_id(std::string_view id);

// Reads a JSON fixture file; none when it is absent or unreadable.
std::optional<Json> read_json_file(const std::filesystem::path& file);

}  // namespace kel
