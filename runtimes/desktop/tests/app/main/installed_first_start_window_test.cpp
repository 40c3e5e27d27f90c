// As a new user meets an installed copy: installed into a prefix of its own, started from another
// folder with a fresh home, only the system's folders on PATH and no sample data, each window flag
// the installed help offers opens its window, and what a screen reader hears there, page after page, holds
// no load error and nothing "not found"; an app with nothing in it yet says so. The built-in apps
// come compiled: no page-language compile starts, and with no JavaScript runtime at all the
// default app opens all the same.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main/desktop_process.hpp"
#include "support/free_port.hpp"
#include "support/test_paths.hpp"

namespace {

using namespace desktop_process;

struct FlagCase {
    const char* name;
    std::vector<std::string> args;
    // screen_reader.py steps after the window shows: the pages a person opens, what each shows.
    const char* steps;
    // The desktop's language the program starts in.
    const char* lang = "C.UTF-8";
    // No JavaScript runtime anywhere: PATH holds none and none is named.
    bool no_runtime = false;
    friend void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }
};

// What must never be heard on any page of a first start.
const char* const kNeverShown =
    "absent|not found\nabsent|load error\nabsent|could not load\nabsent|找不到\nabsent|无法载入\n";

class InstalledFirstStart : public ::testing::TestWithParam<FlagCase> {
protected:
    static inline std::unique_ptr<test_support::TempDir> prefix;

    static void SetUpTestSuite() {
        prefix = std::make_unique<test_support::TempDir>();
        const std::string installed =
            run_capture(std::string(KEL_CMAKE_COMMAND) + " --install " + KEL_BUILD_DIR + " --prefix " +
                        prefix->path().string() + " >/dev/null 2>&1; echo $?");
        ASSERT_EQ(installed, "0\n");
    }
    static void TearDownTestSuite() { prefix.reset(); }
};

TEST_P(InstalledFirstStart, EveryPageOpensWithoutALoadErrorOrANotFound) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "window tests run under an X server";
    ASSERT_TRUE(prefix) << "not installed";
    AccessibilityBus bus;
    ASSERT_TRUE(bus.started());
    test_support::TempDir home;
    test_support::TempDir folder;
    const fs::path tool = prefix->path() / "lib/kel-desktop/kel-linux-x64";
    struct StopDaemon {
        fs::path home, tool;
        ~StopDaemon() {
            run_capture("HOME=" + home.string() + " " + tool.string() + " service stop --json >/dev/null 2>&1");
        }
    } stop{home.path(), tool};

    std::map<std::string, std::string> env = bus.program_env();
    // The system's node, noting each start: a built-in app that compiles shows up here.
    const fs::path runs = home.path() / "runtime-runs";
    const fs::path counted = home.path() / "bin/node";
    fs::create_directories(counted.parent_path());
    std::ofstream(counted) << "#!/bin/sh\necho \"$*\" >> '" << runs.string()
                           << "'\nexec /usr/bin/node \"$@\"\n";
    fs::permissions(counted, fs::perms::owner_all);
    const fs::path empty_bin = home.path() / "empty-bin";
    fs::create_directories(empty_bin);
    if (GetParam().no_runtime) {
        env.insert({{"PATH", empty_bin.string()}, {"KEL_JS_RUNTIME", ""}});
    } else {
        env.insert({{"PATH", "/usr/bin:/bin"}, {"KEL_JS_RUNTIME", counted.string()}});
    }
    env.insert({{"KEL_PORT", std::to_string(test_support::free_loopback_port())},
                {"KEL_CHAT_PORT", std::to_string(test_support::free_loopback_port())},
                {"LANG", GetParam().lang}});
    Desktop desktop(home.path(), env, GetParam().args, (prefix->path() / "bin/kel-desktop").string(), folder.path());
    ASSERT_FALSE(desktop.first_window().empty()) << desktop.stderr_text();

    // Each page is heard out before the next is opened.
    std::string script;
    for (std::string_view rest = GetParam().steps; !rest.empty();) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        script += std::string(line) + "\n";
        if (!line.starts_with("press|") && !line.starts_with("shows|")) script += kNeverShown;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    script += kNeverShown;
    const fs::path file = home.path() / "steps.txt";
    std::ofstream(file) << script;
    const std::string reading =
        run_capture(bus.on_bus() + "/usr/bin/python3 " + std::string(KEL_REPO_ROOT) +
                    "/runtimes/desktop/tests/app/main/screen_reader.py steps " +
                    std::to_string(desktop.pid()) + " " + file.string() + " 2>&1; echo \"exit $?\"");
    EXPECT_TRUE(reading.ends_with("exit 0\n")) << reading << desktop.stderr_text();
    const std::string err = desktop.stderr_text();
    EXPECT_EQ(err.find("not found"), std::string::npos) << err;
    EXPECT_EQ(err.find("load error"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(runs)) << "a compile ran: " << read_file(runs);

    ::kill(desktop.pid(), SIGTERM);
    desktop.wait_exit(30s);
}

const FlagCase kFlagCases[] = {
    {"DefaultApp", {},
     "shows|Welcome\n"
     "press|link=Files\nshows|Documents\n"
     "press|list item=Documents\nshows|/ Documents\n"
     "press|link=Notes\nshows|No notes yet. Write one and press Save.\n"
     "press|link=Photos\nshows|No photos in this library yet.\n"
     "press|link=Settings\nshows|Settings\n"},
    {"DefaultAppInChinese", {},
     "shows|欢迎\n"
     "press|link=文件\nshows|Documents\n"
     "press|list item=Documents\nshows|/ Documents\n"
     "press|link=笔记\nshows|还没有笔记。写一条，然后按“保存”。\n"
     "press|link=照片\nshows|这个图库里还没有照片。\n"
     "press|link=设置\nshows|设置\n",
     "zh_CN.UTF-8"},
    {"DefaultAppWithNoRuntime", {},
     "shows|Welcome\n"
     "press|link=Notes\nshows|No notes yet. Write one and press Save.\n"
     "press|link=Settings\nshows|Settings\n",
     "C.UTF-8", true},
    {"MyKelComputer", {"--my-kel-computer"}, "shows|Welcome\n"},
    {"Photos", {"--kel-photos"}, "shows|No photos in this library yet.\n"},
    {"Instances", {"--instances"}, "shows|Instances\n"},
    {"Vaultrin", {"--vaultrin"}, "shows|Workbench\n"},
    {"VopIrWithoutAnId", {"--vop-ir"}, "shows|Welcome\n"},
    {"VopIrPhotos", {"--vop-ir", "kel-photos"}, "shows|Library\n"},
    {"DesktopShell", {"--desktop-shell"}, ""},
    {"TwinOstrivel", {"--twin-ostrivel"}, "shows|Welcome\n"},
};

INSTANTIATE_TEST_SUITE_P(Flags, InstalledFirstStart, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
