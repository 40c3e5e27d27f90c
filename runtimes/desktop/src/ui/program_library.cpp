/*
 * Finds a function in a library file by joining the configured folder to the file name and letting
 * QLibrary load it. The folder is process-wide state behind a mutex, read afresh at each lookup,
 * so a later change affects only later lookups.
 */
#include "ui/program_library.hpp"

#include <QLibrary>
#include <QString>
#include <mutex>
#include <optional>

#include "runtime/locations.hpp"

namespace ui {

namespace {

struct LibraryDir {
    std::mutex mutex;
    std::optional<std::filesystem::path> dir;
};

LibraryDir& library_dir() {
    static LibraryDir state;
    return state;
}

// Returns a copy, made while the lock is held, so callers use the path unlocked.
std::filesystem::path program_library_dir() {
    auto& state = library_dir();
    std::lock_guard lock(state.mutex);
    if (state.dir) return *state.dir;
    return runtime::locations().libraries;
}

}  // namespace

void set_program_library_dir(std::filesystem::path dir) {
    auto& state = library_dir();
    std::lock_guard lock(state.mutex);
    state.dir = std::move(dir);
}

std::expected<void*, std::string> program_library_entry(std::string_view file_name,
                                                        const char* entry) {
    const std::filesystem::path path = program_library_dir() / file_name;
    // Never a bare name: the dynamic linker's search path is not ours to trust.
    if (!path.is_absolute()) return std::unexpected("no path for " + std::string(file_name));
    // Never unloaded: what the library made lives until exit.
    auto* library = new QLibrary(QString::fromStdString(path.string()));
    // Resolving loads the library if needed, so null means either a failed load or a missing
    // symbol.
    if (void* found = reinterpret_cast<void*>(library->resolve(entry))) return found;
    // Taken before the delete, since the message is read from the object.
    std::string reason = library->errorString().toStdString();
    delete library;
    return std::unexpected(std::move(reason));
}

}  // namespace ui
