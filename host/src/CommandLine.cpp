/*
 * Turns a list of argument strings into one run of a plug-in command and an exit code.
 * parseArguments checks the words against the table in commands() and collects raw option text in
 * an Arguments; the chosen run function then converts that text to typed settings, loads the
 * plug-in, does the work and writes its report to the output stream. Failures travel upwards as
 * std::optional<Failure>, where empty means success, and runCommandLine alone prints them. The
 * helpers fill their results through reference parameters, so a caller's default stays in place
 * when an option is absent. Settings must be final before a session is opened, since the plug-in
 * is prepared with them.
 */
#include "korvane/host/CommandLine.h"

#include "korvane/host/AudioFiles.h"
#include "korvane/host/BackgroundProcessing.h"
#include "korvane/host/EditorHost.h"
#include "korvane/host/FactoryInfo.h"
#include "korvane/host/PluginSession.h"
#include "korvane/host/ResponsePlot.h"
#include "korvane/host/Vst3Instance.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace korvane::host
{
namespace
{

//==============================================================================
// Parsing

/** A failure with the exit code that goes with it. */
struct Failure
{
    std::string message;
    // The default lets a run function write Failure { text } for work that failed; usageError sets
    // the other code for a wrong command line.
    int code = exitFailure;
};

// The Failure converts implicitly to std::optional<Failure>, so a parser can return the result
// directly to stop with a message.
Failure usageError (std::string message)
{
    return { std::move (message), exitUsage };
}

// Ties a command name to the options it accepts. parseArguments refuses any option outside the
// set, so an option that a run function reads must also be listed here.
struct CommandSpec
{
    const char* name;
    std::set<std::string> options;
};

const std::set<std::string> settingsOptions { "--rate", "--block", "--channels" };
// Used twice: to build the option set of "process", and in prepareInput to refuse each of these
// together with --in. An option added here therefore becomes incompatible with an input file too.
const std::set<std::string> signalOptions { "--signal", "--freq", "--from", "--to", "--seconds", "--amplitude", "--seed" };
// Options that may occur several times and keep every value in order. parseArguments refuses a
// second occurrence of an option that is not listed here.
const std::set<std::string> repeatableOptions { "--set" };

std::set<std::string> joined (std::initializer_list<std::set<std::string>> sets)
{
    std::set<std::string> all;

    for (const auto& s : sets)
        all.insert (s.begin(), s.end());

    return all;
}

const std::vector<CommandSpec>& commands()
{
    // Built on the first call and then kept for the life of the process. parseArguments calls
    // commands() separately for begin and end and keeps an iterator into it, which works only
    // because each call returns the same vector.
    static const std::vector<CommandSpec> specs {
        { "info", {} },
        { "params", joined ({ settingsOptions, { "--set", "--load-state" } }) },
        { "layouts", {} },
        { "programs", {} },
        { "process", joined ({ settingsOptions, signalOptions, { "--in", "--out", "--set", "--load-state", "--save-state" } }) },
        { "editor", { "--screenshot", "--cycles", "--show-ms", "--audio-block", "--set", "--load-state" } },
        { "response", { "--png", "--csv", "--amplitude", "--set", "--load-state" } },
    };
    return specs;
}

// The command line after the first pass: names checked, values still plain text. Option names keep
// their leading dashes as map keys, and an entry is created only together with a value, so has()
// implies at least one value.
struct Arguments
{
    std::string command;
    std::string bundle;
    std::map<std::string, std::vector<std::string>> options;

    bool has (const std::string& name) const { return options.count (name) != 0; }
    // Throws std::out_of_range for an option that was not given, so check has() first. The
    // returned reference lives as long as this object.
    const std::string& get (const std::string& name) const { return options.at (name).back(); }

    std::vector<std::string> all (const std::string& name) const
    {
        // An absent option yields an empty list, so a caller can loop over the result without
        // asking has() first.
        const auto it = options.find (name);
        return it != options.end() ? it->second : std::vector<std::string> {};
    }
};

// The first word is the command; the bundle path and the options may follow in either order. On
// failure `parsed` may be partly filled and should not be used.
std::optional<Failure> parseArguments (const std::vector<std::string>& args, Arguments& parsed)
{
    if (args.empty())
        return usageError ("no command given (try --help)");

    parsed.command = args.front();
    const auto spec = std::find_if (commands().begin(), commands().end(),
                                    [&] (const CommandSpec& c) { return parsed.command == c.name; });

    // rfind with position 0 is a "starts with" test. It only picks the wording here: a leading
    // dash in the command's place is reported as an unknown option.
    if (spec == commands().end())
        return usageError ((parsed.command.rfind ("-", 0) == 0 ? "unknown option '" : "unknown command '")
                           + parsed.command + "' (try --help)");

    for (size_t i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Only a double dash marks an option; any other word, even one with a single dash, is
        // taken as the bundle path, of which one is accepted.
        if (arg.rfind ("--", 0) != 0)
        {
            if (! parsed.bundle.empty())
                return usageError ("unexpected argument '" + arg + "'");

            parsed.bundle = arg;
            continue;
        }

        // Splits at the first '=' only, so "--set=level1=0.5" gives the name "--set" and the value
        // "level1=0.5". Without a '=', find returns npos and substr yields the whole word.
        const auto equals = arg.find ('=');
        const auto name = arg.substr (0, equals);

        if (spec->options.count (name) == 0)
            return usageError ("unknown option '" + name + "' for " + parsed.command + " (try --help)");

        std::string value;

        // The form with '=' wins; otherwise the next word is consumed whatever it looks like, so
        // that "--amplitude -1" reaches the number parser as "-1". The ++i keeps the loop from
        // reading that word again as an argument.
        if (equals != std::string::npos)
            value = arg.substr (equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return usageError ("option " + name + " needs a value");

        // Must come before the push_back below, which creates the entry that has() looks for.
        if (parsed.has (name) && repeatableOptions.count (name) == 0)
            return usageError ("option " + name + " given more than once");

        parsed.options[name].push_back (value);
    }

    if (parsed.bundle.empty())
        return usageError (parsed.command + " needs the path of a .vst3 bundle");

    return std::nullopt;
}

/** A path from the command line, relative to the working directory unless absolute. */
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Accepts text only if the whole of it is one finite number: "48000" and "4.8e4" pass, while "48k"
// fails because parsing stops at the 'k'.
std::optional<double> parseNumber (const std::string& text)
{
    // Needed because strtod consumes nothing from an empty text, which would leave `end` at its
    // expected place and pass as 0.
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad.
    errno = 0;
    const auto value = std::strtod (text.c_str(), &end);

    // Three separate cases: leftover characters such as "1.5x", a range error such as "1e999", and
    // the words "inf" and "nan", which strtod accepts as numbers.
    if (end != text.c_str() + text.size() || errno != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Works like parseNumber, for whole numbers. Base 10 is fixed, so "010" is ten, and "0x10" or
// "1.5" is refused for the characters left over.
std::optional<long long> parseInteger (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    errno = 0;
    const auto value = std::strtoll (text.c_str(), &end, 10);

    if (end != text.c_str() + text.size() || errno != 0)
        return std::nullopt;

    return value;
}

// Leaves `value` untouched when the option is absent or malformed, so the caller presets it with
// the default. Range checks are up to the caller.
std::optional<Failure> numberOption (const Arguments& a, const std::string& name, double& value)
{
    if (! a.has (name))
        return std::nullopt;

    const auto parsed = parseNumber (a.get (name));

    if (! parsed)
        return usageError ("option " + name + " expects a number, not '" + a.get (name) + "'");

    value = *parsed;
    return std::nullopt;
}

std::optional<Failure> integerOption (const Arguments& a, const std::string& name, long long low, long long high, int& value)
{
    if (! a.has (name))
        return std::nullopt;

    const auto parsed = parseInteger (a.get (name));

    if (! parsed)
        return usageError ("option " + name + " expects a whole number, not '" + a.get (name) + "'");

    // Both limits are inclusive. The comparison is made in long long before the cast below, so a
    // huge number is refused rather than cut down; callers must pass limits that fit in an int.
    if (*parsed < low || *parsed > high)
        return usageError ("option " + name + " must be between " + std::to_string (low) + " and "
                           + std::to_string (high) + ", not " + a.get (name));

    value = static_cast<int> (*parsed);
    return std::nullopt;
}

/** Rate, block size and channels from the options, over the given defaults. */
std::optional<Failure> parseSettings (const Arguments& a, ProcessSettings& settings)
{
    if (auto f = numberOption (a, "--rate", settings.sampleRate))
        return f;

    // A negative rate or 0 is a valid number to parseNumber and is stopped here. Testing has()
    // first guarantees that get() has a text to quote.
    if (a.has ("--rate") && ! (settings.sampleRate > 0.0))
        return usageError ("sample rate must be above 0 Hz, not " + a.get ("--rate"));

    if (a.has ("--block"))
    {
        const auto block = parseInteger (a.get ("--block"));

        if (! block)
            return usageError ("option --block expects a whole number, not '" + a.get ("--block") + "'");

        if (*block < 1)
            return usageError ("block size must be at least 1 frame, not " + a.get ("--block"));

        // 1 << 24 is the 16777216 of the message, and the two must change together. The limit also
        // makes the cast to int below lossless.
        if (*block > (1 << 24))
            return usageError ("block size must be at most 16777216 frames, not " + a.get ("--block"));

        settings.blockSize = static_cast<int> (*block);
    }

    return integerOption (a, "--channels", 1, 2, settings.channels);
}

struct ParameterSetting
{
    std::string id;
    float value = 0.0f;
};

// Splits each --set value at its first '=': "level1=0.5" becomes the ID "level1" and 0.5. An ID
// given twice is kept twice, in order. The range is not checked here, and neither is whether the
// plug-in has such a parameter.
std::optional<Failure> parseParameterSettings (const Arguments& a, std::vector<ParameterSetting>& settings)
{
    for (const auto& text : a.all ("--set"))
    {
        const auto equals = text.find ('=');

        // Position 0 means an empty ID, as in "=0.5". An empty value, as in "level1=", gets past
        // this test and is refused by parseNumber.
        if (equals == std::string::npos || equals == 0)
            return usageError ("--set expects ID=VALUE, not '" + text + "'");

        const auto id = text.substr (0, equals);
        const auto value = parseNumber (text.substr (equals + 1));

        if (! value)
            return usageError ("--set " + id + " expects a number, not '" + text.substr (equals + 1) + "'");

        settings.push_back ({ id, static_cast<float> (*value) });
    }

    return std::nullopt;
}

// Overwrites just the fields whose options were given and leaves the rest of the spec at its
// defaults. It checks syntax only; prepareInput passes the result to validateSignal.
std::optional<Failure> parseSignal (const Arguments& a, SignalSpec& spec)
{
    if (a.has ("--signal"))
    {
        const auto& kind = a.get ("--signal");

        if (kind == "sine")        spec.kind = SignalKind::sine;
        else if (kind == "noise")  spec.kind = SignalKind::noise;
        else if (kind == "sweep")  spec.kind = SignalKind::sweep;
        else return usageError ("unknown signal '" + kind + "' (sine, noise or sweep)");
    }

    // Pairs each option name with the address of the field it fills, so that one call of
    // numberOption serves them all. The first malformed number ends the loop.
    for (const auto& [name, field] : { std::pair<const char*, double*> { "--freq", &spec.frequency },
                                       { "--from", &spec.startFrequency },
                                       { "--to", &spec.endFrequency },
                                       { "--seconds", &spec.seconds },
                                       { "--amplitude", &spec.amplitude } })
        if (auto f = numberOption (a, name, *field))
            return f;

    // Parsed apart from integerOption, which would need limits and would narrow the number to an
    // int.
    if (a.has ("--seed"))
    {
        const auto seed = parseInteger (a.get ("--seed"));

        if (! seed)
            return usageError ("option --seed expects a whole number, not '" + a.get ("--seed") + "'");

        spec.seed = *seed;
    }

    return std::nullopt;
}

//==============================================================================
// Commands

std::optional<Failure> toFailure (const Status& status)
{
    // Success maps to an empty optional, which lets callers write "if (auto f = toFailure (...))
    // return f;" for session and file operations alike.
    if (status.ok())
        return std::nullopt;

    return Failure { status.error(), exitFailure };
}

/** Loads the plug-in and applies --load-state, then the --set values. */
std::optional<Failure> openSession (const Arguments& a, const ProcessSettings& settings,
                                    std::unique_ptr<PluginSession>& session)
{
    std::vector<ParameterSetting> parameterSettings;

    // Done before loading, so that a malformed --set is reported as a usage error without starting
    // the plug-in.
    if (auto f = parseParameterSettings (a, parameterSettings))
        return f;

    auto loaded = PluginSession::load (fileFromArgument (a.bundle), settings);

    if (! loaded)
        return Failure { loaded.error() };

    // Ownership passes to the caller here, before the state and the parameters are applied. If one
    // of those steps fails, the caller's pointer holds the loaded plug-in and releases it when the
    // caller returns.
    session = std::move (*loaded);

    if (a.has ("--load-state"))
        if (auto f = toFailure (session->loadStateFromFile (fileFromArgument (a.get ("--load-state")))))
            return f;

    // Follows the state so that a --set value overrides what the preset holds. The values go in
    // command-line order by the default delivery, hostInterface, and so arrive before any audio is
    // processed.
    for (const auto& setting : parameterSettings)
        if (auto f = toFailure (session->setParameter (setting.id, setting.value)))
            return f;

    return std::nullopt;
}

// Fills up to a column width, and always adds at least one space so that columns never run
// together: a text of 26 or more bytes in a 26-wide column gets exactly one. The width counts
// UTF-8 bytes, so accented names come out slightly short.
std::string padded (const juce::String& text, size_t width)
{
    auto s = text.toStdString();
    return s.size() >= width ? s + " " : s + std::string (width - s.size(), ' ');
}

std::string fixed4 (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.4f", static_cast<double> (value));
    return text;
}

std::optional<Failure> runInfo (const Arguments& a, std::ostream& out)
{
    const auto info = loadFactoryInfo (fileFromArgument (a.bundle).getFullPathName().toStdString());

    if (! info)
        return Failure { info.error() };

    out << formatFactoryInfo (*info);
    return std::nullopt;
}

// Takes the rate, block size and channels because the plug-in is prepared with them while loading.
// The values listed already include --load-state and --set.
std::optional<Failure> runParams (const Arguments& a, std::ostream& out)
{
    ProcessSettings settings;

    if (auto f = parseSettings (a, settings))
        return f;

    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    const auto list = session->parameters();
    out << padded ("index", 7) << padded ("vst3-id", 12) << padded ("name", 26) << padded ("default", 9)
        << padded ("value", 9) << "text\n";

    for (const auto& p : list)
    {
        // A copy, since the list is const and the unit is appended to it.
        auto text = p.text;

        if (p.label.isNotEmpty())
            text << " " << p.label;

        out << padded (juce::String (p.index), 7) << padded (juce::String (p.vstId), 12) << padded (p.name, 26)
            << padded (fixed4 (p.defaultValue), 9) << padded (fixed4 (p.value), 9) << text << "\n";
    }

    out << list.size() << " parameters\n";
    return std::nullopt;
}

std::optional<Failure> runLayouts (const Arguments& a, std::ostream& out)
{
    std::unique_ptr<PluginSession> session;

    // "layouts" accepts no options, so openSession merely loads the plug-in here, with default
    // settings.
    if (auto f = openSession (a, ProcessSettings {}, session))
        return f;

    const auto support = session->supportedLayouts();
    const auto yesNo = [] (bool b) { return b ? "yes" : "no"; };
    out << "mono   in/out: " << yesNo (support.mono) << "\n"
        << "stereo in/out: " << yesNo (support.stereo) << "\n"
        << "5.1    in/out: " << yesNo (support.surround51) << "\n";
    return std::nullopt;
}

std::optional<Failure> runPrograms (const Arguments& a, std::ostream& out)
{
    // Goes through Vst3Instance rather than a PluginSession, because the program lists are read
    // from the edit controller's IUnitInfo.
    auto instance = Vst3Instance::load (fileFromArgument (a.bundle).getFullPathName().toStdString());

    if (! instance)
        return Failure { instance.error() };

    const auto lists = (*instance)->programLists();

    if (! lists)
        return Failure { lists.error() };

    out << formatProgramLists (*lists);
    return std::nullopt;
}

/** The input of `process`: a WAV file, or the generated signal. */
std::optional<Failure> prepareInput (const Arguments& a, ProcessSettings& settings, juce::AudioBuffer<float>& input)
{
    if (a.has ("--in"))
    {
        // A file and a generated signal exclude each other, so a stray --freq is reported instead
        // of being silently ignored.
        for (const auto& name : signalOptions)
            if (a.has (name))
                return usageError ("--in cannot be combined with " + name);

        const auto file = fileFromArgument (a.get ("--in"));
        auto clip = readWavFile (file);

        if (! clip)
            return Failure { clip.error() };

        const auto fileChannels = clip->samples.getNumChannels();

        // Reported as failed work rather than as a usage error, because the file's content is at
        // fault and not the command line.
        if (fileChannels > 2)
            return Failure { file.getFileName().toStdString() + " has " + std::to_string (fileChannels)
                             + " channels; the host processes mono or stereo" };

        // has() matters here: without it the default channel count would be compared, and a mono
        // file would be refused although nobody asked for stereo. The rate check below follows the
        // same pattern.
        if (a.has ("--channels") && settings.channels != fileChannels)
            return usageError ("--channels " + a.get ("--channels") + " does not match the " + std::to_string (fileChannels)
                               + " channel(s) of " + file.getFileName().toStdString());

        if (a.has ("--rate") && settings.sampleRate != clip->sampleRate)
            return usageError ("--rate " + a.get ("--rate") + " does not match the file's " + juce::String (clip->sampleRate).toStdString()
                               + " Hz (the host does not resample)");

        // The file decides the format. The caller opens the session and writes the output with
        // these same settings, so this has to happen before the plug-in is loaded.
        settings.channels = fileChannels;
        settings.sampleRate = clip->sampleRate;
        input = std::move (clip->samples);
        return std::nullopt;
    }

    SignalSpec spec;

    if (auto f = parseSignal (a, spec))
        return f;

    // Checked against the final sample rate. The values come from the command line, so an invalid
    // combination counts as a usage error.
    if (const auto valid = validateSignal (spec, settings.sampleRate); ! valid)
        return usageError (valid.error());

    input = generateSignal (spec, settings.sampleRate, settings.channels);
    return std::nullopt;
}

std::optional<Failure> runProcess (const Arguments& a, std::ostream& out)
{
    // Checked first, so that a missing output name is reported before a file is read or the
    // plug-in is loaded.
    if (! a.has ("--out"))
        return usageError ("process needs --out FILE.wav");

    ProcessSettings settings;

    if (auto f = parseSettings (a, settings))
        return f;

    juce::AudioBuffer<float> input;

    // Must sit between parseSettings and openSession: it compares the file with the options given,
    // then may replace the rate and channel count that the session is prepared with.
    if (auto f = prepareInput (a, settings, input))
        return f;

    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    const auto output = session->render (input);

    if (! output)
        return Failure { output.error() };

    const auto outFile = fileFromArgument (a.get ("--out"));

    if (auto f = toFailure (writeFloatWavFile (outFile, *output, settings.sampleRate)))
        return f;

    // Saved after rendering, so the preset holds the state the plug-in is in once the audio has
    // passed through. If this fails, the WAV file has already been written.
    if (a.has ("--save-state"))
        if (auto f = toFailure (session->saveStateToFile (fileFromArgument (a.get ("--save-state")))))
            return f;

    out << "rendered " << output->getNumSamples() << " frames x " << output->getNumChannels() << " channel(s) at "
        << settings.sampleRate << " Hz in blocks of " << settings.blockSize << "\n"
        << "wrote " << outFile.getFullPathName() << "\n";

    if (a.has ("--save-state"))
        out << "state saved to " << fileFromArgument (a.get ("--save-state")).getFullPathName() << "\n";

    return std::nullopt;
}

std::string mebibytes (std::int64_t bytes)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f MiB", static_cast<double> (bytes) / (1024.0 * 1024.0));
    return text;
}

std::optional<Failure> runEditor (const Arguments& a, std::ostream& out)
{
    int cycles = 1, showMs = 500, audioBlock = 0;

    if (auto f = integerOption (a, "--cycles", 1, 100000, cycles))
        return f;

    if (auto f = integerOption (a, "--show-ms", 0, 600000, showMs))
        return f;

    if (auto f = integerOption (a, "--audio-block", 0, 65536, audioBlock))
        return f;

    // Asked before loading, so that a machine without a display gets a clear message at once.
    if (! displayAvailable())
        return Failure { "no X display: set DISPLAY or run under xvfb-run" };

    ProcessSettings settings;
    // The session must be prepared for the same block size that the audio thread will use; 0 means
    // no audio thread and keeps the default.
    settings.blockSize = audioBlock > 0 ? audioBlock : settings.blockSize;
    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    // Declared after the session, so that the audio stops before the plug-in goes.
    std::optional<BackgroundProcessing> audio;

    // Starts the audio thread. From here on parameters must not be set through the session;
    // openSession has already applied the state and the --set values.
    if (audioBlock > 0)
        audio.emplace (session->plugin(), settings);

    std::int64_t residentAfterFirstCycle = 0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // Local to the loop and declared after the session, so an early return also closes the
        // window before the plug-in goes.
        auto window = EditorWindow::open (session->plugin());

        if (! window)
            return Failure { window.error() };

        // Holds the editor open for the requested time while its events and painting run. Ten
        // cycles at the default 500 ms, plus the 20 ms after each closing, take at least 5.2 s.
        EditorWindow::runMessageLoop (showMs);

        // Size and screenshot are taken once; later cycles only open and close.
        if (cycle == 0)
        {
            const auto size = (*window)->bounds();
            out << "editor: " << size.getWidth() << " x " << size.getHeight() << "\n";

            if (a.has ("--screenshot"))
            {
                const auto image = (*window)->capture();

                if (! image)
                    return Failure { image.error() };

                const auto file = fileFromArgument (a.get ("--screenshot"));

                if (auto f = toFailure (writePng (*image, file)))
                    return f;

                out << "screenshot: " << file.getFullPathName() << "\n";
            }
        }

        // Resets the unique_ptr inside the Result, which destroys the EditorWindow and with it the
        // editor. The short message loop that follows lets messages still pending from the closing
        // be handled before the check.
        window->reset();
        EditorWindow::runMessageLoop (20);

        // JUCE keeps a pointer to the active editor until that editor is deleted, so a non-null
        // pointer here means the closing was incomplete.
        if (session->plugin().getActiveEditor() != nullptr)
            return Failure { "the editor was still registered after closing" };

        // The baseline is taken after the first cycle, so that memory allocated once at the first
        // opening does not count as growth.
        if (cycle == 0)
            residentAfterFirstCycle = residentMemoryBytes();
    }

    out << "opened and closed " << cycles << " time(s)\n";

    if (cycles > 1)
        out << "resident memory: " << mebibytes (residentAfterFirstCycle) << " after the first cycle, "
            << mebibytes (residentMemoryBytes()) << " after the last\n";

    if (audio)
    {
        // Stopped explicitly to get the final figures, since the thread is still counting until
        // then. The plug-in's non-finite samples fail the command even if every window opened and
        // closed properly.
        const auto figures = audio->stop();
        out << "audio: " << figures.blocks << " blocks of " << audioBlock << " frames processed on another thread\n";

        if (figures.nonFiniteSamples > 0)
            return Failure { "the plug-in produced " + std::to_string (figures.nonFiniteSamples) + " non-finite samples" };
    }

    return std::nullopt;
}

std::optional<Failure> runResponse (const Arguments& a, std::ostream& out)
{
    if (! a.has ("--png") && ! a.has ("--csv"))
        return usageError ("response needs --png FILE.png and/or --csv FILE.csv");

    ResponseSettings measurement;

    if (auto f = numberOption (a, "--amplitude", measurement.sweepAmplitude))
        return f;

    // Accepts amplitudes above 0 up to and including 1. The default 0.25 passes, so get() is
    // reached only when the option was given. The lower bound also keeps the log10 in the plot
    // title finite.
    if (! (measurement.sweepAmplitude > 0.0 && measurement.sweepAmplitude <= 1.0))
        return usageError ("option --amplitude must be above 0 and at most 1, not " + a.get ("--amplitude"));

    ProcessSettings settings;
    // measureResponse requires a session at this rate, which is why "response" has no --rate
    // option.
    settings.sampleRate = responseSampleRate;
    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    const auto points = measureResponse (*session, measurement);

    if (! points)
        return Failure { points.error() };

    // Both iterators are dereferenced in the summary, so the list must hold at least one point.
    // Among equal levels each search returns the first, so a perfectly flat response names its
    // lowest frequency twice.
    const auto loudest = std::max_element (points->begin(), points->end(),
                                           [] (const auto& x, const auto& y) { return x.magnitudeDb < y.magnitudeDb; });
    const auto quietest = std::min_element (points->begin(), points->end(),
                                            [] (const auto& x, const auto& y) { return x.magnitudeDb < y.magnitudeDb; });
    char summary[160];
    // The range in the text is fixed and matches the defaults of ResponseSettings; it has to be
    // changed along with them.
    std::snprintf (summary, sizeof (summary), "%zu points, 10 Hz to 24 kHz; highest %+.2f dB at %.0f Hz, lowest %+.2f dB at %.0f Hz\n",
                   points->size(), loudest->magnitudeDb, loudest->frequency, quietest->magnitudeDb, quietest->frequency);
    out << summary;

    if (a.has ("--csv"))
    {
        const auto file = fileFromArgument (a.get ("--csv"));

        // The two false arguments select UTF-8 without a byte order mark, and "\n" replaces JUCE's
        // default line ending of "\r\n".
        if (! file.replaceWithText (formatResponseCsv (*points), false, false, "\n"))
            return Failure { "cannot write " + file.getFullPathName().toStdString() };

        out << "csv: " << file.getFullPathName() << "\n";
    }

    if (a.has ("--png"))
    {
        auto title = describeChangedParameters (session->parameters());
        char level[256];
        // The amplitude is shown in decibels: 0.25 gives 20 * log10 (0.25) = -12.04, printed as
        // -12.0. snprintf cuts the line at the buffer's size if the plug-in's name is very long.
        std::snprintf (level, sizeof (level), "%s, measured with a sweep at %.1f dBFS, 48 kHz",
                       session->plugin().getName().toRawUTF8(), 20.0 * std::log10 (measurement.sweepAmplitude));
        // Goes in front of the changed parameters, because renderResponsePlot draws the first
        // title line in bold.
        title.insert (0, level);

        const auto file = fileFromArgument (a.get ("--png"));

        if (auto f = toFailure (writePng (renderResponsePlot (*points, title, plotGeometryFor (*points)), file)))
            return f;

        out << "png: " << file.getFullPathName() << "\n";
    }

    return std::nullopt;
}

/** One line, whatever the message holds. */
std::string oneLine (std::string text)
{
    // Each line break becomes one space, so "\r\n" leaves two. A failure thus takes a single line
    // on the error stream, even when the message comes from elsewhere.
    std::replace (text.begin(), text.end(), '\n', ' ');
    std::replace (text.begin(), text.end(), '\r', ' ');
    return text;
}

} // namespace

// Fixed text that the parser does not consult. Options, limits and defaults named in it must be
// kept in step by hand with commands() and the settings types.
std::string usageText()
{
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
  --save-state FILE          saves the state as a .vstpreset after processing

editor options:
  --screenshot FILE.png      saves a picture of the editor once it has painted
  --cycles N                 opens and closes the editor N times (default 1)
  --show-ms MS               how long each opening lasts (default 500)
  --audio-block N            meanwhile processes audio on a thread of its own,
                             in blocks of N frames at 48 kHz in real time, as
                             a DAW's audio thread does (default 0: none)
  --set ID=VALUE, --load-state FILE   as for process

response options:
  --png FILE.png             the plot: 10 Hz to 24 kHz, dB, settings in the title
  --csv FILE.csv             the table: frequency_hz,magnitude_db
  --amplitude A              the sweep's peak level, linear (default 0.25)
  --set ID=VALUE, --load-state FILE   as for process

Exit status: 0 on success, 1 when the work failed, 2 for a wrong command line.
)";
}

int runCommandLine (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // A help flag anywhere wins over everything else, even a wrong command or a place where an
    // option's value would stand. The text goes to the normal output and counts as success.
    if (std::find_if (args.begin(), args.end(), [] (const std::string& s) { return s == "--help" || s == "-h"; })
        != args.end())
    {
        out << usageText();
        return exitOk;
    }

    Arguments parsed;
    auto failure = parseArguments (args, parsed);

    if (! failure)
    {
        // Each name in commands() needs a branch here: a command that parses but has none would
        // leave `failure` empty and exit with success.
        if (parsed.command == "info")          failure = runInfo (parsed, out);
        else if (parsed.command == "params")   failure = runParams (parsed, out);
        else if (parsed.command == "layouts")  failure = runLayouts (parsed, out);
        else if (parsed.command == "programs") failure = runPrograms (parsed, out);
        else if (parsed.command == "process")  failure = runProcess (parsed, out);
        else if (parsed.command == "editor")   failure = runEditor (parsed, out);
        else if (parsed.command == "response") failure = runResponse (parsed, out);
    }

    if (! failure)
        return exitOk;

    // Report lines that a command wrote to `out` before it failed stay there; only the message
    // goes to `err`.
    err << "korvane-host: " << oneLine (failure->message) << std::endl;
    return failure->code;
}

} // namespace korvane::host
