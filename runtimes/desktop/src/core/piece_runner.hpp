#pragma once

// A reader may hand the pieces of a long job to a runner that the caller supplies, which may run
// them at once on threads of its own. The core itself starts no threads: the runner comes from the
// module that owns them, opened on the reading thread for the length of a read.

#include <cstddef>
#include <functional>

namespace core {

class PieceRunner {
public:
    virtual ~PieceRunner() = default;
    // How many pieces may run at once; 1 runs them one after another on the calling thread.
    virtual std::size_t width() const = 0;
    // Calls piece(i) once for each i below count, on any of its threads, the calling one
    // included, and returns when every call has returned. A piece must not throw.
    virtual void run(std::size_t count, const std::function<void(std::size_t)>& piece) = 0;
};

// Array texts at least this long are worth placing before they are read (see
// JsonReader::take_long_array); shorter ones are read the ordinary way.
inline constexpr std::size_t kLongArrayBytes = std::size_t{256} << 10;

// While open on a thread, the page-tree readers on that thread may read long lists of nodes
// through `runner`. Scopes nest; the innermost holds. Threads the runner runs pieces on have no
// scope of their own, so a piece never splits again.
class PieceRunnerScope {
public:
    explicit PieceRunnerScope(PieceRunner& runner, std::size_t long_array_bytes = kLongArrayBytes) noexcept;
    ~PieceRunnerScope();
    PieceRunnerScope(const PieceRunnerScope&) = delete;
    PieceRunnerScope& operator=(const PieceRunnerScope&) = delete;

private:
    PieceRunner* outer_runner_;
    std::size_t outer_bytes_;
};

// The runner open on this thread, if any, and the array length from which it is used.
PieceRunner* current_piece_runner() noexcept;
std::size_t current_long_array_bytes() noexcept;

}  // namespace core
