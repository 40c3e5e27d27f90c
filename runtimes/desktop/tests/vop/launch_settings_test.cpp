/*
 * Checks where the desktop app's launch settings come from, how their JSON is validated, and which
 * folders follow from them. A path on the command line comes before one from the environment, then
 * the file shipped with the app, then built-in values. A source that names an unusable file gives
 * an error and does not fall through to the next. The folder tests pin HOME and the XDG variables,
 * because the resolved paths depend on them.
 */
#include "vop/launch_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "runtime/locations.hpp"

namespace fs = std::filesystem;
using vop::DesktopLaunchSettings;
using vop::resolve_desktop_launch_settings_from;

namespace {

// Makes the parent folders first, since opening a stream does not create them, and closes the file
// before returning.
void write_settings_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Holds just the two required keys, so a test can see the defaults for the others or append text
// to break it.
constexpr const char* kMinimal = R"({"instance":"shared","exposePort":false})";

}  // namespace

TEST(LaunchSettings, FirstArgumentThatYieldsAPathDecides) {
    test_support::TempDir dir;
    write_settings_file(dir.path() / "a.json", R"({"instance":"shared","exposePort":true,"name":"A"})");
    write_settings_file(dir.path() / "c.json", R"({"instance":"shared","exposePort":true,"name":"C"})");
    const std::string a = (dir.path() / "a.json").string();
    // b.json is not created, so the first row below passes only if the search stops at the first
    // usable argument.
    const std::string b = (dir.path() / "b.json").string();
    const std::string c = (dir.path() / "c.json").string();
    struct Row {
        std::vector<std::string> args;
        std::string name;
    };
    // Blank values are skipped in both spellings, and a bare "--settings" followed by
    // "--settings=..." does not swallow that argument as its path. The last row also shows that
    // spaces around a path are trimmed.
    const std::vector<Row> rows = {
        {{"kel", "--settings=" + a, "--settings", b}, "A"},
        {{"kel", "--settings", "  ", "--settings=" + c}, "C"},
        {{"kel", "--settings", "--settings=" + c}, "C"},
        {{"kel", "--settings=  ", "--settings", " " + a + " "}, "A"},
    };
    for (const auto& row : rows) {
        auto s = resolve_desktop_launch_settings_from(row.args, std::nullopt, std::nullopt);
        // The message after an assertion is evaluated only when it fails, which matters here:
        // error() may be called only on a result that holds no value.
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->name, row.name);
    }
}

TEST(LaunchSettings, CommandLineWinsOverEnvironmentAndBlankEnvironmentFallsThrough) {
    test_support::TempDir dir;
    write_settings_file(dir.path() / "env.json", R"({"instance":"shared","exposePort":true,"name":"Env"})");
    write_settings_file(dir.path() / "arg.json", R"({"instance":"shared","exposePort":true,"name":"Arg"})");
    const std::string env = (dir.path() / "env.json").string();

    auto from_arg = resolve_desktop_launch_settings_from(
        {"kel", "--settings=" + (dir.path() / "arg.json").string()}, env, std::nullopt);
    ASSERT_TRUE(from_arg);
    EXPECT_EQ(from_arg->name, "Arg");

    // The space and newline around the variable's value are trimmed, so it still counts as an
    // absolute path.
    auto from_env = resolve_desktop_launch_settings_from({"kel"}, " " + env + "\n", std::nullopt);
    ASSERT_TRUE(from_env);
    EXPECT_EQ(from_env->name, "Env");

    // Blank variable and no bundle file: the built-in values, which keep the daemon on loopback.
    auto built_in = resolve_desktop_launch_settings_from({"kel"}, "   ", std::nullopt);
    ASSERT_TRUE(built_in);
    EXPECT_EQ(built_in->name, "KEL Desktop");
    EXPECT_EQ(built_in->instance, "shared");
    EXPECT_FALSE(built_in->expose_port);
    EXPECT_TRUE(built_in->web_server);
    // The built-in values name a startup tinket and path, whereas a settings file that omits these
    // keys leaves them empty.
    EXPECT_EQ(built_in->startup_tinket, "tinket-manager");
    EXPECT_EQ(built_in->startup_path, "/desktop-workspace");
    EXPECT_FALSE(built_in->login_host);
}

// The settings file the locations find beside an executable at `exe`.
std::optional<fs::path> shipped(const fs::path& exe) {
    return runtime::find_locations({.exe_path = exe}).settings_file;
}

TEST(LaunchSettings, BundleFileTwoLevelsAboveTheExecutable) {
    test_support::TempDir dir;
    // Two levels above this file is App/Contents, and the settings are looked for in
    // Resources/settings.json below it.
    const fs::path exe = dir.path() / "App/Contents/MacOS/kel-desktop";
    write_settings_file(exe, "");
    write_settings_file(dir.path() / "App/Contents/Resources/real.json",
               R"({"instance":"isolated","exposePort":false,"name":"Bundled"})");

    // The link points to a valid file and is still refused, so the check looks at the path itself
    // and not at its target. The error also shows that a bad shipped file is not replaced by the
    // built-in values.
    fs::create_symlink(dir.path() / "App/Contents/Resources/real.json",
                       dir.path() / "App/Contents/Resources/settings.json");
    auto linked = resolve_desktop_launch_settings_from({"kel"}, std::nullopt, shipped(exe));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "settings path is not a regular file: " +
                                  (dir.path() / "App/Contents/Resources/settings.json").string());

    // The link has to go first, because copy_file fails when its destination already exists.
    fs::remove(dir.path() / "App/Contents/Resources/settings.json");
    fs::copy_file(dir.path() / "App/Contents/Resources/real.json",
                  dir.path() / "App/Contents/Resources/settings.json");
    auto bundled = resolve_desktop_launch_settings_from({"kel"}, std::nullopt, shipped(exe));
    ASSERT_TRUE(bundled) << bundled.error();
    EXPECT_EQ(bundled->name, "Bundled");
    EXPECT_TRUE(bundled->is_isolated());
}

TEST(LaunchSettings, RefusalsNameThePathAndTheReason) {
    test_support::TempDir dir;
    const fs::path good = dir.path() / "s.json";
    // The valid file is used after the loop, to show that an unusual but harmless spelling of its
    // path is accepted.
    write_settings_file(good, kMinimal);
    write_settings_file(dir.path() / "noinstance.json", R"({"exposePort":false})");
    write_settings_file(dir.path() / "noexpose.json", R"({"instance":"shared"})");
    write_settings_file(dir.path() / "neither.json", R"({})");
    write_settings_file(dir.path() / "dup.json",
               R"({"instance":"shared","exposePort":false,"exposePort":true})");
    write_settings_file(dir.path() / "type.json", R"({"instance":"shared","exposePort":"yes"})");
    write_settings_file(dir.path() / "trail.json", std::string(kMinimal) + " x");
    write_settings_file(dir.path() / "both.json", R"({"instance":"both","exposePort":false})");
    write_settings_file(dir.path() / "empty.json", R"({"instance":"","exposePort":false})");
    // In this raw string the backslashes belong to the JSON, so the decoded value holds a real
    // quote and a real newline. The error must escape them again, which keeps the message on one
    // line.
    write_settings_file(dir.path() / "quote.json", R"({"instance":"a\"b\n","exposePort":false})");
    // An ordinary string, so \xff becomes one real byte, which cannot occur in UTF-8. It is
    // reported as a file that cannot be read, not as invalid settings.
    write_settings_file(dir.path() / "bad-utf8.json",
               "{\"instance\":\"shared\",\"exposePort\":false,\"name\":\"\xff\"}");
    fs::create_directories(dir.path() / "d");

    const std::string d = dir.path().string();
    struct Row {
        std::string path;
        // Just the start is compared, because what follows can vary, such as the system's own text
        // for a missing file.
        std::string starts_with;
    };
    // The rows also fix the order of checks. The relative path and the ".." path name files that
    // do not exist, yet the complaint is about the path's form. With both required keys missing,
    // `instance` is the one reported.
    const std::vector<Row> rows = {
        {"relative/s.json", "settings path must be absolute: relative/s.json"},
        {d + "/../x/s.json", "settings path must not contain '..': " + d + "/../x/s.json"},
        {d + "/missing.json", "cannot stat settings file " + d + "/missing.json: "},
        {d + "/d", "settings path is not a regular file: " + d + "/d"},
        {d + "/bad-utf8.json", "cannot read settings file " + d + "/bad-utf8.json: "},
        {d + "/noinstance.json",
         "invalid settings file " + d + "/noinstance.json: missing field `instance`"},
        {d + "/neither.json",
         "invalid settings file " + d + "/neither.json: missing field `instance`"},
        {d + "/noexpose.json",
         "invalid settings file " + d + "/noexpose.json: missing field `exposePort`"},
        {d + "/dup.json", "invalid settings file " + d + "/dup.json: duplicate field `exposePort`"},
        {d + "/type.json", "invalid settings file " + d + "/type.json: invalid type"},
        {d + "/trail.json", "invalid settings file " + d + "/trail.json: trailing characters"},
        {d + "/both.json",
         "invalid settings file " + d +
             "/both.json: instance must be \"shared\" or \"isolated\", got \"both\""},
        {d + "/empty.json",
         "invalid settings file " + d +
             "/empty.json: instance must be \"shared\" or \"isolated\", got \"\""},
        {d + "/quote.json",
         "invalid settings file " + d +
             "/quote.json: instance must be \"shared\" or \"isolated\", got \"a\\\"b\\n\""},
    };
    for (const auto& row : rows) {
        auto s = resolve_desktop_launch_settings_from({"kel", "--settings", row.path}, std::nullopt,
                                                      std::nullopt);
        // Stops the test on an unexpected success, since error() below is valid only for a
        // failure.
        ASSERT_FALSE(s) << row.path;
        EXPECT_TRUE(s.error().starts_with(row.starts_with)) << s.error();
    }
    // "." components and doubled separators pass the path checks.
    auto dotted = resolve_desktop_launch_settings_from({"kel", "--settings", d + "/.//s.json"},
                                                       std::nullopt, std::nullopt);
    EXPECT_TRUE(dotted) << dotted.error();
}

TEST(LaunchSettings, FileValuesAndDefaultsForAbsentKeys) {
    auto minimal = DesktopLaunchSettings::parse(kMinimal);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->name, "KEL Desktop");
    EXPECT_TRUE(minimal->web_server);
    // An absent optional key stays empty, which is distinct from the name and web server, where a
    // default value fills in.
    EXPECT_FALSE(minimal->startup_tinket);
    EXPECT_FALSE(minimal->startup_path);
    EXPECT_FALSE(minimal->login_host);

    // The two raw strings join into one JSON text. A null counts as an absent key, and the unknown
    // key "other" is ignored.
    auto full = DesktopLaunchSettings::parse(
        R"({"name":"Photo Lab","startupTinket":null,"startupPath":"/x","instance":"Isolated ",)"
        R"("exposePort":true,"webServer":false,"loginHost":"box.local","other":[1]})");
    ASSERT_TRUE(full) << full.error();
    // The text is stored as written, capital and trailing space included; is_isolated ignores both
    // when it compares.
    EXPECT_EQ(full->instance, "Isolated ");
    EXPECT_TRUE(full->is_isolated());
    EXPECT_FALSE(full->startup_tinket);
    EXPECT_EQ(full->startup_path, "/x");
    EXPECT_FALSE(full->web_server);
    EXPECT_EQ(full->login_host, "box.local");

    // A wrong type in an optional key refuses the whole text and does not fall back to a default.
    EXPECT_FALSE(
        DesktopLaunchSettings::parse(R"({"instance":"shared","exposePort":true,"startupPath":5})"));
}

// ASCII letters are lowercased, each run of other characters becomes one hyphen, and none is left
// at either end. In "My App!! 2" the run "!! " gives a single hyphen, so the slug is "my-app-2". A
// name with no usable character gives an empty slug.
TEST(LaunchSettings, SlugOfName) {
    // The literal with \xaf is split before "code" because a hex escape takes as many hex digits
    // as follow, and "c" is one.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"KEL Desktop", "kel-desktop"},
        {"My App!! 2", "my-app-2"},
        {"\xc3\x9cn\xc3\xaf"
         "code",
         "n-code"},
        {"!!!", ""},
        {"  Lead", "lead"},
        {"Photo Lab", "photo-lab"},
    };
    for (const auto& [name, slug] : rows) EXPECT_EQ(vop::slug_app_name(name), slug) << name;
}

TEST(LaunchSettings, FoldersPerInstanceKindUnderEachBaseDirectory) {
    // HOME is fixed and the XDG variables are cleared, so the expected paths do not depend on who
    // runs the test.
    test_support::ScopedEnv home("HOME", "/home/u");
    test_support::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    test_support::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    test_support::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    test_support::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    // Each variant is copied from the one before and changed in one field. The name "!!" has an
    // empty slug, and "KEL Desktop" has the slug that the shared folders use.
    auto shared = DesktopLaunchSettings::built_in();
    shared.name = "Photo Lab";
    auto isolated = shared;
    isolated.instance = "isolated";
    auto punctuation = isolated;
    punctuation.name = "!!";
    auto named_like_shared = isolated;
    named_like_shared.name = "KEL Desktop";
    // Returns the folders in the order config, cache, data, state, so front() in the checks below
    // is the config folder.
    auto folders = [](const DesktopLaunchSettings& settings) {
        auto dirs = vop::resolve_app_dirs(settings);
        EXPECT_TRUE(dirs) << dirs.error();
        return dirs ? std::vector<fs::path>{dirs->config, dirs->cache, dirs->data, dirs->state}
                    : std::vector<fs::path>{};
    };
#if !defined(__APPLE__)
    // The shared instance is named "Photo Lab" here, yet its folders are "kel-desktop": its name
    // plays no part in them.
    EXPECT_EQ(folders(shared), (std::vector<fs::path>{"/home/u/.config/kel-desktop", "/home/u/.cache/kel-desktop",
                                                      "/home/u/.local/share/kel-desktop",
                                                      "/home/u/.local/state/kel-desktop"}));
    // An isolated instance uses the slug of its own name, and "kel-desktop-isolated" when that
    // slug is empty or equals the shared folder's name.
    EXPECT_EQ(folders(isolated).front(), fs::path("/home/u/.config/photo-lab"));
    EXPECT_EQ(folders(punctuation).front(), fs::path("/home/u/.config/kel-desktop-isolated"));
    // An isolated instance never lands in the shared one's folders.
    EXPECT_EQ(folders(named_like_shared).front(), fs::path("/home/u/.config/kel-desktop-isolated"));
    // The shared instance's old folder has a fixed name with a space and capitals, while an
    // isolated instance's old folder is named by its slug.
    EXPECT_EQ(vop::legacy_app_data_dir(shared), fs::path("/home/u/.local/share/KEL Desktop"));
    EXPECT_EQ(vop::legacy_app_data_dir(isolated), fs::path("/home/u/.local/share/photo-lab"));
    // The slug here is "kel-desktop", which names the shared instance's present data folder, so no
    // old folder is reported for it.
    EXPECT_EQ(vop::legacy_app_data_dir(named_like_shared), std::nullopt);
    {
        // Each variable replaces its own base folder, and the app's folder name is added below it.
        // The relative state path falls back to the place under HOME without affecting the other
        // three.
        test_support::ScopedEnv config_set("XDG_CONFIG_HOME", "/cfg");
        test_support::ScopedEnv cache_set("XDG_CACHE_HOME", "/cache");
        test_support::ScopedEnv data_set("XDG_DATA_HOME", "/data");
        test_support::ScopedEnv state_set("XDG_STATE_HOME", "relative");  // invalid: ignored
        EXPECT_EQ(folders(shared), (std::vector<fs::path>{"/cfg/kel-desktop", "/cache/kel-desktop", "/data/kel-desktop",
                                                          "/home/u/.local/state/kel-desktop"}));
        // The old folder is looked for under the data base, so it follows XDG_DATA_HOME too.
        EXPECT_EQ(vop::legacy_app_data_dir(shared), fs::path("/data/KEL Desktop"));
    }
#endif
    // No home: a clear error, never a shared folder such as /tmp.
    for (std::optional<std::string> no_home : {std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("relative/home")}) {
        // An unset, an empty and a relative HOME are refused alike. The XDG variables are unset at
        // this point, so no folder can be found without it.
        test_support::ScopedEnv unset("HOME", no_home);
        auto dirs = vop::resolve_app_dirs(shared);
        ASSERT_FALSE(dirs);
        EXPECT_NE(dirs.error().find("no home directory"), std::string::npos) << dirs.error();
        // The old folder is optional, so its lookup answers with nothing where resolve_app_dirs
        // gives an error.
        EXPECT_EQ(vop::legacy_app_data_dir(shared), std::nullopt);
    }
}
