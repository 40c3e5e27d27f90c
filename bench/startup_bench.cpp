#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// Start-up of the program as far as it goes without a display: process launch, dynamic linking
// of the Qt stack, and the version answer.
static void BM_ProgramStartToVersion(benchmark::State& state) {
    const std::string cmd = std::string(KEL_DESKTOP_BINARY) + " --version";
    for (auto _ : state) {
        FILE* pipe = popen(cmd.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("popen failed");
            break;
        }
        char buf[128];
        while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        }
        if (pclose(pipe) != 0) {
            state.SkipWithError("kel-desktop --version failed");
            break;
        }
    }
}
BENCHMARK(BM_ProgramStartToVersion)->Unit(benchmark::kMillisecond);
