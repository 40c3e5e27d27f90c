/*
 * Supplies the store's real clocks and its random bytes; StoreEnv::system leaves the scroll
 * functions empty for the UI to install.
 */
#include "runtime/store_env.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runtime {

std::expected<void, std::string> os_random_bytes(std::span<std::uint8_t> out) {
    // getentropy serves at most 256 bytes per call.
    constexpr std::size_t kChunk = 256;
    for (std::size_t done = 0; done < out.size(); done += kChunk) {
        // The last chunk may be short: 600 bytes are filled as 256, 256 and 88. A failure midway
        // returns an error although earlier chunks are already written.
        std::size_t n = std::min(kChunk, out.size() - done);
        if (::getentropy(out.data() + done, n) != 0) {
            return std::unexpected(std::string("secure random source failed: ") +
                                   std::strerror(errno));
        }
    }
    return {};
}

StoreEnv StoreEnv::system() {
    StoreEnv env;
    env.now = [] { return std::chrono::steady_clock::now(); };
    env.wall_now = [] { return std::chrono::system_clock::now(); };
    env.random = os_random_bytes;
    return env;
}

}  // namespace runtime
