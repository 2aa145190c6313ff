#pragma once

#include <string>
#include <vector>

namespace korvane::host::test
{

/** How a child process ended and what it wrote. */
struct ChildOutcome
{
    bool started = false;
    bool exitedNormally = false;    // false when a signal (a crash) ended it
    int exitCode = -1;
    std::string out, err;
};

/** Runs a program with arguments (no shell), stdin closed, and collects its
    standard output and standard error separately. */
ChildOutcome runChild (const std::string& program, const std::vector<std::string>& args);

} // namespace korvane::host::test
