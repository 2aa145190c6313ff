#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvane::host
{

/** Exit codes of korvane-host. */
enum ExitCode
{
    exitOk = 0,
    exitFailure = 1,    // the command was understood but could not be carried out
    exitUsage = 2       // the command line itself is wrong
};

/** The usage text of `korvane-host --help`. */
std::string usageText();

/** Runs korvane-host with its arguments (without the program name). Reports go
    to `out`; a failure is one line on `err`. Must run on the message thread. */
int runCommandLine (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace korvane::host
