// The Secret Service through libsecret. Its calls block on D-Bus, so the probe runs on a thread of
// its own with a deadline: a session bus whose Secret Service hangs must not hold up the start.
// libsecret (with GIO and the libraries under it) is loaded by the first probe or call rather than
// linked, so its loading is not paid before main on the way to the first frame.
//
// Nothing here asks the service to unlock or create a keyring: either shows a password prompt,
// and a start that waits on a prompt shows no account until someone answers it. Only the default
// collection, when it exists and is open, is written; items of locked collections are not read.

#include <libsecret/secret.h>

#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "net/auth/secret_backend.hpp"
#include "core/system_library.hpp"

namespace auth {

namespace {

// The functions of libsecret (and of the GLib under it) this backend calls.
struct SecretLibrary {
    SecretService* (*service_get_sync)(SecretServiceFlags, GCancellable*, GError**) = nullptr;
    SecretCollection* (*collection_for_alias_sync)(SecretService*, const gchar*, SecretCollectionFlags,
                                                   GCancellable*, GError**) = nullptr;
    gboolean (*collection_get_locked)(SecretCollection*) = nullptr;
    GList* (*search_sync)(SecretService*, const SecretSchema*, GHashTable*, SecretSearchFlags,
                          GCancellable*, GError**) = nullptr;
    SecretItem* (*item_create_sync)(SecretCollection*, const SecretSchema*, GHashTable*, const gchar*,
                                    SecretValue*, SecretItemCreateFlags, GCancellable*, GError**) = nullptr;
    SecretValue* (*item_get_secret)(SecretItem*) = nullptr;
    gboolean (*clear_sync)(SecretService*, const SecretSchema*, GHashTable*, GCancellable*, GError**) = nullptr;
    GHashTable* (*attributes_build)(const SecretSchema*, ...) = nullptr;
    SecretValue* (*value_new)(const gchar*, gssize, const gchar*) = nullptr;
    const gchar* (*value_get_text)(SecretValue*) = nullptr;
    void (*value_unref)(gpointer) = nullptr;
    void (*hash_table_unref)(GHashTable*) = nullptr;
    void (*list_free_full)(GList*, GDestroyNotify) = nullptr;
    void (*object_unref)(gpointer) = nullptr;
    void (*error_free)(GError*) = nullptr;
};

constexpr const char* kNoSecretLibrary = "libsecret-1.so.0 could not be loaded";

// Loaded by the first call from any thread; null when missing, after one standard-error line.
const SecretLibrary* secret_library() {
    return core::load_system_library<SecretLibrary>(
        "libsecret-1.so.0", "sessions cannot be kept in the Secret Service",
        [](SecretLibrary& lib, auto resolve) {
            resolve(lib.service_get_sync, "secret_service_get_sync");
            resolve(lib.collection_for_alias_sync, "secret_collection_for_alias_sync");
            resolve(lib.collection_get_locked, "secret_collection_get_locked");
            resolve(lib.search_sync, "secret_service_search_sync");
            resolve(lib.item_create_sync, "secret_item_create_sync");
            resolve(lib.item_get_secret, "secret_item_get_secret");
            resolve(lib.clear_sync, "secret_service_clear_sync");
            resolve(lib.attributes_build, "secret_attributes_build");
            resolve(lib.value_new, "secret_value_new");
            resolve(lib.value_get_text, "secret_value_get_text");
            resolve(lib.value_unref, "secret_value_unref");
            resolve(lib.hash_table_unref, "g_hash_table_unref");
            resolve(lib.list_free_full, "g_list_free_full");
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

std::string take_error(const SecretLibrary& lib, GError* error, const char* otherwise) {
    std::string text = error && error->message ? error->message : otherwise;
    if (error) lib.error_free(error);
    return text;
}

// One reference to a GObject, dropped at the end of its scope.
template <class T>
class Held {
public:
    Held(const SecretLibrary& lib, T* object) : lib_(lib), object_(object) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (object_) lib_.object_unref(object_);
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    const SecretLibrary& lib_;
    T* object_;
};

// The service with an open session; libsecret keeps one per process and hands out references.
std::expected<void, std::string> with_service(const SecretLibrary& lib, auto&& use) {
    GError* error = nullptr;
    Held<SecretService> service(lib, lib.service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) return std::unexpected(take_error(lib, error, "the Secret Service did not answer"));
    return use(service.get());
}

// The collection new items go to, when it exists and is unlocked; why not otherwise. Asking for
// it by its alias neither creates nor unlocks it.
std::expected<SecretCollection*, std::string> open_default_collection(const SecretLibrary& lib,
                                                                      SecretService* service) {
    GError* error = nullptr;
    SecretCollection* collection =
        lib.collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) return std::unexpected(take_error(lib, error, "there is no default keyring"));
    if (lib.collection_get_locked(collection)) {
        lib.object_unref(collection);
        return std::unexpected("the default keyring is locked");
    }
    return collection;
}

class Attributes {
public:
    Attributes(const SecretLibrary& lib, const std::string& service, const std::string& account)
        : lib_(lib),
          table_(lib.attributes_build(session_schema(), "service", service.c_str(), "account",
                                      account.c_str(), nullptr)) {}
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() {
        if (table_) lib_.hash_table_unref(table_);
    }
    GHashTable* get() const { return table_; }

private:
    const SecretLibrary& lib_;
    GHashTable* table_;
};

}  // namespace

LibsecretBackend::LibsecretBackend(std::string service) : service_(std::move(service)) {}

std::optional<std::string> LibsecretBackend::load(const std::string& account) {
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr || !is_safe_keychain_account(account)) return std::nullopt;
    std::optional<std::string> value;
    auto searched = with_service(*lib, [&](SecretService* service) -> std::expected<void, std::string> {
        Attributes attributes(*lib, service_, account);
        GError* error = nullptr;
        // Without SECRET_SEARCH_UNLOCK: an item of a locked keyring is found without its secret.
        GList* items = lib->search_sync(service, session_schema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS,
                                        nullptr, &error);
        if (error) return std::unexpected(take_error(*lib, error, ""));
        for (GList* at = items; at && !value; at = at->next) {
            SecretValue* secret = lib->item_get_secret(static_cast<SecretItem*>(at->data));
            if (!secret) continue;
            if (const gchar* text = lib->value_get_text(secret); text && *text) value = std::string(text);
            lib->value_unref(secret);
        }
        lib->list_free_full(items, lib->object_unref);
        return {};
    });
    if (!searched) {
        std::fprintf(stderr, "kel-desktop: could not read a kept session from the Secret Service: %s\n",
                     searched.error().c_str());
    }
    return value;
}

std::expected<void, std::string> LibsecretBackend::store(const std::string& account, const std::string& secret) {
    if (!is_safe_keychain_account(account)) return std::unexpected("unsafe keychain account");
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr) return std::unexpected(kNoSecretLibrary);
    return with_service(*lib, [&](SecretService* service) -> std::expected<void, std::string> {
        auto opened = open_default_collection(*lib, service);
        if (!opened) return std::unexpected(opened.error());
        Held<SecretCollection> collection(*lib, *opened);
        Attributes attributes(*lib, service_, account);
        SecretValue* value = lib->value_new(secret.c_str(), -1, "text/plain");
        GError* error = nullptr;
        Held<SecretItem> item(*lib, lib->item_create_sync(collection.get(), session_schema(), attributes.get(),
                                                          kKeychainLabel, value, SECRET_ITEM_CREATE_REPLACE,
                                                          nullptr, &error));
        lib->value_unref(value);
        if (!item) return std::unexpected(take_error(*lib, error, "the Secret Service kept no item"));
        return {};
    });
}

void LibsecretBackend::remove(const std::string& account) {
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr || !is_safe_keychain_account(account)) return;
    auto cleared = with_service(*lib, [&](SecretService* service) -> std::expected<void, std::string> {
        Attributes attributes(*lib, service_, account);
        GError* error = nullptr;
        // Removes the items of open keyrings only, so it never asks for a password either.
        lib->clear_sync(service, session_schema(), attributes.get(), nullptr, &error);
        if (error) return std::unexpected(take_error(*lib, error, ""));
        return {};
    });
    if (!cleared) {
        std::fprintf(stderr, "kel-desktop: could not remove a kept session from the Secret Service: %s\n",
                     cleared.error().c_str());
    }
}

std::expected<void, std::string> LibsecretBackend::probe(std::chrono::milliseconds deadline) {
    const SecretLibrary* lib = secret_library();
    if (lib == nullptr) return std::unexpected(kNoSecretLibrary);
    auto answer = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = answer->get_future();
    std::thread([answer, lib] {
        answer->set_value(with_service(*lib, [&](SecretService* service) -> std::expected<void, std::string> {
            auto opened = open_default_collection(*lib, service);
            if (!opened) return std::unexpected(opened.error());
            lib->object_unref(*opened);
            return {};
        }));
    }).detach();
    if (result.wait_for(deadline) != std::future_status::ready)
        return std::unexpected("the Secret Service did not answer in time");
    return result.get();
}

}  // namespace auth
