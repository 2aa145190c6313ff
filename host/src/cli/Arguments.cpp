/*
 * Turns the raw words of a command line into an Arguments record, reads typed values out of it,
 * and opens a plug-in session from it. parseArguments checks names and keeps values as text;
 * numbers and ranges are judged later, when a command asks for a particular option. Steps that can
 * fail return an Outcome in which nothing means success, so a caller tests it and passes the first
 * failure straight up. Wrong input carries exitUsage, while a failed Status carries exitFailure.
 * In openSession the order matters: state file, then oversampling, then --set values, each able to
 * override what came before.
 */
#include "Arguments.h"

#include "dsp/Oversampler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace korvane::host::cli
{
namespace
{

// Options whose values collect in the order given; parseArguments refuses a second use of the
// others.
const OptionSet repeatableOptions { "--set" };

struct ParameterSetting
{
    std::string id;
    float value = 0.0f;
};

Outcome parseParameterSettings (const Arguments& a, std::vector<ParameterSetting>& settings)
{
    for (const auto& text : a.all ("--set"))
    {
        const auto equals = text.find ('=');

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

} // namespace

const OptionSet settingsOptions { "--rate", "--block", "--channels" };

Failure usageError (std::string message)
{
    return { std::move (message), exitUsage };
}

Outcome toFailure (const Status& status)
{
    if (status.ok())
        return std::nullopt;

    return Failure { status.error(), exitFailure };
}

// Gives an empty list when the option is missing, unlike get(), whose options.at() throws; callers
// of get() therefore test has() first.
std::vector<std::string> Arguments::all (const std::string& name) const
{
    const auto it = options.find (name);
    return it != options.end() ? it->second : std::vector<std::string> {};
}

OptionSet joined (std::initializer_list<OptionSet> sets)
{
    OptionSet all;

    for (const auto& s : sets)
        all.insert (s.begin(), s.end());

    return all;
}

// After the command, the bundle and the options may come in any order. `command` is set to point
// into `table`, so the table must outlive it. On failure `parsed` may be partly filled.
Outcome parseArguments (const std::vector<std::string>& args, const std::vector<Command>& table,
                        Arguments& parsed, const Command*& command)
{
    if (args.empty())
        return usageError ("no command given (try --help)");

    parsed.command = args.front();
    const auto spec = std::find_if (table.begin(), table.end(),
                                    [&] (const Command& c) { return parsed.command == c.name; });

    // rfind with position 0 is a starts-with test, so a first word such as "--rate" is reported as
    // an option rather than as a command.
    if (spec == table.end())
        return usageError ((parsed.command.rfind ("-", 0) == 0 ? "unknown option '" : "unknown command '")
                           + parsed.command + "' (try --help)");

    command = &*spec;

    for (size_t i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // An option is marked by a leading "--"; a word such as "-x" is taken as the bundle path.
        if (arg.rfind ("--", 0) != 0)
        {
            if (! parsed.bundle.empty())
                return usageError ("unexpected argument '" + arg + "'");

            parsed.bundle = arg;
            continue;
        }

        const auto equals = arg.find ('=');
        // Without '=' `equals` is npos, and substr then yields the whole word.
        const auto name = arg.substr (0, equals);

        if (spec->options.count (name) == 0)
            return usageError ("unknown option '" + name + "' for " + parsed.command + " (try --help)");

        std::string value;

        // "--rate=48000" and "--rate 48000" give the same value. Since the split is at the first
        // '=', "--set=level1=0.5" keeps "level1=0.5" whole. In the separate form the next word is
        // taken whatever it looks like, which lets negative numbers through.
        if (equals != std::string::npos)
            value = arg.substr (equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return usageError ("option " + name + " needs a value");

        if (parsed.has (name) && repeatableOptions.count (name) == 0)
            return usageError ("option " + name + " given more than once");

        parsed.options[name].push_back (value);
    }

    if (parsed.bundle.empty())
        return usageError (parsed.command + " needs the path of a .vst3 bundle");

    return std::nullopt;
}

juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Accepts the text only if strtod used all of it: for "12x" `end` stops at the x and the result is
// nothing. "inf" and "nan" parse but fail isfinite. Empty text needs its own test, as `end` would
// equal the end of the text and it would pass as 0.
std::optional<double> parseNumber (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so a leftover error would
    // reject a good number.
    errno = 0;
    const auto value = std::strtod (text.c_str(), &end);

    if (end != text.c_str() + text.size() || errno != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Works like parseNumber, in base 10: "010" is 10, while "0x10" and "1.0" are refused because
// characters remain. A value too big for long long sets errno and is refused too.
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

// A missing option is a success that leaves `value` untouched, so the caller puts its default
// there beforehand.
Outcome numberOption (const Arguments& a, const std::string& name, double& value)
{
    if (! a.has (name))
        return std::nullopt;

    const auto parsed = parseNumber (a.get (name));

    if (! parsed)
        return usageError ("option " + name + " expects a number, not '" + a.get (name) + "'");

    value = *parsed;
    return std::nullopt;
}

Outcome integerOption (const Arguments& a, const std::string& name, long long low, long long high, int& value)
{
    if (! a.has (name))
        return std::nullopt;

    const auto parsed = parseInteger (a.get (name));

    if (! parsed)
        return usageError ("option " + name + " expects a whole number, not '" + a.get (name) + "'");

    // Compared as long long, before the cast, so that a huge value cannot wrap into range. `low`
    // and `high` must themselves fit in an int.
    if (*parsed < low || *parsed > high)
        return usageError ("option " + name + " must be between " + std::to_string (low) + " and "
                           + std::to_string (high) + ", not " + a.get (name));

    value = static_cast<int> (*parsed);
    return std::nullopt;
}

Outcome parseSettings (const Arguments& a, ProcessSettings& settings)
{
    if (auto f = numberOption (a, "--rate", settings.sampleRate))
        return f;

    if (a.has ("--rate") && ! (settings.sampleRate > 0.0))
        return usageError ("sample rate must be above 0 Hz, not " + a.get ("--rate"));

    // Checked here rather than through integerOption, so each bound has its own message in frames.
    // The upper bound, 1 << 24, is the 16777216 in the text; change both together.
    if (a.has ("--block"))
    {
        const auto block = parseInteger (a.get ("--block"));

        if (! block)
            return usageError ("option --block expects a whole number, not '" + a.get ("--block") + "'");

        if (*block < 1)
            return usageError ("block size must be at least 1 frame, not " + a.get ("--block"));

        if (*block > (1 << 24))
            return usageError ("block size must be at most 16777216 frames, not " + a.get ("--block"));

        settings.blockSize = static_cast<int> (*block);
    }

    return integerOption (a, "--channels", 1, 2, settings.channels);
}

namespace
{
/** The LV2 takes the factor on its "oversampling" port, as a host's generic
    controls set it (JUCE's hosting spans the port's 1 .. 8 linearly); the
    VST3, which has no parameter for it, in its state. */
Status setOversampling (PluginSession& session, int factor)
{
    // Maps the factors 1, 2, 4 and 8 to 0, 1/7, 3/7 and 1, which is their place on a linear 1..8
    // range. An LV2 without such a parameter falls through to the state attribute.
    if (session.plugin().getPluginDescription().pluginFormatName == "LV2")
        if (session.findParameter ("oversampling") != nullptr)
            return session.setParameter ("oversampling", static_cast<float> (factor - 1) / 7.0f);

    return session.setStateAttribute ("oversampling", factor == 1 ? juce::String() : juce::String (factor));
}
} // namespace

std::string latencyReport (PluginSession& session, double sampleRate)
{
    const int latency = session.plugin().getLatencySamples();
    // Read from the session's state, not from the --oversampling option.
    const int asked = korvane::Oversampler::validFactor (session.stateAttribute ("oversampling").getIntValue());
    const int inForce = korvane::Oversampler::factorAtRate (asked, sampleRate);

    // Both must hold for silence: a plug-in with latency is reported even at factor 1.
    if (latency == 0 && asked == 1)
        return {};

    auto report = "latency " + std::to_string (latency) + " frames, oversampling " + std::to_string (inForce) + "x";

    // With 8 asked and 4 in force the line reads "oversampling 4x in force (8x asked, within 384
    // kHz inside)".
    if (inForce != asked)
        report += " in force (" + std::to_string (asked) + "x asked, within 384 kHz inside)";

    return report + "\n";
}

// The --set texts are parsed before the plug-in is loaded, so a malformed one fails early.
// `session` is assigned as soon as loading succeeds; a later failure leaves the caller holding a
// loaded session with part of the settings applied.
Outcome openSession (const Arguments& a, const ProcessSettings& settings, std::unique_ptr<PluginSession>& session)
{
    std::vector<ParameterSetting> parameterSettings;

    if (auto f = parseParameterSettings (a, parameterSettings))
        return f;

    auto loaded = PluginSession::load (fileFromArgument (a.bundle), settings);

    if (! loaded)
        return Failure { loaded.error() };

    session = std::move (*loaded);

    if (a.has ("--load-state"))
        if (auto f = toFailure (session->loadStateFromFile (fileFromArgument (a.get ("--load-state")))))
            return f;

    // After a loaded state, whose own factor it overrides.
    if (a.has ("--oversampling"))
    {
        const auto factor = parseInteger (a.get ("--oversampling"));

        if (! factor || (*factor != 1 && *factor != 2 && *factor != 4 && *factor != 8))
            return usageError ("option --oversampling expects 1, 2, 4 or 8, not '" + a.get ("--oversampling") + "'");

        if (auto f = toFailure (setOversampling (*session, static_cast<int> (*factor))))
            return f;
    }

    // Last, so these values win over the loaded state. If an ID is given twice, both are applied
    // in order and the later one follows the earlier.
    for (const auto& setting : parameterSettings)
        if (auto f = toFailure (session->setParameter (setting.id, setting.value)))
            return f;

    return std::nullopt;
}

} // namespace korvane::host::cli
