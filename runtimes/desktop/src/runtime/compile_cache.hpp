#pragma once

// Compiled records kept between runs, so that a start whose app has not changed starts no
// JavaScript runtime. An entry is found by a digest of everything the compile reads: the driver
// script and its arguments, the runtime that runs it, the compiler's files, every file and link of
// the folders the compile may read, and the environment that changes its output (the locale, the
// runtime's own options). Nothing else names an entry, so a stale one is never found; an entry that
// does not read back whole is ignored and written again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/js_runtime.hpp"

namespace runtime {

// Where entries are kept; none (the default) keeps nothing. Set once at start-up.
void set_compile_cache_dir(std::optional<std::filesystem::path> dir);
std::optional<std::filesystem::path> compile_cache_dir();

// What one compile reads.
struct CompileInputs {
    std::string_view script;
    const std::vector<std::string>* args = nullptr;
    const VopJsRuntime* js = nullptr;
    // Folders read whole (the compiler's, the app's package): every entry below each, sorted.
    std::vector<std::filesystem::path> trees;
    // Single files it reads.
    std::vector<std::filesystem::path> files;
};

// The digest naming the compile's entry, as 64 hex digits; none when an input cannot be read or
// the folders are too large to key cheaply (the compile then simply runs).
std::optional<std::string> compile_cache_key(const CompileInputs& inputs);

// What a compile reads, named by content alone: its script, the arguments that are not paths, and
// the folders it reads as their entries' names and contents, wherever they are. The records the
// program ships are found by it, so a record made where the program was built serves wherever it
// is installed, under whichever runtime the machine has.
struct PortableCompileInputs {
    std::string_view script;
    std::vector<std::string> settings;
    std::vector<std::filesystem::path> trees;
};

// The digest naming a shipped record, as 64 hex digits; none when a folder cannot be read, holds a
// link or is too large to key.
std::optional<std::string> portable_compile_key(const PortableCompileInputs& inputs);

// The record kept under `key` in `dir`, if it reads back whole.
std::optional<std::string> read_cached_compile(const std::filesystem::path& dir, std::string_view key);

// Keeps `record` under `key`: written beside its place and renamed into it, so a reader sees the
// old entry or the new one, never part of one. A failure only costs the next start a compile. The
// 64 entries written last are kept; older ones are removed.
void store_cached_compile(const std::filesystem::path& dir, std::string_view key,
                          std::string_view record);

}  // namespace runtime
