/*
 * Turns an exec's declared arguments into concrete JSON just before the call. resolve_exec_args
 * copies the caller's scope, adds the page's inputs, its URL parameters and freshly generated
 * values, then lets ExecArgResolver walk the argument tree and replace references in its strings.
 * A failing random source stops the whole resolution, so no call gets arguments with weak or
 * missing ids.
 */
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/expr.hpp"
#include "runtime/store.hpp"
#include "runtime/text_case.hpp"
#include "runtime/unicode_text.hpp"

namespace {

constexpr std::string_view kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string base36(std::uint64_t n) {
    // The loop yields no digit for zero, so zero is answered here; 36 gives "10".
    if (n == 0) return "0";
    std::string out;
    while (n > 0) {
        out.insert(out.begin(), kBase36[n % 36]);
        n /= 36;
    }
    return out;
}

std::string format_uuid(const std::array<std::uint8_t, 16>& b) {
    // 32 hex digits, 4 hyphens and the closing null make 37.
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

std::string format_time_iso(std::int64_t millis) {
    // Rounds down for times before 1970 so that the milliseconds stay between 0 and 999: -1 gives
    // second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    std::int64_t secs = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    auto ms = static_cast<int>(millis - secs * 1000);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return out;
}

// Holds references to the store, state and scope, so it must not outlive them; resolve_exec_args
// uses it as a temporary within one expression.
class ExecArgResolver {
public:
    ExecArgResolver(const VopRuntimeStore& store, const core::JsonObject& state,
                    const core::JsonObject& scope)
        : store_(store), state_(state), scope_(scope) {}

    core::JsonValue resolve(const core::JsonValue& value) const {
        if (const auto* object = value.if_object()) {
            core::JsonObject out;
            // Only values are resolved; member names pass through as written.
            for (const auto& [key, member] : *object) out.insert_or_assign(key, resolve(member));
            return out;
        }
        if (const auto* array = value.if_array()) {
            core::JsonArray out;
            for (const auto& element : *array) out.push_back(resolve(element));
            return out;
        }
        const auto* text = value.if_string();
        if (!text) return value;
        // Trimming serves the prefix tests alone. Text that matches none of them goes to the store
        // with its whitespace intact.
        std::string_view s = runtime::trim_unicode_whitespace(*text);
        // A string that is wholly one reference yields the value found, with its type, so a number
        // stays a number.
        if (s.size() >= 7 && s.starts_with("$input."))
            return from_member(core::scope_key::kInputs, s.substr(7));
        if (s.size() >= 8 && s.starts_with("$params."))
            return from_member(core::scope_key::kParams, s.substr(8));
        if (s.size() >= 11 && s.starts_with("$urlParams.")) {
            return from_member(core::scope_key::kParams, s.substr(11));
        }
        if (s.starts_with("$args.")) {
            // Looks from the top of the scope. A miss falls through to the store's text
            // resolution, unlike the other prefixes, which give an empty string.
            if (const auto* found = core::lookup_dotted(scope_, s.substr(6))) return *found;
        }
        return store_.resolve_str_with_args(*text, state_, scope_);
    }

private:
    core::JsonValue from_member(std::string_view member, std::string_view path) const {
        const auto* holder = scope_.find(member);
        if (holder && holder->if_object()) {
            if (const auto* found = core::lookup_dotted(holder->as_object(), path)) return *found;
        }
        return core::JsonValue("");
    }

    const VopRuntimeStore& store_;
    const core::JsonObject& state_;
    const core::JsonObject& scope_;
};

}  // namespace

namespace runtime {

std::expected<core::JsonObject, std::string> generated_values(WallTime now,
                                                              const RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    if (!random) return std::unexpected(std::string("secure random source failed: none installed"));
    if (auto filled = random(bytes); !filled) return std::unexpected(filled.error());
    auto millis_signed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // A clock set before 1970 counts as zero, since the id needs an unsigned number.
    std::uint64_t millis = millis_signed < 0 ? 0 : static_cast<std::uint64_t>(millis_signed);

    std::uint64_t random48 = 0;
    // Reads the first six bytes with byte 0 lowest: 1, 2, 0, 0, 0, 0 give 513, which is "e9" in
    // base 36 and "0000e9" once padded.
    for (int i = 5; i >= 0; --i) random48 = (random48 << 8) | bytes[static_cast<std::size_t>(i)];
    std::string random_part = base36(random48);
    if (random_part.size() < 6) random_part.insert(0, 6 - random_part.size(), '0');
    // 48 bits can take ten base-36 digits; the leading six are kept.
    random_part.resize(6);

    // Sets the version 4 and variant bits of a random UUID: 0xA7 in byte 6 becomes 0x47, and 0xFF
    // in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    core::JsonObject out;
    out.insert_or_assign("id", base36(millis) + "-" + random_part);
    out.insert_or_assign("uuid", format_uuid(bytes));
    out.insert_or_assign("timeiso", format_time_iso(static_cast<std::int64_t>(millis)));
    out.insert_or_assign("timestamp", millis);
    return out;
}

}  // namespace runtime

std::expected<core::JsonValue, std::string> VopRuntimeStore::resolve_exec_args(
    const std::optional<core::JsonValue>& args, const core::JsonObject& caller_scope) const {
    // Returns before any random bytes are drawn, so an exec without arguments cannot fail here.
    if (!args) return core::JsonValue(core::JsonObject{});
    core::JsonObject scope = caller_scope;
    scope.insert_or_assign(std::string(core::scope_key::kInputs), collect_input_values_map());
    // With no URL parameters on the page, those in the caller's scope stay in force.
    if (!page_session_.url_params().empty())
        scope.insert_or_assign(std::string(core::scope_key::kParams), page_session_.url_params());
    // Values the caller already generated are kept, so its references to them still give the same
    // id and time.
    if (!caller_scope.contains(core::scope_key::kGenerate)) {
        auto generated = runtime::generated_values(env_.wall_now(), env_.random);
        if (!generated) return std::unexpected(generated.error());
        scope.insert_or_assign(std::string(core::scope_key::kGenerate), std::move(*generated));
    }
    const core::JsonObject state = page_root_state();
    return ExecArgResolver(*this, state, scope).resolve(*args);
}
