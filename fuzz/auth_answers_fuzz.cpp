// libFuzzer target: the readers of token and session answers (the daemon's or a peer's) and of the
// stored credential record. A record that decodes writes back to text that decodes the same.

#include <string>

#include "net/auth/credentials.hpp"
#include "net/auth/session.hpp"
#include "fuzz_support.hpp"
#include "core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (auto record = auth::decode_credential_record(text)) {
        auto again = auth::decode_credential_record(auth::encode_credential_record(*record));
        fuzz::check(again.has_value() && *again == *record);
    }
    if (auto bytes = auth::hex_decode(text))
        fuzz::check(auth::hex_decode(auth::hex_encode(*bytes)) == bytes);

    auto value = core::JsonValue::parse(text);
    if (!value) return 0;
    (void)auth::credentials_from_token_response(*value, "client", 1'700'000'000);
    auto ctx = auth::session_ctx_from_api_response(*value);
    fuzz::check(ctx.is_object());
    return 0;
}
