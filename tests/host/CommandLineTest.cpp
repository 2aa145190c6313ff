/*
 * Runs the command-line host as a child process and judges it from outside: exit code, both output
 * streams, and the WAV and preset files it leaves behind. Each test passes argument lists to
 * runHost and reads the outcome. Failing calls must give a single error line and no output file,
 * while successful ones are checked by reading the results back. State travels between runs only
 * through a preset file, so a later run can show a value only if the earlier one saved it.
 */
#include "ChildProcessRunner.h"
#include "HostTestSupport.h"

#include "korvane/host/measurement/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace korvane::host::test
{
namespace
{

// The list holds only what follows the program's name, so an empty one is a call without a
// command.
ChildOutcome runHost (const std::vector<std::string>& args)
{
    return runChild (KORVANE_HOST_EXECUTABLE, args);
}

std::string joined (const std::vector<std::string>& args)
{
    std::string text;

    // The separator goes in front of every argument once the text is no longer empty, so there is
    // none at either end: "info" and "x" give "info x", and an empty list gives an empty string.
    for (const auto& a : args)
        text += (text.empty() ? "" : " ") + a;

    return text;
}

TEST (CommandLineTest, BadInputGivesOneLineOnStandardErrorAndANonZeroExit)
{
    const ScratchFolder scratch { "korvane-cli" };
    const auto bundle = builtBundlePath();
    const auto out = scratch.path ("out.wav");
    const auto textFile = scratch.path ("notes.wav");
    const auto junkState = scratch.path ("junk.vstpreset");
    // Both files exist, so these cases fail on content and not on a missing file. The first even
    // starts with the four letters RIFF, but has ", ju" at bytes 8 to 11, where a WAV file has
    // WAVE.
    ASSERT_TRUE (juce::File (textFile).replaceWithText ("RIFF? no, just text\n"));
    ASSERT_TRUE (juce::File (junkState).replaceWithText ("not a preset"));
    FakeBundle broken;
    broken.withGarbageModule();

    struct Case
    {
        std::vector<std::string> args;
        std::string messagePart;
    };

    // Each row should have just one thing wrong, because messagePart has to match the first
    // complaint. That is why the process rows name an output file even though none may be written,
    // except for the two rows that test --out itself.
    const Case cases[] = {
        { {}, "no command" },
        { { "frobnicate", bundle }, "unknown command" },
        // Every command of the usage text is in the command table.
        { { "info" }, "info needs the path" },
        { { "params" }, "params needs the path" },
        { { "layouts" }, "layouts needs the path" },
        { { "programs" }, "programs needs the path" },
        { { "process" }, "process needs the path" },
        { { "editor" }, "editor needs the path" },
        { { "response" }, "response needs the path" },
        { { "info", "/nonexistent/Nothing.vst3" }, "no such bundle" },
        { { "info", broken.path() }, "cannot load module" },
        { { "process", broken.path(), "--out", out }, "cannot load" },
        { { "params", bundle, "--set", "nosuch=0.5" }, "unknown parameter ID 'nosuch'" },
        { { "params", bundle, "--set", "level1=1.5" }, "outside 0..1" },
        { { "params", bundle, "--set", "level1=-0.25" }, "outside 0..1" },
        { { "params", bundle, "--set", "level1=loud" }, "expects a number" },
        { { "params", bundle, "--set", "level1" }, "ID=VALUE" },
        { { "process", bundle, "--in", scratch.path ("missing.wav"), "--out", out }, "cannot read input file" },
        { { "process", bundle, "--in", textFile, "--out", out }, "not a WAV file" },
        { { "process", bundle, "--block", "0", "--out", out }, "block size" },
        { { "process", bundle, "--block", "-64", "--out", out }, "block size" },
        { { "process", bundle, "--block", "many", "--out", out }, "whole number" },
        { { "process", bundle, "--frobnicate", "1", "--out", out }, "unknown option '--frobnicate'" },
        { { "process", bundle, "--out" }, "needs a value" },
        { { "process", bundle }, "--out" },
        { { "process", bundle, "--channels", "6", "--out", out }, "--channels" },
        { { "process", bundle, "--signal", "square", "--out", out }, "unknown signal" },
        { { "process", bundle, "--load-state", junkState, "--out", out }, "not a VST3 preset" },
        { { "process", bundle, "--oversampling", "3", "--out", out }, "--oversampling expects 1, 2, 4 or 8" },
        { { "process", bundle, "--oversampling", "x", "--out", out }, "--oversampling expects 1, 2, 4 or 8" },
        { { "editor", bundle, "--cycles", "0" }, "--cycles" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (joined (c.args));
        const auto result = runHost (c.args);
        ASSERT_TRUE (result.started);
        EXPECT_TRUE (result.exitedNormally) << "ended by a signal";
        EXPECT_NE (result.exitCode, 0);
        EXPECT_EQ (result.out, "");
        // Must come before the newline check: on an empty string size() - 1 wraps round to npos,
        // which is also what find returns, so silence would pass as one line.
        ASSERT_FALSE (result.err.empty());
        // The first newline has to be the last character, which rules out both a second line and a
        // missing line end.
        EXPECT_EQ (result.err.find ('\n'), result.err.size() - 1) << result.err;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ (result.err.rfind ("korvane-host: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (c.messagePart), std::string::npos) << result.err;
    }

    // All the rows share this path, so one check after the loop covers every failed run.
    EXPECT_FALSE (juce::File (out).exists());
}

/** Reads back a file the host wrote and checks it is 32-bit float WAV. */
struct WrittenWav
{
    int channels = 0;
    // Stays at -1 when the file can't be read, a length no real file has, so the comparison with
    // the expected frames fails.
    juce::int64 frames = -1;
    double sampleRate = 0.0;
    bool isFloat32 = false;

    explicit WrittenWav (const std::string& path)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the released stream; the true has the stream deleted as well when
        // no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (path).createInputStream().release(), true));

        if (reader == nullptr)
            return;

        channels = static_cast<int> (reader->numChannels);
        frames = reader->lengthInSamples;
        sampleRate = reader->sampleRate;
        // Both halves are needed, since 32-bit integer samples also have 32 bits.
        isFloat32 = reader->usesFloatingPointData && reader->bitsPerSample == 32;
    }
};

TEST (CommandLineTest, ProcessWritesAFloatWavOfTheInputsLengthAndChannels)
{
    const ScratchFolder scratch { "korvane-cli" };
    const auto bundle = builtBundlePath();

    // A 16-bit stereo file at 44100 Hz with a length that is no multiple of the block.
    const auto input = scratch.path ("in.wav");
    {
        // The inner scope ends the writer's life before the host runs; its destructor completes
        // the header and closes the file. At 500 frames a block, 12345 frames make 24 full blocks
        // and a last one of 345.
        SignalSpec sine;
        sine.seconds = 12345.0 / 44100.0;
        const auto samples = generateSignal (sine, 44100.0, 2);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (juce::File (input).createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

    struct Case
    {
        std::vector<std::string> options;
        int channels;
        juce::int64 frames;
        double sampleRate;
    };

    // Frames are seconds times rate: 0.25 x 44100 = 11025 and 0.5 x 48000 = 24000. The first row
    // takes rate and channels from its input file, the last relies on the host's defaults. The
    // trace below reads options[1], so a row needs at least two entries.
    const Case cases[] = {
        { { "--in", input, "--block", "500" }, 2, 12345, 44100.0 },
        { { "--signal", "noise", "--seconds", "0.25", "--rate", "44100", "--channels", "1" }, 1, 11025, 44100.0 },
        { { "--signal", "sweep", "--seconds", "0.5", "--block", "333", "--set", "level1=0.75" }, 2, 24000, 48000.0 },
    };

    for (const auto& c : cases)
    {
        const auto out = scratch.path ("out.wav");
        std::vector<std::string> args { "process", bundle, "--out", out };
        args.insert (args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE (c.options.front() + " " + c.options[1]);

        const auto result = runHost (args);
        ASSERT_TRUE (result.exitedNormally);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.err, "");
        EXPECT_NE (result.out.find (out), std::string::npos) << "the output path is printed";

        const WrittenWav written (out);
        EXPECT_TRUE (written.isFloat32);
        EXPECT_EQ (written.channels, c.channels);
        EXPECT_EQ (written.frames, c.frames);
        EXPECT_EQ (written.sampleRate, c.sampleRate);
    }
}

TEST (CommandLineTest, StateSavedByOneRunIsLoadedByTheNext)
{
    const ScratchFolder scratch { "korvane-cli" };
    const auto bundle = builtBundlePath();
    const auto state = scratch.path ("state.vstpreset");

    const auto save = runHost ({ "process", bundle, "--seconds", "0.1", "--out", scratch.path ("a.wav"),
                                 "--set", "freq2=0.25", "--save-state", state });
    ASSERT_EQ (save.exitCode, 0) << save.err;

    const auto load = runHost ({ "params", bundle, "--load-state", state });
    ASSERT_EQ (load.exitCode, 0) << load.err;

    // The "Low mid frequency" row shows the loaded value after the default.
    juce::String row;

    // If no line matches, row stays empty and the check below fails.
    for (const auto& line : juce::StringArray::fromLines (load.out))
        if (line.contains ("Low mid frequency"))
            row = line;

    EXPECT_TRUE (row.contains (" 0.5000   0.2500 ")) << row;
}

/** The latency a process run printed, 0 when it printed none. */
int printedLatency (const std::string& out)
{
    // getIntValue reads the leading digits after the word, so "latency 60 samples" would give 60.
    for (const auto& line : juce::StringArray::fromLines (out))
        if (line.startsWith ("latency "))
            return line.fromFirstOccurrenceOf ("latency ", false, false).getIntValue();

    return 0;
}

TEST (CommandLineTest, OversamplingDelaysAnImpulseByThePrintedLatencyAndStaysInTheState)
{
    const ScratchFolder scratch { "korvane-cli" };
    const auto bundle = builtBundlePath();
    const auto in = scratch.path ("impulse.wav");
    constexpr int at = 300;
    // The peak must still fall inside the file after the delay, so 2000 frames leave room for a
    // latency of up to 1699.
    juce::AudioBuffer<float> impulse (2, 2000);
    impulse.clear();
    impulse.setSample (0, at, 0.5f);
    impulse.setSample (1, at, 0.5f);
    ASSERT_TRUE (writeFloatWavFile (juce::File (in), impulse, 44100.0).ok());

    for (const int factor : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        const auto out = scratch.path ("out.wav"), state = scratch.path ("state.vstpreset");
        const auto run = runHost ({ "process", bundle, "--in", in, "--out", out, "--oversampling", std::to_string (factor),
                                    "--save-state", state });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const int latency = printedLatency (run.out);
        // Compares two truth values: a latency is printed exactly when the factor is above 1.
        EXPECT_EQ (latency > 0, factor > 1) << run.out;

        const auto clip = readWavFile (juce::File (out));
        ASSERT_TRUE (clip.ok()) << clip.error();
        const auto* left = clip->samples.getReadPointer (0);
        // Compared by magnitude, so a peak that comes out negative is found too. Without latency
        // it must sit at frame 300.
        const auto peak = std::max_element (left, left + clip->samples.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - left, at + latency);

        // Written to the state only when it is not 1, and loaded back from it.
        juce::MemoryBlock preset;
        ASSERT_TRUE (juce::File (state).loadFileAsData (preset));
        // Built with an explicit size because a preset is binary, and a zero byte would otherwise
        // end the string early.
        const std::string bytes (static_cast<const char*> (preset.getData()), preset.getSize());
        EXPECT_EQ (bytes.find ("oversampling=\"" + std::to_string (factor) + "\"") != std::string::npos, factor > 1);

        // No --oversampling this time, so the same latency can only come from the loaded state.
        const auto again = runHost ({ "process", bundle, "--in", in, "--out", out, "--load-state", state });
        ASSERT_EQ (again.exitCode, 0) << again.err;
        EXPECT_EQ (printedLatency (again.out), latency);
    }
}

TEST (CommandLineTest, InfoAndLayoutsReportWhatTheBundleDeclares)
{
    const auto info = runHost ({ "info", builtBundlePath() });
    ASSERT_EQ (info.exitCode, 0) << info.err;
    EXPECT_NE (info.out.find ("cid:           AB CD EF 01 91 82 FA EB 4B 76 72 6E 4F 72 65 71"), std::string::npos);
    EXPECT_NE (info.out.find ("cid:           AB CD EF 01 12 34 AB CD 4B 76 72 6E 4F 72 65 71"), std::string::npos);

    const auto layouts = runHost ({ "layouts", builtBundlePath() });
    ASSERT_EQ (layouts.exitCode, 0) << layouts.err;
    // The whole output is compared, so order and spacing count too. An unsupported layout is an
    // answer and not an error: the exit code stays 0.
    EXPECT_EQ (layouts.out, "mono   in/out: yes\nstereo in/out: yes\n5.1    in/out: no\n");

    const auto help = runHost ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_EQ (help.out.rfind ("usage: korvane-host", 0), 0u);
}

} // namespace
} // namespace korvane::host::test
