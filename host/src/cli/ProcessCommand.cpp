// `process`: renders a WAV file or a generated signal through the plug-in.

#include "Commands.h"

#include "korvane/host/measurement/AudioFiles.h"

namespace korvane::host::cli
{
namespace
{

// Used twice: processCommand accepts these options, and readInputFile refuses them beside --in. An
// option added here gets both, but parseSignal must still read it.
const OptionSet signalOptions { "--signal", "--freq", "--from", "--to", "--seconds", "--amplitude", "--seed" };

// Fields whose option is missing keep the defaults of SignalSpec. Values are only parsed here;
// prepareInput has validateSignal judge them together with the sample rate.
Outcome parseSignal (const Arguments& a, SignalSpec& spec)
{
    if (a.has ("--signal"))
    {
        const auto& kind = a.get ("--signal");

        if (kind == "sine")        spec.kind = SignalKind::sine;
        else if (kind == "noise")  spec.kind = SignalKind::noise;
        else if (kind == "sweep")  spec.kind = SignalKind::sweep;
        else return usageError ("unknown signal '" + kind + "' (sine, noise or sweep)");
    }

    // Pairs each option with the field it fills, so a further numeric option needs one more entry
    // here.
    for (const auto& [name, field] : { std::pair<const char*, double*> { "--freq", &spec.frequency },
                                       { "--from", &spec.startFrequency },
                                       { "--to", &spec.endFrequency },
                                       { "--seconds", &spec.seconds },
                                       { "--amplitude", &spec.amplitude } })
        if (auto f = numberOption (a, name, *field))
            return f;

    if (a.has ("--seed"))
    {
        const auto seed = parseInteger (a.get ("--seed"));

        if (! seed)
            return usageError ("option --seed expects a whole number, not '" + a.get ("--seed") + "'");

        spec.seed = *seed;
    }

    return std::nullopt;
}

/** The input from --in: its rate and channel count become the settings. */
Outcome readInputFile (const Arguments& a, ProcessSettings& settings, juce::AudioBuffer<float>& input)
{
    // The set is sorted, so with both --signal and --freq given the message names --freq.
    for (const auto& name : signalOptions)
        if (a.has (name))
            return usageError ("--in cannot be combined with " + name);

    const auto file = fileFromArgument (a.get ("--in"));
    auto clip = readWavFile (file);

    if (! clip)
        return Failure { clip.error() };

    const auto fileChannels = clip->samples.getNumChannels();

    if (fileChannels > 2)
        return Failure { file.getFileName().toStdString() + " has " + std::to_string (fileChannels)
                         + " channels; the host processes mono or stereo" };

    // `settings` must already hold the parsed options. The comparison is made only if --channels
    // was given; otherwise the default of 2 would turn away a mono file.
    if (a.has ("--channels") && settings.channels != fileChannels)
        return usageError ("--channels " + a.get ("--channels") + " does not match the " + std::to_string (fileChannels)
                           + " channel(s) of " + file.getFileName().toStdString());

    // An exact comparison: a 44100 Hz file with "--rate 48000" is refused. Without --rate the
    // file's own rate is taken over below.
    if (a.has ("--rate") && settings.sampleRate != clip->sampleRate)
        return usageError ("--rate " + a.get ("--rate") + " does not match the file's " + juce::String (clip->sampleRate).toStdString()
                           + " Hz (the host does not resample)");

    settings.channels = fileChannels;
    settings.sampleRate = clip->sampleRate;
    input = std::move (clip->samples);
    return std::nullopt;
}

/** The input of `process`: a WAV file, or the generated signal. */
Outcome prepareInput (const Arguments& a, ProcessSettings& settings, juce::AudioBuffer<float>& input)
{
    if (a.has ("--in"))
        return readInputFile (a, settings, input);

    SignalSpec spec;

    if (auto f = parseSignal (a, spec))
        return f;

    // Reported as a usage error, since the values came from the command line.
    if (const auto valid = validateSignal (spec, settings.sampleRate); ! valid)
        return usageError (valid.error());

    input = generateSignal (spec, settings.sampleRate, settings.channels);
    return std::nullopt;
}

// Settles the settings and the input before loading the plug-in, renders once, then writes the
// files. The summary comes last, so nothing is printed to `out` unless each requested file was
// written.
Outcome runProcess (const Arguments& a, std::ostream& out)
{
    if (! a.has ("--out"))
        return usageError ("process needs --out FILE.wav");

    ProcessSettings settings;

    if (auto f = parseSettings (a, settings))
        return f;

    juce::AudioBuffer<float> input;

    // Must come before openSession: with --in it replaces the rate and channel count, and the
    // session has to be loaded with those final values.
    if (auto f = prepareInput (a, settings, input))
        return f;

    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    const auto output = session->render (input);

    if (! output)
        return Failure { output.error() };

    const auto outFile = fileFromArgument (a.get ("--out"));

    // With --in this is the input file's rate, so output and input files agree.
    if (auto f = toFailure (writeFloatWavFile (outFile, *output, settings.sampleRate)))
        return f;

    // After the render, so the state is the one the plug-in has once processing is over. If saving
    // fails, the WAV file is already on disk.
    if (a.has ("--save-state"))
        if (auto f = toFailure (session->saveStateToFile (fileFromArgument (a.get ("--save-state")))))
            return f;

    out << "rendered " << output->getNumSamples() << " frames x " << output->getNumChannels() << " channel(s) at "
        << settings.sampleRate << " Hz in blocks of " << settings.blockSize << "\n"
        << "wrote " << outFile.getFullPathName() << "\n";

    // The output is as the plug-in gives it, this much later than the input.
    out << latencyReport (*session, settings.sampleRate);

    if (a.has ("--save-state"))
        out << "state saved to " << fileFromArgument (a.get ("--save-state")).getFullPathName() << "\n";

    return std::nullopt;
}

} // namespace

Command processCommand()
{
    // The union keeps --rate and --channels valid beside --in, where readInputFile demands that
    // they match the file; --block stays a free choice.
    return { "process",
             joined ({ settingsOptions, signalOptions, { "--in", "--out", "--set", "--load-state", "--save-state", "--oversampling" } }),
             runProcess };
}

} // namespace korvane::host::cli
