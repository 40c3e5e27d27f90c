// The Secret Service through libsecret. Its calls block on D-Bus, so the probe runs on a thread of
// its own with a deadline: a session bus whose Secret Service hangs must not hold up the start.
// libsecret (with GIO and the libraries under it) is loaded by the first probe or call rather than
// linked, so its loading is not paid before main on the way to the first frame.

#include <libsecret/secret.h>

#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "auth/secret_backend.hpp"
#include "vop_engine/core/system_library.hpp"

namespace auth {

namespace {

// The functions of libsecret (and of the GLib under it) this backend calls.
struct SecretLibrary {
    gchar* (*lookup_sync)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
    gboolean (*store_sync)(const SecretSchema*, const gchar*, const gchar*, const gchar*,
                           GCancellable*, GError**, ...) = nullptr;
    gboolean (*clear_sync)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
    void (*password_free)(gchar*) = nullptr;
    SecretService* (*service_get_sync)(SecretServiceFlags, GCancellable*, GError**) = nullptr;
    void (*object_unref)(gpointer) = nullptr;
    void (*error_free)(GError*) = nullptr;
};

constexpr const char* kNoSecretLibrary = "libsecret-1.so.0 could not be loaded";

// Loaded by the first call from any thread; null when missing, after one standard-error line.
const SecretLibrary* secret_library() {
    return core::load_system_library<SecretLibrary>(
        "libsecret-1.so.0", "sessions cannot be kept in the Secret Service",
        [](SecretLibrary& lib, auto resolve) {
            resolve(lib.lookup_sync, "secret_password_lookup_sync");
            resolve(lib.store_sync, "secret_password_store_sync");
            resolve(lib.clear_sync, "secret_password_clear_sync");
            resolve(lib.password_free, "secret_password_free");
            resolve(lib.service_get_sync, "secret_service_get_sync");
            resolve(lib.object_unref, "g_object_unref");
            resolve(lib.error_free, "g_error_free");
        });
}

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

std::string take_error(const SecretLibrary& lib, GError* error) {
    std::string text = error && error->message ? error->message : "unknown Secret Service error";
    if (error) lib.error_free(error);
    return text;
}

}  // namespace

LibsecretBackend::LibsecretBackend(std::string service) : service_(std::move(service)) {}

std::optional<std::string> LibsecretBackend::load(const std::string& account) {
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr || !is_safe_keychain_account(account)) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = lib->lookup_sync(session_schema(), nullptr, &error, "service", service_.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error) {
        std::fprintf(stderr, "kel-desktop: could not read a kept session from the Secret Service: %s\n",
                     take_error(*lib, error).c_str());
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    std::string value(secret);
    lib->password_free(secret);
    if (value.empty()) return std::nullopt;
    return value;
}

std::expected<void, std::string> LibsecretBackend::store(const std::string& account, const std::string& secret) {
    if (!is_safe_keychain_account(account)) return std::unexpected("unsafe keychain account");
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr) return std::unexpected(kNoSecretLibrary);
    GError* error = nullptr;
    lib->store_sync(session_schema(), SECRET_COLLECTION_DEFAULT, kKeychainLabel, secret.c_str(), nullptr,
                               &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
    if (error) return std::unexpected(take_error(*lib, error));
    return {};
}

void LibsecretBackend::remove(const std::string& account) {
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr || !is_safe_keychain_account(account)) return;
    GError* error = nullptr;
    lib->clear_sync(session_schema(), nullptr, &error, "service", service_.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) {
        std::fprintf(stderr, "kel-desktop: could not remove a kept session from the Secret Service: %s\n",
                     take_error(*lib, error).c_str());
    }
}

std::expected<void, std::string> LibsecretBackend::probe(std::chrono::milliseconds deadline) {
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr) return std::unexpected(kNoSecretLibrary);
    auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = answer->get_future();
    std::thread([answer, lib] {
        GError* error = nullptr;
        SecretService* service = lib->service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service) {
            answer->set_value(std::unexpected(take_error(*lib, error)));
            return;
        }
        lib->object_unref(service);
        answer->set_value({});
    }).detach();
    if (result.wait_for(deadline) != std::future_status::ready)
        return std::unexpected("the Secret Service did not answer in time");
    return result.get();
}

}  // namespace auth
