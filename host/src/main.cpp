/*
 * Passes the arguments, without the program name, to runCommandLine and returns its exit code, or
 * exitFailure when a standard exception escapes.
 */
#include "korvane/host/cli/CommandLine.h"
#include "korvane/host/window/HostProcess.h"

#include <exception>
#include <iostream>

int main (int argc, char* argv[])
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    try
    {
        // Lives until runCommandLine has returned or thrown.
        const korvane::host::HostProcess hostProcess;
        return korvane::host::runCommandLine (args, std::cout, std::cerr);
    }
    catch (const std::exception& e)
    {
        std::cerr << "korvane-host: " << e.what() << std::endl;
        return korvane::host::exitFailure;
    }
}
