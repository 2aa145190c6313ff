// korvane-host's command line: the table of commands, the usage text, and the
// dispatch from a parsed command line to the command it names.

#include "korvane/host/cli/CommandLine.h"

#include "Commands.h"

#include <algorithm>

namespace korvane::host
{
namespace
{

// The table lives until the program ends, which keeps valid the Command pointer that
// parseArguments hands to runCommandLine.
const std::vector<cli::Command>& commandTable()
{
    // Built at the first call, not as a global: processCommand reads settingsOptions, which is
    // defined in another source file, and globals of different files have no fixed order of
    // construction between them.
    static const std::vector<cli::Command> table {
        cli::infoCommand(),
        cli::paramsCommand(),
        cli::layoutsCommand(),
        cli::programsCommand(),
        cli::processCommand(),
        cli::editorCommand(),
        cli::responseCommand(),
    };
    return table;
}

/** One line, whatever the message holds. */
std::string oneLine (std::string text)
{
    // Each character is replaced one for one, so the length stays the same and "\r\n" becomes two
    // spaces.
    std::replace (text.begin(), text.end(), '\n', ' ');
    std::replace (text.begin(), text.end(), '\r', ' ');
    return text;
}

// Looks at every word, wherever it stands, so "process --out --help" shows the help instead of
// writing to a file of that name. The match is exact: "--help=x" does not count.
bool asksForHelp (const std::vector<std::string>& args)
{
    return std::any_of (args.begin(), args.end(), [] (const std::string& s) { return s == "--help" || s == "-h"; });
}

} // namespace

// Written by hand, not derived from the command table. An option added to a Command's set is
// accepted without appearing here, so both places need the change.
std::string usageText()
{
    // A raw string: line breaks and spaces are printed as they stand, and the text already ends
    // with a newline. A closing parenthesis directly followed by a double quote would end it
    // early.
    return R"(usage: korvane-host <command> <bundle.vst3> [options]

Loads a VST3 bundle as a DAW does and works with the plug-in inside it.

commands:
  info <bundle>      the module's factory and its classes (class IDs in hex,
                     categories, names, vendor, version, subcategories, SDK)
  params <bundle>    the parameters: index, VST3 ID, name, default, value, text
                     options: --set, --load-state, --rate, --block, --channels
  layouts <bundle>   whether mono, stereo and 5.1 in/out are accepted
  programs <bundle>  the program lists and program names the edit controller
                     publishes (IUnitInfo), read as a DAW reads them
  process <bundle>   renders audio through the plug-in into a 32-bit float WAV
  editor <bundle>    opens the plug-in's editor in a window (needs an X display)
  response <bundle>  measures the magnitude response at 48 kHz with a sweep and
                     writes it as a plot (PNG) and/or a table (CSV)

The bundle is a .vst3 or, for params, process and response, an .lv2 bundle.

process options:
  --out FILE.wav             the output file (required)
  --in FILE.wav              the input file (mono or stereo); without it a
                             generated signal is processed:
  --signal sine|noise|sweep  the signal (default sine)
  --freq HZ                  sine frequency (default 1000)
  --from HZ --to HZ          sweep range, logarithmic (default 20 to 20000)
  --seconds S                length (default 2)
  --amplitude A              peak level, linear (default 0.5)
  --seed N                   noise seed (default 1)
  --rate HZ                  sample rate (default 48000, or the input's)
  --block N                  block size in frames (default 512)
  --channels 1|2             mono or stereo (default 2, or the input's)
  --set ID=VALUE             sets a parameter to a normalised value in 0..1
                             before processing (repeatable); ID is the
                             plug-in's parameter ID (e.g. level1) or its
                             decimal VST3 ID
  --load-state FILE          loads a .vstpreset before processing
  --oversampling 1|2|4|8     runs the plug-in's chain at that many times the
                             rate (in its state, or on an LV2's port; after
                             --load-state); the output is later by the
                             latency, printed with the factor in force (at
                             high rates less than asked: within 384 kHz)
  --save-state FILE          saves the state as a .vstpreset after processing

editor options:
  --screenshot FILE.png      saves a picture of the editor once it has painted
  --cycles N                 opens and closes the editor N times (default 1)
  --show-ms MS               how long each opening lasts (default 500)
  --audio-block N            meanwhile processes audio on a thread of its own,
                             in blocks of N frames at 48 kHz in real time, as
                             a DAW's audio thread does (default 0: none)
  --scale S                  sends the plug-in the content scale S, as a host
                             on a HiDPI screen does (default 1: none sent)
  --set ID=VALUE, --load-state FILE   as for process

response options:
  --png FILE.png             the plot: 10 Hz to 24 kHz, dB, settings in the title
  --csv FILE.csv             the table: frequency_hz,magnitude_db
  --amplitude A              the sweep's peak level, linear (default 0.25)
  --set ID=VALUE, --load-state FILE, --oversampling N   as for process

Exit status: 0 on success, 1 when the work failed, 2 for a wrong command line.
)";
}

// Results go to `out`; a failure becomes a single line on `err`, and the return value is the
// process's exit code.
int runCommandLine (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Tested before parsing, because parseArguments would reject "process --help" for its missing
    // value or unknown option; help ends with exitOk even if the other words are wrong.
    if (asksForHelp (args))
    {
        out << usageText();
        return exitOk;
    }

    cli::Arguments parsed;
    // Stays null when no command matches, so it may be followed only after parsing has succeeded.
    const cli::Command* command = nullptr;
    auto failure = cli::parseArguments (args, commandTable(), parsed, command);

    // The same variable takes the command's own outcome, so failures from parsing and from running
    // share one way out.
    if (! failure)
        failure = command->run (parsed, out);

    if (! failure)
        return exitOk;

    err << "korvane-host: " << oneLine (failure->message) << std::endl;
    // The code comes from the failure itself: a command can still report exitUsage from its run
    // function, as process does when --out is missing.
    return failure->code;
}

} // namespace korvane::host
