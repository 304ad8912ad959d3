#pragma once

// Runs the registered benchmarks with their report on the original standard output, and
// everything else the code under measurement prints (log lines) sent to /dev/null.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

inline int runBenchmarksWithQuietOutput(int argc, char** argv) {
    const int reportFd = dup(STDOUT_FILENO);
    std::fflush(stdout);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    std::ofstream report("/dev/fd/" + std::to_string(reportFd));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
