/*
 * Chooses what the process does from its first argument and returns the chosen command's result as
 * the exit status. The service and channel commands receive the arguments after their name
 * unparsed, while serve has its options parsed here before the daemon runs. Missing or
 * unrecognised commands print the usage text to stderr and return 2.
 */
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "agent_identity.hpp"
#include "cli.hpp"
#include "recognizer.hpp"
#include "runtime_handoff.hpp"
#include "server.hpp"
#include "service.hpp"

namespace {

constexpr const char* kUsage =
    "usage: kel-linux-x64 service status|start|stop [options]\n"
    "       kel-linux-x64 serve --port N [options]\n"
    "       kel-linux-x64 channel connect [--port N] [--agent NAME] [--json]\n"
    "       BUN_BE_BUN=1 kel-linux-x64 <runtime arguments>\n";

}  // namespace

int main(int argc, char** argv) {
    // Checked before anything is parsed: in this mode every argument belongs to the runtime.
    if (const char* be_bun = std::getenv("BUN_BE_BUN"); be_bun != nullptr && std::strcmp(be_bun, "1") == 0)
        return kel::hand_off_to_javascript_runtime(argc, argv);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (args[0] == "service") return kel::run_service_command(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args[0] == "channel") return kel::run_channel_command(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args[0] == "serve") {
        auto options = kel::parse_daemon_options(std::vector<std::string>(args.begin() + 1, args.end()));
        // Bad options end the process with status 2 before run_serve is called.
        if (!options) {
            std::cerr << "kel-linux-x64: " << options.error() << "\n";
            return 2;
        }
        return kel::run_serve(*options);
    }
    // The transcribe action's own child process, started by the daemon with its limits in place.
    if (args[0] == "recognize" && args.size() == 2) return kel::run_recognizer_command(args[1]);
    // A recognize command without exactly one argument also ends up here.
    std::cerr << kUsage;
    return 2;
}
