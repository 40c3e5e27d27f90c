/*
 * Checks the file, Secret Service and memory backends, both by calling them directly and from
 * behind the process-wide credential store. Resetting that store with a new backend on the same
 * place stands for a restart of the program, because cached logins are gone and have to be read
 * back. Tests that put another backend there finish by installing a MemoryBackend, so that later
 * tests touch neither a file nor the bus.
 */
#include "net/auth/credentials.hpp"
#include "net/auth/print_credentials.hpp"
#include "net/auth/secret_backend.hpp"
#include "support/process_maps.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SessionFileStore, UnsafeAccountsAndNonHexSecretsNeverReachTheFile) {
    test_support::TempDir dir;
    // The kel-desktop folder does not exist yet, so the backend has to make it before the store at
    // the end can succeed.
    const fs::path file = dir.path() / "kel-desktop" / "sessions";
    auth::FileBackend backend(file);
    for (std::string account : {std::string(256, 'a'), std::string(), std::string("a b"), std::string("a/b"),
                                std::string("a@b"), std::string("a\"b"), std::string("a\nb")}) {
        // A refused account reads as absent, gives an error when stored, and is passed over
        // without a report when removed.
        EXPECT_EQ(backend.load(account), std::nullopt);
        auto stored = backend.store(account, "00");
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "unsafe keychain account");
        backend.remove(account);
    }
    // A letter outside the hex digits, a space between them, and no digits at all. The account
    // itself is acceptable here, so the secret alone causes the refusal.
    for (std::string secret : {"abcg", "ab cd", ""}) {
        auto stored = backend.store("localhost:1", secret);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "keychain secret must be hex-encoded");
    }
    // This has to be checked before the first good store: refused calls must not even create the
    // file.
    EXPECT_FALSE(fs::exists(file));
    // 255 characters is the longest account accepted; the 256 at the head of the list above is one
    // too many.
    EXPECT_TRUE(backend.store(std::string(255, 'a'), "00"));
    EXPECT_EQ(backend.load(std::string(255, 'a')), "00");
}

TEST(SessionFileStore, CredentialsAndClientIdsSurviveARestartOfTheStore) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "kel-desktop" / "sessions";
    auto login = auth::Credentials::oauth("client-7", 1700000000, "access", "refresh");
    auth::auth_store().reset(std::make_shared<auth::FileBackend>(file));
    auth::set_credentials("http://localhost:4900", login);
    auth::write_client_id("http://localhost:4900", "client-7");

    // A new process: nothing cached, everything read back from the file.
    auth::auth_store().reset(std::make_shared<auth::FileBackend>(file));
    // The login was saved under localhost, so finding it as LOCALHOST shows that the host is
    // compared without regard to case.
    EXPECT_EQ(auth::credentials("http://LOCALHOST:4900"), login);
    EXPECT_EQ(auth::oauth_client_id("http://localhost:4900"), "client-7");

    auth::clear_credentials("http://localhost:4900");
    // Without another reset the next two checks could be answered from the cache and would say
    // nothing about the file.
    auth::auth_store().reset(std::make_shared<auth::FileBackend>(file));
    EXPECT_EQ(auth::credentials("http://localhost:4900"), std::nullopt);
    // The client id is kept apart from the login and outlives its removal.
    EXPECT_EQ(auth::oauth_client_id("http://localhost:4900"), "client-7");
    // The store outlives this test and must not go on pointing into its temporary directory.
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

TEST(SecretServiceErrors, AStoreTheServiceRefusesIsReportedNotKeptInMemory) {
    // A session bus that is named but gone: every call fails fast with a D-Bus error.
    test_support::TempDir dir;
    // Set before the backend is used, because the D-Bus library takes the address from the
    // environment when it connects.
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    auto backend = std::make_shared<auth::LibsecretBackend>("dev.kel.test");
    auto stored = backend->store("localhost:1", "00aa");
    ASSERT_FALSE(stored);
    EXPECT_FALSE(stored.error().empty());
    // The program links no libsecret: the first call loaded it, and it answered with the bus's error.
    EXPECT_TRUE(test_support::maps_file(::getpid(), "libsecret-1.so"));

    // The same failing backend now sits behind set_credentials, which reports a store that did not
    // succeed on stderr, hence the capture.
    auth::auth_store().reset(backend);
    ::testing::internal::CaptureStderr();
    auth::set_credentials("http://localhost:4912", auth::Credentials::cookie_session("s", "r"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not persist the login session for"), std::string::npos) << said;
    // The next start reads what the service holds: nothing.
    auth::auth_store().reset(std::make_shared<auth::LibsecretBackend>("dev.kel.test"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(auth::credentials("http://localhost:4912"), std::nullopt);
    const std::string read = ::testing::internal::GetCapturedStderr();
    // The nullopt above looks the same as having no login, so the message is what tells a failed
    // read from an empty store.
    EXPECT_NE(read.find("could not read a kept session from the Secret Service"), std::string::npos) << read;
    auth::auth_store().reset(std::make_shared<auth::MemoryBackend>());
}

TEST(MemoryBackend, StoresReplacesAndRemoves) {
    auth::MemoryBackend backend;
    EXPECT_EQ(backend.load("a"), std::nullopt);
    // Unlike the file backend, this one takes secrets that are not hex.
    ASSERT_TRUE(backend.store("a", "not hex is fine here"));
    ASSERT_TRUE(backend.store("a", "second"));
    EXPECT_EQ(backend.load("a"), "second");
    backend.remove("a");
    // Removing an account that is already gone does nothing.
    backend.remove("a");
    EXPECT_EQ(backend.load("a"), std::nullopt);
}

}  // namespace
