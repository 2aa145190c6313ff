// The state reader's cost per byte: on a normal saved state (beside JUCE's
// own XML reader on the same text, the reference), on the hostile texts that
// once kept JUCE's reader busy for seconds and on long well-formed ones, each
// about 64 KiB, and on the same texts at 1 MiB, read directly and through the
// whole load (which refuses texts over 64 KiB). Prints time per byte and,
// after the run, the ratio of the reader to JUCE's on the normal state.

#include "PluginProcessor.h"
#include "state/StateCodec.h"
#include "state/StateReader.h"

#include "../tests/support/StateBlocks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Only whole copies are appended, so the result never exceeds `bytes` but can fall short by less
// than one piece: "<!-- c -->" is 10 bytes, so 65472 gives 6547 copies or 65470 bytes. The piece
// must not be empty, or the text would never grow and the loop never end.
std::string repeated (const std::string& piece, size_t bytes)
{
    std::string text;

    while (text.size() + piece.size() <= bytes)
        text += piece;

    return text;
}

// The text comes from a newly constructed processor's own save, so it follows any change to the
// saved format.
std::string normalStateText()
{
    OrisantoEqAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return korvane::test::textOf (korvane::test::Bytes (static_cast<const uint8_t*> (block.getData()),
                                                        static_cast<const uint8_t*> (block.getData()) + block.getSize()));
}

/** The worst texts known, each about `bytes` long. */
std::vector<std::pair<std::string, std::string>> hostileTexts (size_t bytes)
{
    // The fixed parts come on top of `bytes`; the entry with two repeated parts gives each half.
    // The bytes C0 BC are an overlong form of the less-than sign (0x3C), and their literal is
    // split because a hex escape takes in every hex digit after it, here the "a" of the tag name.
    return {
        { "unterminated_entities", "<settings>" + repeated ("&a", bytes) + "</settings>" },
        { "doctype_and_unknown_entities", "<!DOCTYPE settings [" + repeated (" <!ELEMENT a ANY>", bytes / 2) + "]><settings>"
                                              + repeated ("&e;", bytes / 2) + "</settings>" },
        { "deep_nesting", "<settings>" + repeated ("<a>", bytes) },
        { "instruction_loop", "<settings>" + repeated ("<!-- c -->", bytes) + "<?pi?>x</settings>" },
        { "overlong_less_than", "<settings>" + repeated ("\xc0\xbc"
                                                         "a/>",
                                                         bytes)
                                    + "</settings>" },
        { "entity_as_elements_escape", "<settings>&<a>" + repeated ("<b/>", bytes) + "&#x4;</settings>" },
        // Well-formed, so read to the end.
        { "wide_tree", "<settings a=\"1\">" + repeated ("<b c=\"&amp;x\">t<!-- c --></b>", bytes) + "</settings>" },
        { "long_value", "<settings a=\"" + repeated ("abc&amp;&#233;", bytes) + "\"/>" },
    };
}

void setTimePerByte (benchmark::State& state, size_t bytes)
{
    // The rate flag multiplies the bytes by the iterations and divides by the time, and kInvert
    // turns that into seconds per byte: 65536 bytes read 1000 times in 0.065536 s give 1e-9.
    state.counters["time_per_byte"] = benchmark::Counter (static_cast<double> (bytes),
                                                          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void readText (benchmark::State& state, const std::string& text)
{
    // The UTF-8 repair runs inside the loop, so its cost counts towards the reader's time.
    for (auto _ : state)
        benchmark::DoNotOptimize (korvane::readStateText (korvane::replaceInvalidUtf8 (text)));

    setTimePerByte (state, text.size());
}

void loadBlock (benchmark::State& state, const std::string& text)
{
    // Built once before the loop, so that framing the text is not timed.
    const auto block = korvane::test::stateBlock (text);
    korvane::StateContents contents { { { "level1", 0.5f }, { "drive1", 0.5f } }, {} };

    for (auto _ : state)
        benchmark::DoNotOptimize (korvane::decodeState (block.data(), static_cast<int> (block.size()), contents));

    setTimePerByte (state, text.size());
}

void juceParse (benchmark::State& state, const std::string& text)
{
    // The conversion to juce::String is timed too, as the repair is in readText.
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()))));

    setTimePerByte (state, text.size());
}

// Filled by RatioReporter and read by main after the run. Both hold real time per iteration in the
// benchmark's own unit, nanoseconds by default; zero means that the case has not run.
double readerSeconds = 0.0, juceSeconds = 0.0;

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            // The names must match those in registerAll exactly. Aggregate rows such as a mean
            // carry a suffix and do not match, so with repetitions the last single run counts.
            if (run.benchmark_name() == "normal_state/reader")
                readerSeconds = run.GetAdjustedRealTime();
            else if (run.benchmark_name() == "normal_state/juce_parseXML")
                juceSeconds = run.GetAdjustedRealTime();
        }
    }
};

void registerAll()
{
    const auto normal = normalStateText();
    // The reader and JUCE cases must keep the same time unit, since their adjusted times are
    // divided by each other without conversion.
    benchmark::RegisterBenchmark ("normal_state/reader", readText, normal);
    benchmark::RegisterBenchmark ("normal_state/load", loadBlock, normal);
    benchmark::RegisterBenchmark ("normal_state/juce_parseXML", juceParse, normal);

    // The 64 bytes held back leave room for the fixed parts, at most 43 bytes (the document type
    // entry), so the texts stay below 65536 bytes and are not refused for their size.
    for (const auto& [name, text] : hostileTexts (64 * 1024 - 64))
        benchmark::RegisterBenchmark (("64KiB/" + name + "/load").c_str(), loadBlock, text);

    for (const auto& [name, text] : hostileTexts (1024 * 1024))
    {
        benchmark::RegisterBenchmark (("1MiB/" + name + "/reader").c_str(), readText, text)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("1MiB/" + name + "/load").c_str(), loadBlock, text);
    }
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    // A command-line filter can leave out the JUCE case; its time then stays zero and no ratio is
    // printed.
    if (juceSeconds > 0.0)
        std::printf ("\nthe reader reads a normal state in %.2f times the time JUCE's XML reader takes for it\n",
                     readerSeconds / juceSeconds);

    return 0;
}
