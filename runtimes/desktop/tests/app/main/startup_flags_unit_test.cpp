/*
 * Checks which windows a command line opens at start-up. Most tests pass arguments, a port and
 * environment values through choose(), which turns the resulting open requests into one line of
 * text per window, and compare those lines with a table. The order of the lines is part of the
 * check. The last two tests look at other steps: whether the requests include a web view, and what
 * the scan records before any precedence is applied.
 */
#include <gtest/gtest.h>

#include "app/main/open_request_text.hpp"
#include "app/main/startup_flags.hpp"

namespace {

using app::StartupEnv;
using Lines = std::vector<std::string>;

// Puts the program's name in front, as a real command line has it, so the rows list just what a
// person types. A line gives the kind of window, its id, what it shows, its place and its size.
Lines choose(std::vector<std::string> args, const StartupEnv& env = {}, std::uint16_t port = 4900) {
    args.insert(args.begin(), "kel-desktop");
    return test_support::requests_text(app::startup_open_requests(args, port, env));
}

// The window opened when no flag chooses another, so it is also what a row expects when its flag
// is ignored.
const std::string kMain =
    "native vop-ir:my-kel-computer my-kel-computer my-kel-computer centred 1440x900";

TEST(StartupWindowChoice, EachPrecedenceEntryOpensItsWindows) {
    struct Row {
        std::vector<std::string> args;
        Lines want;
    };
    // Compared windows stand side by side: the left one starts at 24 and is 1180 wide, so it ends
    // at 1204, and the right one starts 20 further on at 1224. For the twin, 24 + 960 = 984 and 16
    // more give 1000. A --vop-ir with a value replaces the main window, and the part before the
    // colon names the tinket: notes:draft gives notes. A bare --vop-ir and --twin-ostrivel add
    // their windows after the main one, or after the shell when that replaces it.
    const Row rows[] = {
        {{"--compare-vop-site", "/s/blog", "blog", "http://localhost:5000/"},
         {"native compare:vop-site:blog vop-site:/s/blog blog at 24,64 1180x840",
          "web compare:web-site:blog http://localhost:5000/ at 1224,64 1180x840"}},
        {{"--vop-site", "/s/blog", "blog"},
         {"native vop-ir:vop-site:blog vop-site:/s/blog blog centred 1380x880"}},
        {{"--compare-vop-app", "/a/notes", "notes", "http://notes.localhost:4900/"},
         {"native compare:vop-app:notes vop-app:/a/notes notes at 24,64 1180x820",
          "web compare:web:notes http://notes.localhost:4900/ at 1224,64 1180x820"}},
        {{"--compare-showcase-dsl"},
         {"native compare:native:showcase-dsl showcase-dsl showcase-dsl at 24,64 1180x820",
          "web compare:web:showcase-dsl http://showcase-dsl.localhost:4900/app at 1224,64 "
          "1180x820"}},
        {{"--showcase-dsl"},
         {"native vop-ir:showcase-dsl showcase-dsl showcase-dsl centred 1320x860"}},
        {{"--compare-instances"},
         {"native compare:native:instances instances instances at 24,64 1180x820",
          "web compare:web:instances http://instances.localhost:4900/ at 1224,64 1180x820"}},
        {{"--my-kel-computer"}, {kMain}},
        {{"--spatial-desktop"}, {kMain}},
        {{"--kel-photos"}, {"native vop-ir:kel-photos kel-photos kel-photos centred 1440x900"}},
        {{"--instances"}, {"native vop-ir:instances instances instances centred 1380x860"}},
        {{"--compare-workbench"},
         {"native compare:native:vaultrin-ostrivel vaultrin:ostrivel vaultrin at 24,64 1180x780",
          "web compare:web:vaultrin-ostrivel http://localhost:4900/ostrivel?view=photos at 1224,64 "
          "1180x780"}},
        {{"--vaultrin"}, {"native vop-ir:vaultrin vaultrin vaultrin centred 1440x900"}},
        {{"--vaultrin", "north"},
         {"native vop-ir:vaultrin:north vaultrin:north vaultrin centred 1440x900"}},
        {{"--vop-ir", "notes:draft"},
         {"native vop-ir:notes:draft notes:draft notes centred 1440x900"}},
        {{}, {kMain}},
        {{"--desktop-shell"}, {"shell main"}},
        {{"--vop-ir"},
         {kMain, "native vop-ir:vaultrin-workbench vaultrin:workbench vaultrin centred 1240x820"}},
        {{"--twin-ostrivel"},
         {kMain, "native twin:native:ostrivel vaultrin:ostrivel vaultrin at 24,72 960x760",
          "web twin:web:ostrivel http://localhost:4900/ostrivel at 1000,72 960x760"}},
        {{"--desktop-shell", "--vop-ir", "--twin-ostrivel"},
         {"shell main",
          "native vop-ir:vaultrin-workbench vaultrin:workbench vaultrin centred 1240x820",
          "native twin:native:ostrivel vaultrin:ostrivel vaultrin at 24,72 960x760",
          "web twin:web:ostrivel http://localhost:4900/ostrivel at 1000,72 960x760"}},
    };
    for (const auto& row : rows) {
        // Prints the arguments on a failure, as all rows fail at this same line.
        EXPECT_EQ(choose(row.args), row.want) << ::testing::PrintToString(row.args);
    }
}

// A following flag is not taken as a value: in "--vop-ir --instances" the first flag stays bare
// and the instances window wins, without the workbench window. A single "-" does count as a value.
// Of two --vop-ir values the first is used. --vop-site without a name takes corvane-site, and
// without a folder it counts as absent.
TEST(StartupWindowChoice, FlagEdgeCases) {
    struct Row {
        std::vector<std::string> args;
        Lines want;
    };
    const std::string instances = "native vop-ir:instances instances instances centred 1380x860";
    // A rejected compare flag leaves the choice to the rest of the line: example.com is not
    // loopback, so --instances opens its window, while "/a notes" lacks the third value and
    // nothing else is given, so the main window opens. With both compare flags complete, the site
    // wins although it is written second.
    const Row rows[] = {
        // A higher entry wins; the shell and the twin only act on the default entry.
        {{"--desktop-shell", "--instances"}, {instances}},
        {{"--instances", "--showcase-dsl"},
         {"native vop-ir:showcase-dsl showcase-dsl showcase-dsl centred 1320x860"}},
        {{"--twin-ostrivel", "--instances"}, {instances}},
        // Values: an app id that begins with ":" has an empty tinket text.
        {{"--vop-ir", "vaultrin:workbench"},
         {"native vop-ir:vaultrin:workbench vaultrin:workbench vaultrin centred 1440x900"}},
        {{"--vop-ir", ":draft"}, {"native vop-ir::draft :draft vaultrin centred 1440x900"}},
        {{"--vop-ir", "--instances"}, {instances}},
        {{"--vop-ir", "first", "--vop-ir", "second"},
         {"native vop-ir:first first first centred 1440x900"}},
        {{"--vop-site", "/s/site"},
         {"native vop-ir:vop-site:corvane-site vop-site:/s/site corvane-site centred 1380x880"}},
        {{"--vop-site", "-"},
         {"native vop-ir:vop-site:corvane-site vop-site:- corvane-site centred 1380x880"}},
        {{"--vop-site"}, {kMain}},
        {{"--vop-site", "--kel-photos"},
         {"native vop-ir:kel-photos kel-photos kel-photos centred 1440x900"}},
        // Compare flags need all three values and a loopback URL, else they are absent.
        {{"--compare-vop-site", "/s", "blog", "http://example.com/", "--instances"}, {instances}},
        {{"--compare-vop-app", "/a", "notes"}, {kMain}},
        {{"--compare-vop-app", "/a", "notes", "http://localhost:1/", "--compare-vop-site", "/s",
          "x", "http://localhost:2/"},
         {"native compare:vop-site:x vop-site:/s x at 24,64 1180x840",
          "web compare:web-site:x http://localhost:2/ at 1224,64 1180x840"}},
        // Whole arguments, exact and case-sensitive.
        {{"--vop-ir=notes"}, {kMain}},
        {{"--Instances"}, {kMain}},
        {{"instances"}, {kMain}},
        // Not window flags.
        {{"--settings", "/etc/kel.json"}, {kMain}},
        {{"--version"}, {kMain}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(choose(row.args), row.want) << ::testing::PrintToString(row.args);
    }
}

TEST(StartupWindowChoice, WebPortAndCompareUrlsFromTheEnvironment) {
    // The native half of a pair does not depend on the environment, so it is written once here and
    // each row gives just the web half.
    const std::string workbench_native =
        "native compare:native:vaultrin-ostrivel vaultrin:ostrivel vaultrin at 24,64 1180x780";
    const std::string showcase_native =
        "native compare:native:showcase-dsl showcase-dsl showcase-dsl at 24,64 1180x820";
    struct Row {
        std::string flag;
        StartupEnv env;
        std::string web;
    };
    const Row rows[] = {
        {"--compare-workbench",
         {},
         "web compare:web:vaultrin-ostrivel http://localhost:4900/ostrivel?view=photos at 1224,64 "
         "1180x780"},
        {"--compare-workbench",
         {.web_port = "5100"},
         "web compare:web:vaultrin-ostrivel http://localhost:5100/ostrivel?view=photos at 1224,64 "
         "1180x780"},
        {"--compare-workbench",
         {.web_port = "nope"},
         "web compare:web:vaultrin-ostrivel http://localhost:4900/ostrivel?view=photos at 1224,64 "
         "1180x780"},
        {"--compare-workbench",
         {.compare_web_url = "http://127.0.0.1:7000/w"},
         "web compare:web:vaultrin-ostrivel http://127.0.0.1:7000/w at 1224,64 1180x780"},
        {"--compare-workbench",
         {.compare_web_url = "https://example.com/w"},
         "web compare:web:vaultrin-ostrivel http://localhost:4900/ostrivel?view=photos at 1224,64 "
         "1180x780"},
        {"--compare-showcase-dsl",
         {.web_port = "+5200"},
         "web compare:web:showcase-dsl http://showcase-dsl.localhost:5200/app at 1224,64 1180x820"},
        {"--compare-showcase-dsl",
         {.showcase_web_url = "http://localhost:3000/show"},
         "web compare:web:showcase-dsl http://localhost:3000/show at 1224,64 1180x820"},
        {"--compare-showcase-dsl",
         {.showcase_web_url = "http://10.0.0.2:3000/show"},
         "web compare:web:showcase-dsl http://showcase-dsl.localhost:4900/app at 1224,64 1180x820"},
        {"--compare-instances",
         {.web_port = "5100"},
         "web compare:web:instances http://instances.localhost:5100/ at 1224,64 1180x820"},
    };
    for (const auto& row : rows) {
        const auto got = choose({row.flag}, row.env);
        // Stops the test here if the pair is incomplete, as the lines below read both elements.
        ASSERT_EQ(got.size(), 2u) << row.flag;
        // The flag picks the expected native line; what is left after the first two is
        // --compare-instances.
        EXPECT_EQ(got[0],
                  row.flag == "--compare-workbench" ? workbench_native
                  : row.flag == "--compare-showcase-dsl"
                      ? showcase_native
                      : "native compare:native:instances instances instances at 24,64 1180x820");
        EXPECT_EQ(got[1], row.web) << row.flag;
    }
}

TEST(StartupWindowChoice, EveryWindowGetsTheDaemonPortNotTheWebPort) {
    // The twin's web side is on the daemon port even when a web port is set.
    const auto got = choose({"--twin-ostrivel"}, {.web_port = "5100"}, 4321);
    // The main window, the native twin and the web twin, in this order, so the address to check is
    // in the last line.
    ASSERT_EQ(got.size(), 3u);
    // 4321 is the port passed to choose(); the 5100 from the environment must not appear.
    EXPECT_EQ(got[2], "web twin:web:ostrivel http://localhost:4321/ostrivel at 1000,72 960x760");
}

// Start-up loads the GL driver ahead only for these: a page window draws without GL.
TEST(StartupWindowChoice, OnlyWebWindowsAndTheShellCountAsWebViews) {
    struct Row {
        std::vector<std::string> flags;
        bool web;
    };
    // One web window among the requests is enough: --compare-instances and --twin-ostrivel open
    // native windows as well and still count.
    for (const auto& row : std::vector<Row>{{{}, false},
                                            {{"--kel-photos"}, false},
                                            {{"--showcase-dsl"}, false},
                                            {{"--desktop-shell"}, true},
                                            {{"--compare-instances"}, true},
                                            {{"--twin-ostrivel"}, true}}) {
        // Builds the command line itself because opens_web_view() needs the requests and choose()
        // gives their text.
        std::vector<std::string> args{"kel-desktop"};
        args.insert(args.end(), row.flags.begin(), row.flags.end());
        EXPECT_EQ(app::opens_web_view(app::startup_open_requests(args, 4900, {})), row.web)
            << (row.flags.empty() ? "no flags" : row.flags.front());
    }
}

TEST(StartupFlagScan, RecordsEveryFlag) {
    // The scan records flags that exclude each other side by side; choosing between them comes
    // later. --vaultrin and --vop-ir are each followed by another flag, so both are scanned
    // without a value.
    const auto flags = app::scan_startup_flags(
        {"kel-desktop", "--desktop-shell", "--spatial-desktop", "--kel-photos", "--instances",
         "--compare-instances", "--twin-ostrivel", "--vaultrin", "--vop-ir", "--compare-workbench",
         "--showcase-dsl", "--compare-showcase-dsl", "--vop-site", "/d"});
    app::StartupFlags want;
    // my_computer is set by --spatial-desktop here, as --my-kel-computer is not on the line.
    want.desktop_shell = want.my_computer = want.photos = want.instances = true;
    want.compare_instances = want.twin_workspace_service = true;
    // Without a value the flag stands for the plain app id; with one, as in "--vaultrin north",
    // the window shows vaultrin:north.
    want.vaultrin_app = "vaultrin";
    want.vop_ir_present = true;
    want.compare_workbench = want.showcase = want.compare_showcase = true;
    // The folder is given without a name, so the default name is filled in during the scan
    // already.
    want.site = app::SiteFlag{"/d", "corvane-site"};
    // Compares the whole struct, so a flag that was set without being on the line fails as well as
    // one that was missed.
    EXPECT_EQ(flags, want);
}

}  // namespace
