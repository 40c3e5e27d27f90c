#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "daemon_client.hpp"
#include "sample_data.hpp"
#include "support/free_port.hpp"

namespace kel::testing {
namespace {

namespace fs = std::filesystem;

// Sets a variable for the daemons this test starts, and removes it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedEnv() { ::unsetenv(name_); }

private:
    const char* name_;
};

std::set<std::string> ids_of(const Json& entries) {
    std::set<std::string> ids;
    for (const auto& e : entries) ids.insert(e["id"].get<std::string>());
    return ids;
}

std::vector<fs::path> files_below(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    return files;
}

// A development start fills the served root: the storage app's folders, photos with their dates,
// places and cameras in the photo view with the overview and collections counted from it, and the
// instances list with its mesh peers.
TEST(SampleData, ADevelopmentStartServesTheAppsFoldersPhotosAndInstances) {
    ScopedEnv sample("KEL_STANDIN_SAMPLE_DATA", "1");
    test_support::DevDaemon daemon;

    EXPECT_EQ(ids_of(rpc(daemon, {{"type", "list"}, {"path", "/"}}).body["data"]),
              (std::set<std::string>{"Documents", "Downloads", "Notes", "Photos", "Shared"}));
    EXPECT_EQ(ids_of(rpc(daemon, {{"type", "list"}, {"path", "/Documents"}}).body["data"]),
              (std::set<std::string>{"Projects", "budget.csv", "notes.txt", "readme.md"}));
    const Json photos = rpc(daemon, {{"type", "list"}, {"path", "/Photos"}}).body["data"];
    ASSERT_EQ(photos.size(), 8u);

    auto client = client_for(daemon);
    auto raw = to_answer(client.Get("/api/hox/raw?path=/Photos/kyoto-temple.png"));
    ASSERT_EQ(raw.status, 200);
    EXPECT_EQ(raw.raw.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(raw.raw.substr(12, 4), "IHDR");

    auto view = rpc(daemon, {{"type", "exec"},
                             {"path", "/spaces/.actions/query-view"},
                             {"args", {{"view", "photos"}}}});
    ASSERT_EQ(view.status, 200) << view.body;
    const Json entries = view.body["data"]["entries"];
    ASSERT_EQ(entries.size(), 8u);
    for (const auto& photo : entries) {
        EXPECT_EQ(photo["capturedAt"].get<std::string>().size(), 20u) << photo;
        EXPECT_FALSE(photo["city"].get<std::string>().empty()) << photo;
        EXPECT_FALSE(photo["cameraModel"].get<std::string>().empty()) << photo;
        EXPECT_TRUE(photo["gpsLat"].is_number() && photo["gpsLng"].is_number()) << photo;
        // Every photo of the view is a file the daemon serves.
        EXPECT_EQ(to_answer(client.Get("/api/hox/raw?path=" + photo["relPath"].get<std::string>()))
                      .status,
                  200);
    }

    // Newest first, as the library shows them.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_GT(entries[i - 1]["capturedAt"].get<std::string>(),
                  entries[i]["capturedAt"].get<std::string>());

    // The overview and the collections count the same photos.
    std::map<std::string, int> countries, cameras;
    std::set<std::string> cities, airports;
    for (const auto& photo : entries) {
        ++countries[photo["country"].get<std::string>()];
        ++cameras[photo["cameraModel"].get<std::string>()];
        cities.insert(photo["city"].get<std::string>());
        airports.insert(photo["airportIata"].get<std::string>());
    }
    auto view_of = [&](const char* name) {
        auto answer = rpc(daemon, {{"type", "exec"},
                                   {"path", "/spaces/.actions/query-view"},
                                   {"args", {{"view", name}}}});
        EXPECT_EQ(answer.status, 200) << name << answer.body;
        return answer.body["data"]["entries"];
    };
    const Json overview = view_of("overview");
    ASSERT_EQ(overview.size(), 1u);
    EXPECT_EQ(overview[0]["totalPhotos"], entries.size());
    EXPECT_EQ(overview[0]["countriesCount"], countries.size());
    EXPECT_EQ(overview[0]["citiesCount"], cities.size());
    EXPECT_EQ(overview[0]["airportsCount"], airports.size());
    struct Collection {
        const char* view;
        const char* key;
        const std::map<std::string, int>& counts;
    };
    for (const auto& c :
         {Collection{"countries", "name", countries}, Collection{"cameras", "model", cameras}}) {
        std::map<std::string, int> listed;
        for (const auto& e : view_of(c.view)) listed[e[c.key].get<std::string>()] = e["count"];
        EXPECT_EQ(listed, c.counts) << c.view;
    }

    const Json instances = rpc(daemon, {{"type", "list"}, {"path", "/dev/instances"}}).body["data"];
    ASSERT_EQ(instances.size(), 4u);
    std::set<std::string> scopes;
    for (const auto& i : instances) scopes.insert(i["meta"]["scope"].get<std::string>());
    EXPECT_EQ(scopes, (std::set<std::string>{"lan", "local", "mesh"}));
}

TEST(SampleData, AnOrdinaryStartLeavesTheRootEmpty) {
    ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    test_support::DevDaemon daemon;
    EXPECT_TRUE(rpc(daemon, {{"type", "list"}, {"path", "/"}}).body["data"].empty());
    EXPECT_TRUE(files_below(daemon.root()).empty());
}

// A daemon serving its own root from a fresh home, as an installed copy's first start does: the
// folders the apps name are there and empty, and the photo library is a library with no photos.
TEST(SampleData, AFirstStartOnItsOwnRootServesTheAppsFoldersEmptyAndAnEmptyLibrary) {
    ::unsetenv("KEL_STANDIN_SAMPLE_DATA");
    ::unsetenv("KEL_STANDIN_ROOT");
    test_support::TempDir dir;
    const fs::path home = dir.path() / "kel-home";
    const uint16_t port = test_support::free_loopback_port();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KEL_DAEMON_BINARY, KEL_DAEMON_BINARY, "serve", "--port", std::to_string(port).c_str(),
                "--home", home.c_str(), "--open", "--no-web", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{pid};
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(10));
    auto call = [&](const Json& body) {
        return to_answer(client.Post("/api/hox/rpc", dump_json(body), "application/json"));
    };
    for (int tries = 0; tries < 100 && call({{"type", "list"}, {"path", "/"}}).status != 200; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_EQ(ids_of(call({{"type", "list"}, {"path", "/"}}).body["data"]),
              (std::set<std::string>{"Documents", "Downloads", "Notes", "Photos"}));
    for (const char* folder : {"/Documents", "/Downloads", "/Notes", "/Photos"}) {
        const Answer listed = call({{"type", "list"}, {"path", folder}});
        EXPECT_EQ(listed.status, 200) << folder << listed.raw;
        EXPECT_TRUE(listed.body["data"].empty()) << folder << listed.raw;
    }
    auto view = [&](const char* name) {
        return call({{"type", "exec"}, {"path", "/spaces/.actions/query-view"}, {"args", {{"view", name}}}});
    };
    const Answer photos = view("photos");
    ASSERT_EQ(photos.status, 200) << photos.raw;
    EXPECT_TRUE(photos.body["data"]["entries"].is_array() && photos.body["data"]["entries"].empty())
        << photos.raw;
    const Answer overview = view("overview");
    ASSERT_EQ(overview.status, 200) << overview.raw;
    EXPECT_EQ(overview.body["data"]["entries"][0]["totalPhotos"], 0) << overview.raw;
    for (const char* name : {"countries", "cameras"}) {
        const Answer collection = view(name);
        EXPECT_EQ(collection.status, 200) << name << collection.raw;
        EXPECT_TRUE(collection.body["data"]["entries"].empty()) << name << collection.raw;
    }
}

// A development start's photos are not hidden behind the empty library a first start writes.
TEST(SampleData, AFirstStartAfterTheSampleDataKeepsTheSamplePhotos) {
    test_support::TempDir dir;
    ASSERT_TRUE(seed_sample_data(dir.path(), dir.path() / ".daemon"));
    ASSERT_TRUE(seed_first_start(dir.path(), dir.path() / ".daemon"));
    const auto photos = parse_json(slurp(dir.path() / ".daemon/views/default/photos.json"));
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->size(), 8u);
    // And a folder the owner removed from a root with data comes back empty, never refilled.
    fs::remove_all(dir.path() / "Notes");
    ASSERT_TRUE(seed_first_start(dir.path(), dir.path() / ".daemon"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "Notes"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "Notes"));
}

// What a person changed stays, nothing lands outside the root, and fixtures kept elsewhere are
// left to whoever keeps them.
TEST(SampleData, SeedingKeepsChangedFilesAndStaysInsideTheRoot) {
    test_support::TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path elsewhere = dir.path() / "fixtures";
    fs::create_directories(root / "Documents");
    fs::create_directories(elsewhere);
    put(root / "Documents" / "notes.txt", "mine");

    ASSERT_TRUE(seed_sample_data(root, elsewhere));
    EXPECT_EQ(slurp(root / "Documents" / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(root / "Documents" / "readme.md"));
    EXPECT_TRUE(files_below(elsewhere).empty());
    EXPECT_FALSE(fs::exists(root / ".daemon"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path() == root || entry.path() == elsewhere) << entry.path();

    // A second start writes nothing new and changes nothing.
    const auto before = files_below(root).size();
    ASSERT_TRUE(seed_sample_data(root, root / ".daemon"));
    EXPECT_EQ(files_below(root).size(), before + 5)
        << "only the photo views and the instances are added";
    ASSERT_TRUE(seed_sample_data(root, root / ".daemon"));
    EXPECT_EQ(files_below(root).size(), before + 5);
}

// A file in the way of a folder is reported, not replaced.
TEST(SampleData, AFileWhereAFolderBelongsIsAnError) {
    test_support::TempDir dir;
    put(dir.path() / "Documents", "not a folder");
    auto seeded = seed_sample_data(dir.path(), dir.path() / ".daemon");
    ASSERT_FALSE(seeded);
    EXPECT_NE(seeded.error().find("Documents"), std::string::npos) << seeded.error();
    EXPECT_EQ(slurp(dir.path() / "Documents"), "not a folder");
}

}  // namespace
}  // namespace kel::testing
