// The Secret Service through libsecret. Its calls block on D-Bus, so the probe runs on a thread of
// its own with a deadline: a session bus whose Secret Service hangs must not hold up the start.

#include <libsecret/secret.h>

#include <cstdio>
#include <future>
#include <thread>

#include "auth/secret_backend.hpp"

namespace auth {

namespace {

const SecretSchema* session_schema() {
    // DONT_MATCH_NAME: items stored under another schema name with the same attributes (as the
    // command-line tool stores them) are found too.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "dev.kel.desktop.Session";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown Secret Service error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

LibsecretBackend::LibsecretBackend(std::string service) : service_(std::move(service)) {}

std::optional<std::string> LibsecretBackend::load(const std::string& account) {
    if (!is_safe_keychain_account(account)) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(session_schema(), nullptr, &error, "service", service_.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error) {
        std::fprintf(stderr, "kel-desktop: could not read a kept session from the Secret Service: %s\n",
                     take_error(error).c_str());
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    if (value.empty()) return std::nullopt;
    return value;
}

std::expected<void, std::string> LibsecretBackend::store(const std::string& account, const std::string& secret) {
    if (!is_safe_keychain_account(account)) return std::unexpected("unsafe keychain account");
    GError* error = nullptr;
    secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT, kKeychainLabel, secret.c_str(), nullptr,
                               &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    return {};
}

void LibsecretBackend::remove(const std::string& account) {
    if (!is_safe_keychain_account(account)) return;
    GError* error = nullptr;
    secret_password_clear_sync(session_schema(), nullptr, &error, "service", service_.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) {
        std::fprintf(stderr, "kel-desktop: could not remove a kept session from the Secret Service: %s\n",
                     take_error(error).c_str());
    }
}

std::expected<void, std::string> LibsecretBackend::probe(std::chrono::milliseconds deadline) {
    auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = answer->get_future();
    std::thread([answer] {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service) {
            answer->set_value(std::unexpected(take_error(error)));
            return;
        }
        g_object_unref(service);
        answer->set_value({});
    }).detach();
    if (result.wait_for(deadline) != std::future_status::ready)
        return std::unexpected("the Secret Service did not answer in time");
    return result.get();
}

}  // namespace auth
