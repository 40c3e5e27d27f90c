/*
 * Keeps one current runner and array length per thread, which a scope saves and replaces when it
 * opens and puts back when it closes.
 */
#include "core/piece_runner.hpp"

namespace core {

namespace {
thread_local PieceRunner* open_runner = nullptr;
thread_local std::size_t open_long_array_bytes = kLongArrayBytes;
}  // namespace

PieceRunnerScope::PieceRunnerScope(PieceRunner& runner, std::size_t long_array_bytes) noexcept
    : outer_runner_(open_runner), outer_bytes_(open_long_array_bytes) {
    open_runner = &runner;
    open_long_array_bytes = long_array_bytes;
}

PieceRunnerScope::~PieceRunnerScope() {
    // Scopes have to close in reverse order of opening, or an outer pair would be overwritten.
    open_runner = outer_runner_;
    open_long_array_bytes = outer_bytes_;
}

PieceRunner* current_piece_runner() noexcept { return open_runner; }
std::size_t current_long_array_bytes() noexcept { return open_long_array_bytes; }

}  // namespace core
