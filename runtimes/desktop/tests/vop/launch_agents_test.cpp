/*
 * Checks how an agent's label is read from its property list and how unloaded agents are loaded
 * through launchctl. A shell script placed first on PATH plays launchctl: it appends its arguments
 * to calls.txt and answers from loaded.txt and failing.txt. Each restore test points HOME at a
 * temporary folder, captures stderr around the call, and then compares the returned labels, the
 * messages or the logged calls.
 */
#include "vop/launch_agents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes before the function returns, so a script or list written
// here is complete when another process opens it.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
std::string read_agent_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The caller passes the whole element that follows the Label key, tags included, so tests can vary
// its spacing. The Program string after it must not be mistaken for the label.
std::string plist(const std::string& label_element) {
    return "<?xml version=\"1.0\"?>\n<plist><dict>\n<key>Label</key>\n" + label_element +
           "\n<key>Program</key><string>/x</string>\n</dict></plist>\n";
}

// A fake launchctl: logs its arguments; "print" succeeds for labels listed in loaded.txt;
// "bootstrap" succeeds unless the path's file name is listed in failing.txt.
void install_fake_launchctl(const fs::path& bin, const fs::path& state) {
    // For "print gui/501/lab.ok" the expansion strips through the second slash, leaving "lab.ok",
    // which must equal a whole line of loaded.txt. For "bootstrap gui/501 /dir/x.plist" the third
    // argument's file name is looked up in failing.txt. Exit 113 means not loaded and 5 means the
    // load failed.
    write_file(bin / "launchctl",
               "#!/bin/sh\n"
               "echo \"$*\" >> '" +
                   (state / "calls.txt").string() +
                   "'\n"
                   "case \"$1\" in\n"
                   "  print) grep -qxF \"${2#*/*/}\" '" +
                   (state / "loaded.txt").string() +
                   "' && exit 0; exit 113;;\n"
                   "  bootstrap) grep -qxF \"$(basename \"$3\")\" '" +
                   (state / "failing.txt").string() +
                   "' && exit 5; exit 0;;\n"
                   "esac\nexit 1\n");
    // The script is found by name on PATH, which needs its execute bit.
    fs::permissions(bin / "launchctl", fs::perms::owner_all);
    // Both lists start empty, so nothing is loaded and no bootstrap fails until a test rewrites
    // them. Writing them also creates the state folder, which the script needs for calls.txt.
    write_file(state / "loaded.txt", "");
    write_file(state / "failing.txt", "");
}

std::string prefix() {
    return std::string(vop::kFactorySupervisorLabelPrefix);
}

}  // namespace

TEST(LaunchAgents, LabelFromThePropertyList) {
    const std::string file = prefix() + ".main.plist";
    struct Row {
        std::string text;
        std::string label;
    };
    // Text around the label is trimmed. A missing, blank or unclosed label falls back to the file
    // name without ".plist". The element right after the first Label key decides: an integer there
    // means the fallback, even though a later Label key has a string.
    const std::vector<Row> rows = {
        {plist("<string>\n   com.x.agent  \n</string>"), "com.x.agent"},
        {"<plist><dict><key>Program</key><string>/x</string></dict></plist>", prefix() + ".main"},
        {plist("<string>   </string>"), prefix() + ".main"},
        {"<key>Label</key><integer>1</integer><key>Label</key><string>late</string>",
         prefix() + ".main"},
        {"<key>Label</key><string>open", prefix() + ".main"},
        {"", prefix() + ".main"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(vop::launch_agent_label(row.text, file), row.label) << row.text;
    // One ".plist" is removed, not each one in a row.
    EXPECT_EQ(vop::launch_agent_label("", prefix() + ".a.plist.plist"), prefix() + ".a");
}

TEST(LaunchAgents, LoadsOnlyUnloadedAgentsAndReportsEachAttempt) {
    test_support::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    const fs::path state = dir.path() / "state";
    install_fake_launchctl(bin, state);
    const fs::path agents = dir.path() / "home/Library/LaunchAgents";
    // Labels differ from the file names, so the checks show which of the two was used. The "bad"
    // file has no label and must go by its name. The last two files miss the ".plist" ending or
    // the prefix and must be passed over.
    write_file(agents / (prefix() + ".loaded.plist"), plist("<string>lab.loaded</string>"));
    write_file(agents / (prefix() + ".ok.plist"), plist("<string> lab.ok </string>"));
    write_file(agents / (prefix() + ".bad.plist"), "no label here");
    write_file(agents / (prefix() + ".old.plist.bak"), plist("<string>lab.bak</string>"));
    write_file(agents / "com.other.agent.plist", plist("<string>lab.other</string>"));
    // loaded.txt is matched by label, failing.txt by file name.
    write_file(state / "loaded.txt", "lab.loaded\n");
    write_file(state / "failing.txt", prefix() + ".bad.plist\n");

    test_support::ScopedEnv home("HOME", (dir.path() / "home").string());
    // The fake folder comes first so its launchctl wins. The rest of PATH stays because the script
    // calls grep and basename.
    test_support::ScopedEnv path("PATH", bin.string() + ":" + std::string(std::getenv("PATH")));
    testing::internal::CaptureStderr();
    const auto restored = vop::restore_factory_supervisor_launch_agents();
    const std::string err = testing::internal::GetCapturedStderr();

    // The result names agents that were loaded by this call, so neither the already loaded one nor
    // the failed one appears.
    EXPECT_EQ(restored, std::vector<std::string>{"lab.ok"});
    EXPECT_NE(err.find("kel-desktop: re-bootstrapped factory supervisor LaunchAgent lab.ok\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("kel-desktop: failed to bootstrap factory supervisor LaunchAgent " +
                       prefix() + ".bad\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("lab.loaded"), std::string::npos);
    // One line for each of the two attempts; an agent that is already loaded says nothing.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);

    const std::string calls = read_agent_file(state / "calls.txt");
    const std::string domain = "gui/" + std::to_string(::getuid());
    // The loaded agent is asked about with "print", and the next check shows that no bootstrap
    // followed.
    EXPECT_NE(calls.find("print " + domain + "/lab.loaded\n"), std::string::npos) << calls;
    EXPECT_EQ(
        calls.find("bootstrap " + domain + " " + (agents / (prefix() + ".loaded.plist")).string()),
        std::string::npos);
    EXPECT_NE(calls.find("bootstrap " + domain + " " +
                         (agents / (prefix() + ".ok.plist")).string() + "\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("lab.bak"), std::string::npos);
    EXPECT_EQ(calls.find("lab.other"), std::string::npos);
}

TEST(LaunchAgents, GivesUpSilentlyWithoutHomeOrAgentsDirectory) {
    test_support::TempDir dir;
    install_fake_launchctl(dir.path() / "bin", dir.path() / "state");
    test_support::ScopedEnv path(
        "PATH", (dir.path() / "bin").string() + ":" + std::string(std::getenv("PATH")));
    // The first value leaves HOME unset; the second names a home that has no Library/LaunchAgents
    // folder.
    for (const std::optional<std::string>& home_value :
         {std::optional<std::string>(),
          std::optional<std::string>((dir.path() / "nohome").string())}) {
        test_support::ScopedEnv home("HOME", home_value);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(vop::restore_factory_supervisor_launch_agents().empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // The script creates calls.txt on its first run, so its absence shows that launchctl was not
    // started.
    EXPECT_FALSE(fs::exists(dir.path() / "state/calls.txt"));
}

TEST(LaunchAgents, WithoutLaunchctlOnPathOneDiagnosticLine) {
    test_support::TempDir dir;
    write_file(dir.path() / "home/Library/LaunchAgents" / (prefix() + ".ok.plist"),
               plist("<string>lab.ok</string>"));
    test_support::ScopedEnv home("HOME", (dir.path() / "home").string());
    // PATH is replaced, not extended, so a launchctl installed on the machine cannot be found
    // either.
    test_support::ScopedEnv path("PATH", (dir.path() / "empty-bin").string());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vop::restore_factory_supervisor_launch_agents().empty());
    // The whole of stderr is compared, so any further line for the waiting agent would fail the
    // test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kel-desktop: launch-agent repair unsupported\n");
}
