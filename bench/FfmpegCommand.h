#pragma once

// The ffmpeg command as a yardstick for the media benchmarks: one run of it
// per benchmark iteration, as a separate process (its start-up counts). The
// command (Debian package "ffmpeg") is optional: without it the benchmark
// reports an error and the others of the program still run.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace sonark::bench {

// Runs `args` (args[0] is "ffmpeg") once per iteration of `state`.
inline void timeFfmpeg(benchmark::State& state, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("the ffmpeg command is not installed");
            return;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
    }
}

}  // namespace sonark::bench
