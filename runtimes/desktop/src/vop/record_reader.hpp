#pragma once

// Strict reading of a JSON object into a record: known keys by index, each at most once, unknown
// keys skipped, required keys checked in index order once the object ends.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"

namespace vop {

template <std::size_t N, class ReadField>
void read_strict_record(core::JsonReader& r, std::string_view expected,
                        const std::array<std::string_view, N>& keys, std::uint32_t required_mask,
                        ReadField&& read_field) {
    static_assert(N <= 32);
    std::uint32_t seen = 0;
    r.take_object(
        expected,
        [&](std::string_view key) {
            std::size_t field = 0;
            while (field < N && keys[field] != key) ++field;
            if (field == N) {
                r.skip_value();
                return;
            }
            if (seen & (1u << field)) r.fail_duplicate_field(key);
            seen |= 1u << field;
            read_field(static_cast<int>(field));
        },
        [&] {
            for (std::size_t i = 0; i < N; ++i) {
                if ((required_mask & (1u << i)) && !(seen & (1u << i)))
                    r.fail_missing_field(keys[i]);
            }
        });
}

// `null` stands for none.
inline std::optional<std::string> read_optional_string(core::JsonReader& r) {
    if (r.take_null()) return std::nullopt;
    return r.take_string("a string");
}

}  // namespace vop
