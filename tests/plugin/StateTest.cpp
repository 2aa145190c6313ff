// The processor's saved state: the block it writes, how it reads blocks back,
// and what it does with blocks that are damaged or hostile.

#include "PluginProcessor.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using namespace korvane::test;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Must match both the length of parameterIds and the processor's own parameter count: setValues
// uses positions below this number as parameter indices, and the tests split saved attributes here
// into parameters and metadata.
constexpr int numParameters = 28;

// The order is part of what is tested: the position is the index into the processor's parameter
// list and the place in the saved text. Four global settings come first, then six per band, so
// field k of band b (both from 0) sits at 4 + 6 * b + k; mode4 is 4 + 18 + 4 = 26.
const std::vector<std::string> parameterIds {
    "enable", "lowcut", "highcut", "int.gain",
    "level1", "drive1", "freq1", "bandw1", "mode1", "solo1",
    "level2", "drive2", "freq2", "bandw2", "mode2", "solo2",
    "level3", "drive3", "freq3", "bandw3", "mode3", "solo3",
    "level4", "drive4", "freq4", "bandw4", "mode4", "solo4",
};

template <typename... Args>
std::string printed (const char* format, Args... args)
{
    // snprintf cuts off longer output. The longest finite float printed with "%.4f" takes under 50
    // characters, so it fits.
    char text[128];
    std::snprintf (text, sizeof (text), format, args...);
    return text;
}

std::string fourDecimals (float value) { return printed ("%.4f", static_cast<double> (value)); }

// The value a parameter holds after its four-decimal text has been read back.
float afterRoundTrip (float value) { return std::strtof (fourDecimals (value).c_str(), nullptr); }

//==============================================================================
Bytes saved (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    // Copies the bytes out, because the memory block dies with this function.
    return Bytes (data, data + block.getSize());
}

void load (juce::AudioProcessor& processor, const Bytes& block)
{
    processor.setStateInformation (block.data(), static_cast<int> (block.size()));
}

/** The attributes of the saved element in document order, read from its text. */
Attributes attributesOf (const Bytes& block)
{
    // Matches a space, a name, and a quoted value up to the next quote. Character references are
    // not decoded, so expectations must be written in their escaped form. Duplicates would appear
    // as separate entries.
    static const std::regex attribute (R"re( ([^ ="]+)="([^"]*)")re");
    const auto text = textOf (block);
    Attributes result;

    // Starting at the root element leaves out version and encoding from the XML declaration, which
    // match the same pattern. The text must contain "<settings", because the result of find is
    // used directly as an offset.
    for (std::sregex_iterator it (text.begin() + static_cast<std::ptrdiff_t> (text.find ("<settings")), text.end(), attribute), end;
         it != end; ++it)
        result.emplace_back ((*it)[1], (*it)[2]);

    return result;
}

// Stands for a missing attribute, so that a test can tell it from one that is present with an
// empty value.
const std::string absent = "(absent)";

std::string attributeValue (const Attributes& attributes, const std::string& name)
{
    // The first match wins, and the comparison is case sensitive.
    for (const auto& [attributeName, value] : attributes)
        if (attributeName == name)
            return value;

    return absent;
}

std::vector<std::string> namesOf (const Attributes& attributes)
{
    std::vector<std::string> names;

    for (const auto& attribute : attributes)
        names.push_back (attribute.first);

    return names;
}

//==============================================================================
juce::AudioProcessorParameter& parameterWithId (juce::AudioProcessor& processor, const std::string& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == juce::String (id))
            return *parameter;

    // There is no parameter to return a reference to, so an unknown ID ends the test by exception.
    throw std::runtime_error ("no parameter " + id);
}

std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

/** Distinct values strictly inside 0..1, none of them a default. */
std::vector<float> distinctValues (int seed)
{
    // The numerator runs from 1 to 61, so values lie between 1/63 and 61/63. Because 7 and 61
    // share no factor and there are fewer than 61 parameters, no numerator repeats. With seed 5,
    // parameter 0 gets 6/63 and parameter 8 wraps to (56 + 5) % 61 + 1 = 1, giving 1/63.
    // Neighbouring values are about 0.016 apart, so rounding to four decimals keeps them distinct.
    std::vector<float> values;

    for (int i = 0; i < numParameters; ++i)
        values.push_back (static_cast<float> ((i * 7 + seed) % 61 + 1) / 63.0f);

    return values;
}

void setValues (juce::AudioProcessor& processor, const std::vector<float>& values)
{
    // Values are assigned by position, and setValue does not notify the host. A shorter list
    // leaves the remaining parameters alone; a longer one would index past the last parameter.
    const auto& parameters = processor.getParameters();

    for (size_t i = 0; i < values.size(); ++i)
        parameters[static_cast<int> (i)]->setValue (values[i]);
}

std::string settingsWithValues (const std::vector<float>& values)
{
    // Each attribute brings its own leading space, so callers can append further attributes such
    // as " foo=\"bar\"" directly.
    std::string attributes;

    for (size_t i = 0; i < values.size(); ++i)
        attributes += " " + parameterIds[i] + "=\"" + fourDecimals (values[i]) + "\"";

    return attributes;
}

std::vector<float> roundTripped (const std::vector<float>& values)
{
    // Gives what a processor should hold after a save and a load, for exact comparison: 6/63 =
    // 0.095238 is written as "0.0952" and comes back as 0.0952f.
    std::vector<float> result;

    for (float value : values)
        result.push_back (afterRoundTrip (value));

    return result;
}

//==============================================================================
std::string utcNow()
{
    // The fields run from year to second with fixed widths and leading zeros, so comparing two of
    // these strings also compares their times.
    const std::time_t now = std::time (nullptr);
    std::tm utc {};
    gmtime_r (&now, &utc);
    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string executablePath()
{
    // readlink adds no terminating zero and returns -1 on failure, so the string is built from the
    // returned length, and a failure gives an empty path. The /proc entry ties this helper to
    // Linux.
    char path[4096] = {};
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? std::string (path, static_cast<size_t> (length)) : std::string();
}

// Replaces USER for the whole process and restores it on destruction. The tests declare it ahead
// of their processors, so it is in force throughout a processor's life and is undone only after
// the processor is gone.
class ScopedUserName
{
public:
    explicit ScopedUserName (const char* name)
    {
        // The old value is copied before setenv runs, since that call may invalidate the pointer
        // getenv returned.
        if (const char* current = std::getenv ("USER"))
            previous = current;

        setenv ("USER", name, 1);
    }

    ~ScopedUserName()
    {
        // A variable that was unset must be removed again, because setting it to an empty string
        // would leave a different environment for later tests.
        if (previous)
            setenv ("USER", previous->c_str(), 1);
        else
            unsetenv ("USER");
    }

private:
    // Empty when USER was not set at all, as opposed to set to an empty string.
    std::optional<std::string> previous;
};

/** Runs some work on a thread with a small stack, as some hosts give their state threads. */
class SmallStackThread final : public juce::Thread
{
public:
    // The stack size is in bytes: 512 KiB. Work that recurses once per nested XML element could
    // exhaust it long before it filled a usual main-thread stack.
    explicit SmallStackThread (std::function<void()> workToRun)
        : juce::Thread ("state loader", 512 * 1024), work (std::move (workToRun)) {}

    void run() override { work(); }

    void runToCompletion()
    {
        startThread();
        // A timeout of -1 waits without limit. The work has therefore finished when this returns,
        // so it may capture the caller's locals by reference and the caller may read its results
        // without a lock.
        waitForThreadToExit (-1);
    }

private:
    std::function<void()> work;
};
} // namespace

//==============================================================================
TEST (StateBlock, HeaderTextAndTrailingZeroAreLaidOutByteForByte)
{
    OrisantoEqAudioProcessor processor;
    const auto block = saved (processor);

    // The checks below take iterators four bytes in and subtract 9, so a shorter block has to stop
    // the test here.
    ASSERT_GT (block.size(), 9u);
    EXPECT_EQ ((Bytes { block.begin(), block.begin() + 4 }), (Bytes { 0x56, 0x43, 0x32, 0x21 }));
    // The length field counts the text alone. The 9 other bytes are four of magic, four of length
    // and the trailing zero.
    EXPECT_EQ (lengthField (block), block.size() - 9);
    EXPECT_EQ (block.back(), 0);

    const auto text = textOf (block);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings enable=\"1.0000\" lowcut=\"0.0000\" "
                           "highcut=\"1.0000\" int.gain=\"0.5000\" level1=\"0.5000\" drive1=\"0.0000\" freq1=\"0.5000\" "
                           "bandw1=\"0.6780\" mode1=\"0.1111\" solo1=\"0.0000\" level2=",
                           0),
               0u)
        << text;
    EXPECT_EQ (text.substr (text.size() - 2), "/>");
    // The explicit length 3 is needed to get the zero byte into the search set; without it the
    // string would end before that byte.
    EXPECT_EQ (text.find_first_of (std::string ("\n\r\0", 3)), std::string::npos) << "one line, no zero inside";
}

TEST (StateBlock, AttributesFollowTheWorkedExampleOrder)
{
    const ScopedUserName user ("user");
    OrisantoEqAudioProcessor processor;
    // Sets the rate that the samplerate attribute is expected to show below.
    processor.setRateAndBufferSizeDetails (48000.0, 512);

    const auto attributes = attributesOf (saved (processor));
    // 28 parameters and 6 metadata attributes. Stopping here on a mismatch keeps the indexing
    // below within bounds.
    ASSERT_EQ (attributes.size(), 34u);

    // In the order of parameterIds within a band: level, drive, freq, bandw, mode, solo.
    const std::vector<std::string> bandDefaults { "0.5000", "0.0000", "0.5000", "0.6780", "0.1111", "0.0000" };
    std::vector<std::string> expectedValues { "1.0000", "0.0000", "1.0000", "0.5000" };

    for (int band = 0; band < 4; ++band)
        expectedValues.insert (expectedValues.end(), bandDefaults.begin(), bandDefaults.end());

    expectedValues[26] = "0.0000"; // mode4 starts on its first mode

    for (size_t i = 0; i < numParameters; ++i)
    {
        EXPECT_EQ (attributes[i].first, parameterIds[i]) << "position " << i + 1;
        EXPECT_EQ (attributes[i].second, expectedValues[i]) << parameterIds[i];
    }

    const Attributes metadata (attributes.begin() + numParameters, attributes.end());
    EXPECT_EQ (namesOf (metadata),
               (std::vector<std::string> { "date_modified", "daw", "plugin", "pluginversion", "samplerate", "username" }));
    EXPECT_EQ (metadata[2].second, "Korvane Orisanto EQ");
    EXPECT_EQ (metadata[3].second, "291");
    EXPECT_EQ (metadata[4].second, "48000");
    EXPECT_EQ (metadata[5].second, "user");
}

TEST (StateBlock, MetadataDescribesTimeHostRateAndUser)
{
    const ScopedUserName user ("korvane tester");
    OrisantoEqAudioProcessor processor;

    // The date has a resolution of one second, so it is bracketed by two clock readings with
    // inclusive comparisons instead of being compared with a single expected time.
    const auto before = utcNow();
    const auto first = attributesOf (saved (processor));
    const auto after = utcNow();

    const auto date = attributeValue (first, "date_modified");
    EXPECT_TRUE (std::regex_match (date, std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << date;
    EXPECT_LE (before, date);
    EXPECT_LE (date, after);

    // The rule itself is stated by DawPath below; here, that it is applied to this executable's own path.
    const auto daw = attributeValue (first, "daw");
    EXPECT_EQ (daw, juce::AudioProcessorKorvane::trailingPathPart (executablePath()).toStdString());
    // Depends on the name of the test executable; renaming the build target breaks this line.
    EXPECT_EQ (daw.substr (daw.rfind ('/') + 1), "state_tests");
    // Takes one character more than daw from the end of the path. That character must be a slash,
    // which shows that daw starts at a whole path piece and not in the middle of a name.
    EXPECT_EQ (executablePath().substr (executablePath().size() - daw.size() - 1), "/" + daw);
    EXPECT_EQ (attributeValue (first, "username"), "korvane tester");
    EXPECT_EQ (attributeValue (first, "samplerate"), "0") << "before the host has set a rate";

    // Rounding would turn 44100.99 into 44101, so this rate separates the two behaviours.
    processor.setRateAndBufferSizeDetails (44100.99, 512);
    EXPECT_EQ (attributeValue (attributesOf (saved (processor)), "samplerate"), "44100") << "truncated, not rounded";

    processor.setRateAndBufferSizeDetails (192000.0, 64);
    EXPECT_EQ (attributeValue (attributesOf (saved (processor)), "samplerate"), "192000");
}

TEST (StateBlock, ValuesAreWrittenWithFourDecimalsAndReadBackAsWritten)
{
    OrisantoEqAudioProcessor processor;
    // Lies just below 0.678, so the text must round up to "0.6780" while truncation would give
    // "0.6779".
    parameterWithId (processor, "bandw2").setValue (0.67799997f);
    const auto block = saved (processor);

    EXPECT_EQ (attributeValue (attributesOf (block), "bandw2"), "0.6780");

    OrisantoEqAudioProcessor restored;
    // The default of bandw2 is also written as 0.6780. Without other values here first, the check
    // below would pass even if the load did nothing.
    setValues (restored, distinctValues (11));
    load (restored, block);
    EXPECT_EQ (parameterWithId (restored, "bandw2").getValue(), 0.678f);

    setValues (processor, distinctValues (5));
    // Cleared so that only the following load can account for the flag being set.
    restored.recalcRequested = false;
    load (restored, saved (processor));
    EXPECT_EQ (valuesOf (restored), roundTripped (distinctValues (5)));
    EXPECT_TRUE (restored.recalcRequested);
}

TEST (StateBlock, SavingTwiceChangesOnlyTheDate)
{
    OrisantoEqAudioProcessor processor;
    setValues (processor, distinctValues (7));
    // Adds a carried attribute to the comparison. The block names no parameter, so the values just
    // set remain.
    load (processor, settingsBlock (" foo=\"bar\""));

    const auto first = attributesOf (saved (processor));
    const auto second = attributesOf (saved (processor));

    ASSERT_EQ (namesOf (first), namesOf (second));

    for (size_t i = 0; i < first.size(); ++i)
    {
        // The clock may pass into the next second between the two saves.
        if (first[i].first == "date_modified")
            continue;

        EXPECT_EQ (first[i].second, second[i].second) << first[i].first;
    }
}

//==============================================================================
TEST (DawPath, TrailingHalfOfThePathPieces)
{
    // Worked out by hand: split at every slash (a leading slash gives an empty
    // first piece, a doubled slash an empty piece, a trailing one nothing),
    // then keep the pieces from n / 2 (at least 1) onwards.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/opt/studio/bin/host", "studio/bin/host" },              // "", opt, studio, bin, host
        { "/usr/bin/host", "bin/host" },                            // "", usr, bin, host
        { "/host", "host" },                                        // "", host
        { "C:\\Program Files\\Studio\\host.exe", "Studio/host.exe" }, // C:, Program Files, Studio, host.exe
        { "/opt\\studio/bin\\host", "studio/bin/host" },            // backslashes and slashes mixed
        { "\\\\server\\share\\host", "server/share/host" },          // "", "", server, share, host
        { "/opt/studio/bin/", "studio/bin" },                       // "", opt, studio, bin
        { "/opt/studio/bin/host/", "studio/bin/host" },             // "", opt, studio, bin, host
        { "/opt//bin/host", "/bin/host" },                          // "", opt, "", bin, host
        { "//", "" },                                               // "", ""
        { "relative/host", "host" },                                // relative, host
        { "host", "" },                                             // one piece
        { "/", "" },                                                // one empty piece
        { "", "" },                                                 // no pieces
    };

    // Two traces: "/opt//bin/host" has 5 pieces, so those from index 5 / 2 = 2 stay, and the empty
    // piece there yields the leading slash of "/bin/host". "host" has one piece; the start index
    // is raised from 0 to 1, which leaves nothing.
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (juce::AudioProcessorKorvane::trailingPathPart (path), juce::String (expected)) << path;
}

//==============================================================================
TEST (StateLoad, ValuesAreClampedToTheNormalisedRange)
{
    // The whole table of texts is in StateCodecTest; these reach the
    // parameters themselves, a continuous one and a switch, which stores its
    // value as given (and would save "-0.0000" for a negative zero).
    const std::vector<std::pair<std::string, float>> cases { { "1.5", 1.0f }, { "-0.2", 0.0f }, { "abc", 0.0f }, { "-0.0", 0.0f } };

    // Index 1 is lowcut, the continuous parameter, and 15 is solo2, the switch.
    for (const size_t index : { 1, 15 })
        for (const auto& [text, expected] : cases)
        {
            const auto& id = parameterIds[index];
            OrisantoEqAudioProcessor processor;
            // Gives the parameters missing from the block recognisable values, so that a load
            // which reset them would show.
            setValues (processor, distinctValues (1));
            auto values = valuesOf (processor);

            load (processor, settingsBlock (" " + id + "=\"" + text + "\""));
            values[index] = expected;

            EXPECT_EQ (valuesOf (processor), values) << id << "=\"" << text << "\"; absent parameters keep their values";
            // The check that catches a negative zero: -0.0f compares equal to 0.0f in the line
            // above, but its text would be "-0.0000" and not "0.0000".
            EXPECT_EQ (attributeValue (attributesOf (saved (processor)), id), fourDecimals (expected)) << id << "=\"" << text << "\"";
        }
}

TEST (StateLoad, UnreadableBlocksChangeNothingButRequestARecalculation)
{
    OrisantoEqAudioProcessor source;
    setValues (source, distinctValues (2));
    const auto good = saved (source);
    const auto goodText = textOf (good);

    // Works on a copy of the good block and replaces only its length field, leaving the text
    // whole.
    const auto withLength = [&good] (int64_t length) { auto block = good; putLength (block, length); return block; };
    // Returns the text length that ends four characters into a value. For freq2, whose saved value
    // here is 26/63 = "0.4127", the text then stops after "0.41".
    const auto insideValueOf = [&goodText] (const char* name) { return goodText.find (name) + std::strlen (name) + 4; };

    // Each kind of unreadable block once; StateCodecTest has the whole table.
    const std::vector<std::pair<const char*, Bytes>> cases {
        { "text without the header", Bytes (goodText.begin(), goodText.end()) },
        { "cut inside a name", firstBytes (good, korvane::stateBlockHeaderSize + goodText.find ("level3") + 3) },
        { "length field ending inside a value", withLength (static_cast<int64_t> (insideValueOf ("freq2=\""))) },
        { "negative length", withLength (-1) },
        { "wrong magic", [&good] { auto block = good; block[0] = 0x57; return block; }() },
        { "another root element", stateBlock ("<preset enable=\"0.0000\" lowcut=\"1.0000\"/>") },
        { "not well-formed: an end tag of another name", stateBlock ("<settings enable=\"0.0000\"></preset>") },
        { "self-referencing entity", stateBlock ("<!DOCTYPE settings [x <!ENTITY a \"xx&a;\">]>"
                                                 "<settings enable=\"0.0000\" foo=\"&a;\"/>") },
    };

    // Where a block carries an enable or lowcut of its own, that value differs from the one loaded
    // beforehand, so a reader that applied part of a block before rejecting it would be noticed.
    for (const auto& [description, block] : cases)
    {
        OrisantoEqAudioProcessor processor;
        load (processor, settingsBlock (settingsWithValues (distinctValues (9)) + " foo=\"bar\""));
        // Read after the load, so these values have already been rounded to four decimals and can
        // be compared exactly.
        const auto values = valuesOf (processor);
        processor.recalcRequested = false;

        load (processor, block);

        EXPECT_EQ (valuesOf (processor), values) << description;
        EXPECT_TRUE (processor.recalcRequested) << description;
        EXPECT_EQ (attributeValue (attributesOf (saved (processor)), "foo"), "bar") << description << ": the carried attributes stay";
    }
}

TEST (StateLoad, BytesThatAreNotUtf8CostNoSetting)
{
    // A user name from a system that is not UTF-8 goes into every save; the
    // settings saved with it must all come back.
    const ScopedUserName user ("jos\xe9 \xc3(\xff");
    OrisantoEqAudioProcessor processor;
    setValues (processor, distinctValues (8));

    OrisantoEqAudioProcessor restored;
    // The save puts the raw USER bytes into the username attribute, so this load meets them in the
    // middle of otherwise ordinary text.
    load (restored, saved (processor));
    EXPECT_EQ (valuesOf (restored), roundTripped (distinctValues (8)));

    // A block that carries such bytes itself, written by another program.
    OrisantoEqAudioProcessor fromElsewhere;
    load (fromElsewhere, settingsBlock (settingsWithValues (distinctValues (10)) + " note=\"jos\xe9\" username=\"\xc3(\xff\""));
    EXPECT_EQ (valuesOf (fromElsewhere), roundTripped (distinctValues (10)));
    // The expected text is a decimal character reference, since attributesOf leaves references
    // undecoded; 65533 is 0xFFFD.
    EXPECT_EQ (attributeValue (attributesOf (saved (fromElsewhere)), "note"), "jos&#65533;") << "U+FFFD in place of the byte";
}

TEST (StateLoad, OtherAttributesSurviveInTheirSortedPlaceAndEmptyOnesAreDropped)
{
    const ScopedUserName user ("user");
    OrisantoEqAudioProcessor processor;
    // Mixes the cases in one block: unknown names out of order, a parameter among them, an empty
    // value, a metadata name and a duplicate.
    load (processor, settingsBlock (" zzz=\"last\" foo=\"bar\" Zeta=\"upper case first\" drive1=\"0.5000\" empty=\"\""
                                     " plugin=\"Older name\" foo=\"baz\""));

    const auto attributes = attributesOf (saved (processor));
    // 28 parameters, 6 metadata attributes, and Zeta, foo and zzz. The empty attribute is gone,
    // plugin is already counted as metadata, and the two foo entries became one.
    ASSERT_EQ (attributes.size(), 37u);
    EXPECT_EQ (namesOf ({ attributes.begin(), attributes.begin() + numParameters }), parameterIds);
    EXPECT_EQ (attributeValue (attributes, "drive1"), "0.5000");

    const Attributes others (attributes.begin() + numParameters, attributes.end());
    // The order is by character code, which puts the capital Z ahead of the lower-case names.
    EXPECT_EQ (namesOf (others), (std::vector<std::string> { "Zeta", "date_modified", "daw", "foo", "plugin",
                                                             "pluginversion", "samplerate", "username", "zzz" }));
    EXPECT_EQ (attributeValue (others, "foo"), "baz") << "a later duplicate wins";
    EXPECT_EQ (attributeValue (others, "Zeta"), "upper case first");
    EXPECT_EQ (attributeValue (others, "plugin"), "Korvane Orisanto EQ") << "metadata is refreshed on save";

    // Even a block that contributes nothing to carry must clear what the previous load left, which
    // brings the count back to 34.
    load (processor, settingsBlock (" foo=\"\""));
    const auto afterEmpty = attributesOf (saved (processor));
    EXPECT_EQ (attributeValue (afterEmpty, "foo"), absent);
    EXPECT_EQ (attributeValue (afterEmpty, "zzz"), absent) << "a load replaces every carried attribute";
    EXPECT_EQ (afterEmpty.size(), 34u);
}

//==============================================================================
TEST (StateThreads, SavesAndLoadsFromTwoThreadsSeeWholeStates)
{
    OrisantoEqAudioProcessor processor;
    // The two seeds differ by 16, which is not a multiple of 61, so the states differ at every
    // parameter. A mixture is therefore visible wherever it occurs.
    const std::array<std::vector<float>, 2> states { distinctValues (13), distinctValues (29) };
    const std::array<Bytes, 2> blocks { settingsBlock (settingsWithValues (states[0]) + " foo=\"a\""),
                                        settingsBlock (settingsWithValues (states[1]) + " foo=\"b\"") };
    // Loaded before the thread starts, so that a save which comes before the loader's first round
    // still finds one of the two states and not the defaults.
    load (processor, blocks[0]);

    constexpr int rounds = 1000;
    std::thread loader ([&] {
        for (int i = 0; i < rounds; ++i)
            load (processor, blocks[static_cast<size_t> (i % 2)]);
    });

    int wholeStates = 0;

    for (int i = 0; i < rounds; ++i)
    {
        const auto attributes = attributesOf (saved (processor));
        std::vector<std::string> texts;

        // A save with too few attributes yields a shorter list, which the comparison below counts
        // as a mismatch instead of reading past the end.
        for (size_t p = 0; p < numParameters && p < attributes.size(); ++p)
            texts.push_back (attributes[p].second);

        const auto matches = [&texts] (const std::vector<float>& values) {
            for (size_t p = 0; p < values.size(); ++p)
                if (p >= texts.size() || texts[p] != fourDecimals (values[p]))
                    return false;
            return true;
        };

        const auto foo = attributeValue (attributes, "foo");
        // The parameters and foo must come from the same block: values of the first state saved
        // with "b" do not count. The conditional applies to the whole expression, so a round adds
        // 1 or 0.
        wholeStates += (matches (states[0]) && foo == "a") || (matches (states[1]) && foo == "b") ? 1 : 0;
    }

    // The thread uses the processor and the blocks by reference and must end before they are
    // destroyed.
    loader.join();
    EXPECT_EQ (wholeStates, rounds) << "every save saw one loaded state, never a mixture";
}

namespace
{
/** Noise, every third cut of a real block, mutations of it, random markup,
    and a few hand-made attacks on the XML reader. Fixed seed. */
std::vector<Bytes> damagedAndHostileBlocks (const Bytes& good)
{
    // The standard fixes the output of mt19937 for a given seed. Taking remainders directly,
    // without a library distribution whose results may vary, keeps the block numbers in a failure
    // message reproducible.
    std::mt19937 random (0x4b76726e);
    const auto byte = [&random] { return static_cast<uint8_t> (random() & 0xff); };

    std::vector<Bytes> blocks;

    // The lengths lie on both sides of the 9 bytes that header and trailing zero need, so some
    // blocks cannot even hold those.
    for (size_t length = 0; length <= 16; ++length)
    {
        Bytes noise (length), withMagic = firstBytes (stateBlock (""), 4);
        for (auto& b : noise) b = byte();
        while (withMagic.size() < length) withMagic.push_back (byte());
        // Matters below four bytes, where the loop above adds nothing and the magic itself must be
        // cut: length 2 leaves 0x56 0x43, while length 16 keeps the magic and 12 random bytes.
        withMagic.resize (length);
        blocks.push_back (noise);
        blocks.push_back (withMagic);
    }

    // Begins with an empty block and stops short of the complete one. The original length field is
    // kept, so it no longer agrees with the bytes that follow.
    for (size_t size = 0; size < good.size(); size += 3)
        blocks.emplace_back (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (size));

    for (int i = 0; i < 300; ++i)
    {
        auto mutated = good;
        // Overwrites one to eight bytes anywhere, header included. Positions can repeat and a byte
        // can be replaced by its own value, so fewer may really change.
        for (int flips = 1 + static_cast<int> (random() % 8); flips > 0; --flips)
            mutated[random() % mutated.size()] = byte();
        blocks.push_back (mutated);
    }

    const std::vector<std::string> tokens { "<", ">", "/", "/>", "settings", " ", "=", "\"", "'", "enable", "lowcut", "0.5",
                                            "1e999", "nan", "-", "&", ";", "&amp;", "&#x41;", "&#99999999;", "<!--", "-->",
                                            "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE", "[", "]", "\xc3", "\xff", "\xf4\x90" };
    // Strings together 0 to 39 tokens, which gives markup that is mostly broken but made of pieces
    // an XML reader acts on.
    for (int i = 0; i < 300; ++i)
    {
        std::string text;
        for (int n = static_cast<int> (random() % 40); n > 0; --n)
            text += tokens[random() % tokens.size()];
        blocks.push_back (stateBlock (text));
    }

    std::string deep = "<settings enable=\"0.0000\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // First with the elements left open; the loop below then closes them, so the same depth is
    // also tried in well-formed text.
    blocks.push_back (stateBlock (deep));
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    blocks.push_back (stateBlock (deep + "</settings>"));

    // About 30,000 characters against the 300,000 above, so a reader that limited only the size of
    // the text could still be led into deep nesting.
    std::string deepButSmall = "<settings enable=\"0.0000\">";
    for (int i = 0; i < 10000; ++i)
        deepButSmall += "<a>";
    blocks.push_back (stateBlock (deepButSmall));

    // No reference here has its semicolon. A reader that searched the rest of the text for one at
    // each ampersand would do work growing with the square of the length.
    std::string unfinishedEntities = "<settings enable=\"0.0000\">";
    for (int i = 0; i < 50000; ++i)
        unfinishedEntities += "&a";
    blocks.push_back (stateBlock (unfinishedEntities + "</settings>"));

    // Well-formed and made of unknown names, so it exercises large numbers of attributes instead
    // of broken syntax.
    std::string manyAttributes;
    for (int i = 0; i < 4000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    blocks.push_back (settingsBlock (manyAttributes));

    // The two entities refer to each other: b holds four c and each c holds two b, so a full round
    // of expansion multiplies the references by eight without end.
    blocks.push_back (stateBlock ("<!DOCTYPE s [<!ENTITY b \"&c;&c;&c;&c;\"><!ENTITY c \"&b;&b;\">]><settings foo=\"&b;\"/>"));
    // The bytes are an encoded surrogate and an overlong form of the slash, both invalid in UTF-8.
    // The next block stops inside a three-byte sequence and an open quote.
    blocks.push_back (stateBlock ("<settings enable=\"\xed\xa0\x80\" lowcut=\"\xc0\xaf\"/>"));
    blocks.push_back (stateBlock ("<settings enable=\"0.5\" lowcut=\"\xe2\x82"));

    return blocks;
}

} // namespace

//==============================================================================
TEST (StateRobustness, RandomAndMutatedBlocksLoadSafely)
{
    OrisantoEqAudioProcessor source;
    setValues (source, distinctValues (6));
    const auto good = saved (source);
    const auto blocks = damagedAndHostileBlocks (good);

    // One processor takes all the blocks in turn, so anything a block leaves behind is still there
    // when the next one arrives.
    OrisantoEqAudioProcessor processor;
    std::vector<std::string> outOfRange;

    // Findings are collected by the thread and checked after it has ended. A stack overflow inside
    // a load would end the whole executable instead of failing one expectation.
    SmallStackThread ([&] {
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            load (processor, blocks[i]);

            // The range test is written as a negation because comparisons with NaN are false;
            // asking for value < 0 or value > 1 would let NaN through.
            for (auto* parameter : processor.getParameters())
                if (const float value = parameter->getValue(); ! (value >= 0.0f && value <= 1.0f))
                    outOfRange.push_back ("block " + std::to_string (i) + ": " + parameter->getName (64).toStdString()
                                          + " = " + std::to_string (value));
        }
    }).runToCompletion();

    // Comparing with an empty list makes a failure print the offending blocks and values.
    EXPECT_EQ (outOfRange, std::vector<std::string>());

    load (processor, good);
    EXPECT_EQ (valuesOf (processor), roundTripped (distinctValues (6))) << "a good block still loads afterwards";
    // Back to parameters and metadata alone: no attribute carried from the earlier blocks remains.
    EXPECT_EQ (attributesOf (saved (processor)).size(), 34u);
}
