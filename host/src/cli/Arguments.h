#pragma once

// What every command shares: the parsed command line, failures with their exit
// codes, option parsing, and opening the plug-in with --load-state and --set.

#include "korvane/host/cli/CommandLine.h"
#include "korvane/host/Result.h"
#include "korvane/host/session/PluginSession.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace korvane::host::cli
{

/** A failure with the exit code that goes with it. */
struct Failure
{
    std::string message;
    int code = exitFailure;
};

/** What a command returns: nothing on success. */
using Outcome = std::optional<Failure>;

Failure usageError (std::string message);

/** The failure of a Status, or nothing when it succeeded. */
Outcome toFailure (const Status& status);

/** The command line after parsing: the command, the bundle, and every option
    with its values in the order given. */
struct Arguments
{
    std::string command;
    std::string bundle;
    std::map<std::string, std::vector<std::string>> options;

    bool has (const std::string& name) const { return options.count (name) != 0; }
    const std::string& get (const std::string& name) const { return options.at (name).back(); }
    std::vector<std::string> all (const std::string& name) const;
};

using OptionSet = std::set<std::string>;

/** The union of several option sets. */
OptionSet joined (std::initializer_list<OptionSet> sets);

/** Rate, block size and channel count. */
extern const OptionSet settingsOptions;

/** One entry of the command table: its name, the options it takes and what it does. */
struct Command
{
    const char* name;
    OptionSet options;
    Outcome (*run) (const Arguments&, std::ostream& out);
};

/** Splits `args` into the command, the bundle and the options that `command` takes. */
Outcome parseArguments (const std::vector<std::string>& args, const std::vector<Command>& table,
                        Arguments& parsed, const Command*& command);

/** A path from the command line, relative to the working directory unless absolute. */
juce::File fileFromArgument (const std::string& path);

std::optional<double> parseNumber (const std::string& text);
std::optional<long long> parseInteger (const std::string& text);

/** Reads option `name` as a number into `value`, if given. */
Outcome numberOption (const Arguments& a, const std::string& name, double& value);

/** Reads option `name` as a whole number in low..high into `value`, if given. */
Outcome integerOption (const Arguments& a, const std::string& name, long long low, long long high, int& value);

/** Rate, block size and channels from the options, over the given defaults. */
Outcome parseSettings (const Arguments& a, ProcessSettings& settings);

/** "latency N frames, oversampling Fx" and, where the rate brings the factor
    asked for down, what was asked: a line, or nothing without either. */
std::string latencyReport (PluginSession& session, double sampleRate);

/** Loads the plug-in and applies --load-state, then the --set values. */
Outcome openSession (const Arguments& a, const ProcessSettings& settings, std::unique_ptr<PluginSession>& session);

} // namespace korvane::host::cli
