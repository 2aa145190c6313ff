// The saved-state format on its own: blocks from settings and settings from
// blocks, without a processor. The processor's part (its parameters, the
// metadata and the lock) is tested in StateTest.cpp.

#include "state/StateCodec.h"

#include "plugin/LocaleTestSupport.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace korvane::test;
using korvane::StateContents;

// Gives the expected text of a value whose four-decimal form is awkward to work out by eye:
// 0.67799997f prints as 0.6780. The decimal separator follows the C locale, so under a comma
// locale this would print a comma; use it only where the full stop is in force.
std::string printedFourDecimals (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.4f", static_cast<double> (value));
    return text;
}

// Copies the bytes out, because the memory block that owns them ends with this function.
Bytes encoded (const StateContents& contents)
{
    juce::MemoryBlock block;
    korvane::encodeState (contents, block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

// The contents go both ways: the caller lists the parameters to look for, with the values they
// keep if the block has none, and a successful decode overwrites values and attributes in place.
bool decode (const Bytes& block, StateContents& contents)
{
    return korvane::decodeState (block.data(), static_cast<int> (block.size()), contents);
}

/** Three parameters that are not in any block below, and one carried attribute. */
StateContents startingContents()
{
    // The tests reach these by position: index 0 is level1, 1 is drive1 and 2 is solo1. Reordering
    // them would break the checks that use parameters[0] to parameters[2].
    return { { { "level1", 0.25f }, { "drive1", 0.75f }, { "solo1", 1.0f } }, { { "foo", "bar" } } };
}

// Compares with a fresh startingContents(), so it fits only contents that began as that and went
// through nothing but refused decodes.
void expectUnchanged (const StateContents& contents, const std::string& description)
{
    const auto start = startingContents();
    // An ASSERT returns from this helper alone, not from the test that called it. Here it keeps
    // the loop below from indexing past the end of a shortened list.
    ASSERT_EQ (contents.parameters.size(), start.parameters.size()) << description;

    for (size_t i = 0; i < start.parameters.size(); ++i)
        EXPECT_EQ (contents.parameters[i].value, start.parameters[i].value) << description << ": " << start.parameters[i].id;

    EXPECT_EQ (contents.attributes, start.attributes) << description;
}

/** Runs work on a thread with a small stack, as some hosts give their state threads. */
void onSmallStack (std::function<void()> work)
{
    struct Runner final : juce::Thread
    {
        // The second argument of the thread is its stack size in bytes: 512 * 1024 is 512 KiB.
        explicit Runner (std::function<void()> w) : juce::Thread ("state reader", 512 * 1024), work (std::move (w)) {}
        void run() override { work(); }
        std::function<void()> work;
    } runner (std::move (work));

    runner.startThread();
    // Waits without a time limit. The work captures the caller's locals by reference and the
    // runner lives on this stack frame, so neither may go away while the thread runs.
    runner.waitForThreadToExit (-1);
}
} // namespace

//==============================================================================
TEST (StateEncode, FrameAndTextAreLaidOutByteForByte)
{
    // "b" stands before "a" so that sorted output would fail: parameters keep the order they are
    // given in.
    const StateContents contents { { { "b", 0.5f }, { "a", 1.0f } }, { { "foo", "x&y" } } };
    const auto block = encoded (contents);
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings b=\"0.5000\" a=\"1.0000\" foo=\"x&amp;y\"/>";

    // The 9 bytes around the text are the 4 of the magic, the 4 of the length field and the
    // closing zero byte. The length field counts the text alone, without that zero.
    ASSERT_EQ (block.size(), text.size() + 9);
    EXPECT_EQ (firstBytes (block, 4), (Bytes { 0x56, 0x43, 0x32, 0x21 }));
    EXPECT_EQ (lengthField (block), text.size());
    EXPECT_EQ (textOf (block), text);
    EXPECT_EQ (block.back(), 0);
    // Most decoding tests feed blocks made by this builder, so they speak for the real format only
    // while this equality holds.
    EXPECT_EQ (block, stateBlock (text)) << "the test builder frames text as the plug-in does";
}

TEST (StateEncode, ParametersInTheirOrderThenAttributesByCodePoint)
{
    // By code point "Z" (0x5A) comes before "_" (0x5F) and "d" (0x64), hence Zeta, _x, date; an
    // order that ignores case would put Zeta last. "int.gain" is both a parameter and an
    // attribute, and the parameter's value must be the one written.
    const StateContents contents { { { "zz", 0.0f }, { "int.gain", 0.67799997f }, { "mode1", 0.11111111f } },
                                   { { "date", "d" }, { "Zeta", "z" }, { "int.gain", "stale" }, { "_x", "u" } } };

    EXPECT_EQ (textOf (encoded (contents)),
               settingsText (" zz=\"0.0000\" int.gain=\"" + printedFourDecimals (0.67799997f) + "\" mode1=\"0.1111\""
                             " Zeta=\"z\" _x=\"u\" date=\"d\""))
        << "an attribute named like a parameter is left out";
}

TEST (StateEncode, FullStopsUnderACommaLocale)
{
    // Has to stay in scope for the whole test, as both the encoding and the decoding below are
    // meant to run under it.
    const CommaDecimalLocale locale;

    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a comma decimal separator is installed (generate de_DE.UTF-8)";

    EXPECT_EQ (textOf (encoded ({ { { "a", 0.125f } }, {} })), settingsText (" a=\"0.1250\""));

    // 0.375 is exact in binary, so it can be compared with ==. A conversion that follows the
    // locale would stop at the full stop and give 0.
    StateContents contents { { { "a", 0.0f } }, {} };
    ASSERT_TRUE (decode (settingsBlock (" a=\"0.3750\""), contents));
    EXPECT_EQ (contents.parameters[0].value, 0.375f);
}

//==============================================================================
TEST (StateDecode, ValuesAreClampedToTheNormalisedRange)
{
    // "1e999" overflows even a double to infinity, while "1e300" fits a double but not a float;
    // both must end at 1. "nan" needs care because every ordered comparison with it is false, so a
    // clamp made of comparisons can let it through. Text that is no number, or empty, reads as 0.
    const std::vector<std::pair<std::string, float>> cases {
        { "1.5", 1.0f },    { "-0.2", 0.0f },  { "abc", 0.0f },    { "0.25", 0.25f }, { "nan", 0.0f },
        { "1e999", 1.0f },  { "-1e999", 0.0f }, { "1e300", 1.0f }, { "", 0.0f },      { "-0.0", 0.0f },
        { "-1e-50", 0.0f }, { "0.6780", 0.678f },
    };

    for (const auto& [text, expected] : cases)
    {
        auto contents = startingContents();
        ASSERT_TRUE (decode (settingsBlock (" drive1=\"" + text + "\""), contents)) << text;

        EXPECT_EQ (contents.parameters[1].value, expected) << "drive1=\"" << text << "\"";
        // -0.0 == 0.0 holds, so the comparison above cannot see a negative zero. "-0.0" and
        // "-1e-50", which is too small for a float, could both leave one.
        EXPECT_FALSE (std::signbit (contents.parameters[1].value)) << "drive1=\"" << text << "\"";
        EXPECT_EQ (contents.parameters[0].value, 0.25f) << "an absent parameter keeps its value";
    }
}

TEST (StateDecode, RootNameIsMatchedIgnoringCaseAndNeedsNoDeclaration)
{
    for (const char* root : { "SETTINGS", "Settings", "settings" })
    {
        auto contents = startingContents();
        // The text begins straight at the root element, with no XML declaration before it.
        ASSERT_TRUE (decode (stateBlock (std::string ("<") + root + " level1=\"0.5000\"/>"), contents)) << root;
        EXPECT_EQ (contents.parameters[0].value, 0.5f) << root;
    }
}

TEST (StateDecode, AttributesAreReplacedLaterDuplicatesWinAndEmptyOnesAreDropped)
{
    auto contents = startingContents();
    ASSERT_TRUE (decode (settingsBlock (" zzz=\"last\" foo=\"baz\" drive1=\"0.5000\" drive1=\"0.2500\" empty=\"\""
                                        " foo=\"qux\" Zeta=\"&lt;&amp;&quot;\""),
                         contents));

    // The two readings of a repeated name differ on purpose in this check: the attribute map ends
    // with the later drive1, "0.2500", while the parameter takes the earlier one, 0.5. The
    // starting foo="bar" is gone, "empty" has no entry, and the entities in Zeta arrive as plain
    // characters.
    EXPECT_EQ (contents.attributes, (std::map<juce::String, juce::String> {
                                        { "Zeta", "<&\"" }, { "drive1", "0.2500" }, { "foo", "qux" }, { "zzz", "last" } }));
    EXPECT_EQ (contents.parameters[1].value, 0.5f) << "a parameter reads the first of two attributes";
}

TEST (StateDecode, UnreadableBlocksLeaveTheContentsAlone)
{
    const auto good = settingsBlock (" level1=\"0.5000\" drive1=\"0.1250\"");
    const auto goodText = textOf (good);
    const auto headerSize = korvane::stateBlockHeaderSize;

    // A refusal must come before anything is written to the contents, even where level1 could
    // already be read. The cut inside a value ends after "0." of "0.5000"; dropping two bytes from
    // the end takes the zero byte and the ">", leaving "/" last. The zero byte is built with an
    // explicit length of 1, since a plain C string would end before it.
    const std::vector<std::pair<const char*, Bytes>> cases {
        { "empty", Bytes() },
        { "text without the header", Bytes (goodText.begin(), goodText.end()) },
        { "header only", firstBytes (good, headerSize) },
        { "cut inside a value", firstBytes (good, headerSize + goodText.find ("0.5") + 2) },
        { "cut between / and >", firstBytes (good, good.size() - 2) },
        { "zero length", settingsBlock (" level1=\"0.5000\"", { korvane::stateBlockMagic, 0 }) },
        { "negative length", settingsBlock (" level1=\"0.5000\"", { korvane::stateBlockMagic, -1 }) },
        { "most negative length", settingsBlock (" level1=\"0.5000\"", { korvane::stateBlockMagic, INT32_MIN }) },
        { "wrong magic", settingsBlock (" level1=\"0.5000\"", { korvane::stateBlockMagic ^ 1u, {} }) },
        { "zero byte first", stateBlock (std::string ("\0", 1) + goodText) },
        { "another root element", stateBlock ("<preset level1=\"0.5000\"/>") },
        { "unterminated child element", stateBlock ("<settings level1=\"0.5000\"><child>") },
        { "self-referencing entity", stateBlock ("<!DOCTYPE settings [x <!ENTITY a \"xx&a;\">]>"
                                                 "<settings level1=\"0.5000\" foo=\"&a;\"/>") },
        { "more than 64 KiB of text", settingsBlock (" level1=\"0.5000\" big=\"" + std::string (64 * 1024, 'x') + "\"") },
    };

    for (const auto& [description, block] : cases)
    {
        auto contents = startingContents();
        EXPECT_FALSE (decode (block, contents)) << description;
        expectUnchanged (contents, description);
    }

    // One set of contents goes through both refusals, so the single check after them covers both.
    auto contents = startingContents();
    EXPECT_FALSE (korvane::decodeState (nullptr, 100, contents)) << "no data";
    EXPECT_FALSE (korvane::decodeState (good.data(), -5, contents)) << "negative size";
    expectUnchanged (contents, "no data");
}

TEST (StateDecode, LengthFieldBeyondTheBlockReadsWhatTheBlockHolds)
{
    const auto textLength = static_cast<int64_t> (settingsText (" level1=\"0.5000\"").size());

    // The first length takes in the closing zero byte, the second runs well past the block, and
    // the third is the largest a signed 32-bit field holds, where adding the header size in 32
    // bits would overflow.
    for (const int64_t length : { textLength + 1, textLength + 1000, int64_t { INT32_MAX } })
    {
        auto contents = startingContents();
        ASSERT_TRUE (decode (settingsBlock (" level1=\"0.5000\"", { korvane::stateBlockMagic, length }), contents)) << length;
        EXPECT_EQ (contents.parameters[0].value, 0.5f) << length;
    }

    auto contents = startingContents();
    ASSERT_TRUE (decode (settingsBlock (" level1=\"0.5000\"", { korvane::stateBlockMagic, {}, false }), contents))
        << "the text may end with the block instead of a zero byte";
    EXPECT_EQ (contents.parameters[0].value, 0.5f);
}

TEST (StateDecode, EncodedContentsReadBackRoundedToFourDecimals)
{
    // Values survive only as their text: 1/3 is written as 0.3333 and comes back as 0.3333f, not
    // as the nearest float to 1/3.
    const StateContents saved { { { "level1", 0.67799997f }, { "drive1", 1.0f / 3.0f }, { "solo1", 0.0f } },
                                { { "daw", "bin/host" }, { "foo", "a \"quoted\" <value> & more" } } };
    auto loaded = startingContents();
    ASSERT_TRUE (decode (encoded (saved), loaded));

    EXPECT_EQ (loaded.parameters[0].value, 0.678f);
    EXPECT_EQ (loaded.parameters[1].value, 0.3333f);
    EXPECT_EQ (loaded.parameters[2].value, 0.0f);
    // Parameters come back as attributes too, in their printed form. Encoding these contents again
    // still writes each name once, because an attribute named like a parameter is left out.
    EXPECT_EQ (loaded.attributes, (std::map<juce::String, juce::String> {
                                      { "daw", "bin/host" }, { "drive1", "0.3333" }, { "foo", "a \"quoted\" <value> & more" },
                                      { "level1", "0.6780" }, { "solo1", "0.0000" } }));
}

//==============================================================================
TEST (StateDecode, InvalidUtf8IsReplacedInsteadOfLosingTheBlock)
{
    // \xc3 starts a two-byte character that "(" does not continue; \xff and a
    // lone continuation byte start none. The framework's test of UTF-8 lets a
    // surrogate (\xed\xa0\x80) through unchanged, and XML refuses it.
    auto contents = startingContents();
    // The literal is split after \xff because a hex escape takes every hex digit that follows, and
    // the "b" of "bin" is one.
    ASSERT_TRUE (decode (settingsBlock (" level1=\"0.5000\" username=\"jos\xc3(\" daw=\"\xff" "bin/\x80host\""), contents));

    EXPECT_EQ (contents.parameters[0].value, 0.5f);
    // \xef\xbf\xbd is U+FFFD, the replacement character. Only the bad byte is replaced; the "("
    // after it stays.
    EXPECT_EQ (contents.attributes.at ("username"), juce::String::fromUTF8 ("jos\xef\xbf\xbd("));
    EXPECT_EQ (contents.attributes.at ("daw"), juce::String::fromUTF8 ("\xef\xbf\xbd" "bin/\xef\xbf\xbdhost"));

    auto untouched = startingContents();
    EXPECT_FALSE (decode (settingsBlock (" level1=\"0.5000\" odd=\"\xed\xa0\x80\""), untouched));
    expectUnchanged (untouched, "a surrogate");
}

//==============================================================================
TEST (StateDecode, NestingAndWidthAreReadWithoutRecursion)
{
    std::string siblings;
    for (int i = 0; i < 300; ++i)
        siblings += "<a x=\"" + std::to_string (i) + "\"/>";

    std::string lessThans;
    for (int i = 0; i < 300; ++i)
        lessThans += "&lt;";

    // At 9000 levels a 512 KiB stack leaves about 58 bytes a level (524288 / 9000), too little for
    // a function call each, so a reader that recursed per element would overflow it.
    const std::vector<std::pair<const char*, std::string>> readable {
        { "300 sibling elements", "<settings level1=\"0.5000\">" + siblings + "</settings>" },
        { "300 sibling elements, each open and closed", [] {
             std::string text = "<settings level1=\"0.5000\">";
             for (int i = 0; i < 300; ++i)
                 text += "<a>text</a>";
             return text + "</settings>";
         }() },
        { "an attribute value with 300 escaped '<'", settingsText (" level1=\"0.5000\" foo=\"" + lessThans + "\"") },
        { "nested 257 deep", nestedText (257, " level1=\"0.5000\"") },
        { "nested 9000 deep, just under 64 KiB", nestedText (9000, " level1=\"0.5000\"") },
    };

    // On a small stack, as some hosts give their state threads.
    onSmallStack ([&] {
        // Expectations that do not return let the loop go on to the remaining texts after a
        // failure.
        for (const auto& [description, text] : readable)
        {
            auto contents = startingContents();
            EXPECT_TRUE (decode (stateBlock (text), contents)) << description;
            EXPECT_EQ (contents.parameters[0].value, 0.5f) << description;
        }
    });

    // Cutting at the first closing tag leaves 257 elements open. 100000 levels need at least 7
    // bytes each for "<a></a>", some 700000 in all, far beyond the 65536 allowed.
    const std::vector<std::pair<const char*, std::string>> unreadable {
        { "nested 257 deep, never closed", nestedText (257).substr (0, nestedText (257).find ("</a>")) },
        { "nested 100000 deep, beyond 64 KiB", nestedText (100000) },
        { "nested inside an entity name", nestedThroughAnEntity() },
        { "nested 300 deep with each '<' written in two bytes", nestedWithOverlongLessThans() },
    };

    // Refusals run on the small stack as well, since deep input must be turned down before it can
    // exhaust the stack.
    onSmallStack ([&] {
        for (const auto& [description, text] : unreadable)
        {
            auto contents = startingContents();
            EXPECT_FALSE (decode (stateBlock (text), contents)) << description;
            expectUnchanged (contents, description);
        }
    });
}

// Ignoring case applies to the root's name only: a closing tag must match its opening tag exactly,
// and &AMP; is not &amp;. The other texts stop inside a character reference, take a value from a
// declared entity, add a second root, or hold a control character XML forbids.
TEST (StateDecode, TextsThatAreNotWellFormedLeaveTheContentsAlone)
{
    // One of each family StateReaderTest lists.
    for (const char* text : { "<settings level1=\"0.2500\" a=\"&#x41", "<!DOCTYPE s [<!ENTITY a \"1\">]><settings level1=\"&a;\"/>",
                              "<settings level1=\"0.2500\" a=\"&AMP;\"/>", "<settings level1=\"0.2500\"></Settings>",
                              "<settings level1=\"0.2500\"/><settings/>", "<settings level1=\"0.2500\" v=\"\x01\"/>" })
    {
        auto contents = startingContents();
        EXPECT_FALSE (decode (stateBlock (text), contents)) << text;
        expectUnchanged (contents, text);
    }
}
