// The state reader on its own, without JUCE: its framing, the repair of bytes
// that are not UTF-8, what it reads from escapes and numbers, and the texts
// it refuses where JUCE's reader would misbehave. StateReaderDifferentialTest
// compares it with JUCE's reader.

#include "state/StateReader.h"

#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using korvane::StateTextVerdict;
using namespace korvane::test;

StateTextVerdict verdictOf (const std::string& text)
{
    return korvane::readStateText (korvane::replaceInvalidUtf8 (text)).verdict;
}

std::string attributeOf (const std::string& text, const std::string& name)
{
    const auto reading = korvane::readStateText (korvane::replaceInvalidUtf8 (text));

    if (! reading.document)
        return "(no document)";

    for (const auto& [attributeName, value] : reading.document->attributes)
        if (attributeName == name)
            return value;

    return "(absent)";
}
} // namespace

//==============================================================================
TEST (StateReader, FramingFollowsTheFrameworksHeaderRules)
{
    const auto good = settingsBlock (" a=\"1\"");
    const auto text = textOf (good);
    const auto read = [] (const Bytes& block) { return korvane::stateBlockText (block.data(), static_cast<int> (block.size())); };

    EXPECT_EQ (read (good), std::optional<std::string_view> (text));
    EXPECT_EQ (read (settingsBlock (" a=\"1\"", { korvane::stateBlockMagic, 5 })), std::optional<std::string_view> (text.substr (0, 5)))
        << "the length field ends the text";
    EXPECT_EQ (read (settingsBlock (" a=\"1\"", { korvane::stateBlockMagic, INT32_MAX })), std::optional<std::string_view> (text))
        << "a length beyond the block reads what the block holds";
    EXPECT_EQ (read (stateBlock ("ab\0cd")), std::optional<std::string_view> ("ab")) << "the text ends at a zero byte";

    for (const auto& [description, block] : std::vector<std::pair<const char*, Bytes>> {
             { "header only", firstBytes (good, 8) },
             { "zero length", settingsBlock ("", { korvane::stateBlockMagic, 0 }) },
             { "negative length", settingsBlock (" a=\"1\"", { korvane::stateBlockMagic, -1 }) },
             { "wrong magic", settingsBlock (" a=\"1\"", { korvane::stateBlockMagic + 1, {} }) },
             { "zero byte first", stateBlock (std::string ("\0<settings/>", 12)) },
         })
        EXPECT_FALSE (read (block).has_value()) << description;

    EXPECT_FALSE (korvane::stateBlockText (nullptr, 100).has_value());
    EXPECT_FALSE (korvane::stateBlockText (good.data(), -5).has_value());
}

TEST (StateReader, EveryByteOutsideAWellFormedCharacterBecomesOneReplacementCharacter)
{
    const std::string r = "\xef\xbf\xbd";
    const std::vector<std::pair<std::string, std::string>> cases {
        { "plain", "plain" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" }, // 2, 3 and 4 bytes
        { "jos\xe9", "jos" + r },                     // Latin-1, cut short by the end
        { "jos\xe9/bin", "jos" + r + "/bin" },        // Latin-1, cut short by a slash
        { "\x80\xbf", r + r },                        // continuation bytes alone
        { "\xe2\x82", r + r },                        // a three-byte character cut short
        { "\xe2\x82x\xe2\x82\xac", r + r + "x\xe2\x82\xac" },
        { "\xfe\xff", r + r },                        // never a lead byte
        { "\xf8\x88\x80\x80\x80", r + r + r + r + r }, // five bytes
        { "\xf4\x90\x80\x80", r + r + r + r },        // beyond U+10FFFF
        { "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf" },   // U+10FFFF itself
        { "\xc0\xbc\xed\xa0\x80", "\xc0\xbc\xed\xa0\x80" }, // overlong and surrogate forms pass, as JUCE lets them
        { "", "" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (korvane::replaceInvalidUtf8 (text), expected) << text;
}

//==============================================================================
TEST (StateReader, EscapesDecodeToTheCharactersTheyName)
{
    // name = text | decoded value; the four-byte forms follow UTF-8's bit layout.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "&amp;&lt;&gt;&quot;&apos;", "&<>\"'" },
        { "&AMP;&Lt;", "&<" },                                      // named ones in any letter case
        { "&#65;&#x41;&#X4a;", "AAJ" },
        { "&#233;&#x263A;&#x1F3B5;", "\xc3\xa9\xe2\x98\xba\xf0\x9f\x8e\xb5" },
        { "&#0;x", "x" },                                           // a character 0 adds nothing
        { "&#xFFFFFFFF;", "\xff\xbf\xbf\xbf" },                     // 32 bits in four bytes, lead wrapped
        { "&#x110000;", "\xf4\x90\x80\x80" },
        { "a&unknown;b", "aunknownb" },                             // an undeclared entity reads as its name
        { "&#xZ;", ";" },                                          // no digit: code 0, 'Z' stepped over, ';' read as text
        { "x&", "x&" },                                             // no ';' after it: the '&' itself, and the text ends
        { "&;", "" },
    };

    for (const auto& [escaped, expected] : cases)
        EXPECT_EQ (attributeOf ("<settings v=\"" + escaped + "\"/>", "v"), expected) << escaped;
}

TEST (StateReader, NumbersReadAsTheFrameworkReadsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::string, double>> cases {
        { "0.5", 0.5 },       { " 0.25", 0.25 },  { "+.5", 0.5 },      { "-0.2", -0.2 },  { "0.6780", 0.678 },
        { "1.5abc", 1.5 },    { "abc", 0.0 },     { "", 0.0 },         { "1e3", 1000.0 }, { "1E-2", 0.01 },
        { "1e", 1.0 },        { "1e400", inf },   { "-1e400", -inf },  { "1e-400", 0.0 }, { "-inf", -inf },
        { "Infinity", inf },  { "in", 0.0 },      { "0x10", 0.0 },     { "007", 7.0 },    { "1,5", 1.0 },
        { "\xef\xbc\x91", 0.0 },                  // a full-width digit is no digit
        { "1234567890123456789012", 1234567890123456789012.0 },
        // JUCE's exponent overflows a signed int here (undefined behaviour);
        // the reader wraps as its release build does: 4294967297 is 2^32 + 1.
        { "1e4294967297", 10.0 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (korvane::readStateNumber (text), expected) << text;

    EXPECT_TRUE (std::isnan (korvane::readStateNumber ("nan")));
    EXPECT_TRUE (std::isnan (korvane::readStateNumber ("-NaN")));
    EXPECT_FALSE (std::signbit (korvane::readStateNumber ("-0"))) << "leading zeros leave a bare '-', which strtod reads as +0";
    EXPECT_TRUE (std::signbit (korvane::readStateNumber ("-0.0")));
}

//==============================================================================
TEST (StateReader, TextsThatJucesReaderWouldMisreadAreRefusedWithTheReason)
{
    const std::vector<std::pair<std::string, StateTextVerdict>> cases {
        // JUCE expands declared entities, each in terms of the others, without end.
        { "<!DOCTYPE settings [x <!ENTITY a \"xx&a;\">]><settings foo=\"&a;\"/>", StateTextVerdict::declaresEntities },
        { "<!DOCTYPE settings [<!entity a \"1\">]><settings/>", StateTextVerdict::declaresEntities },
        { "<!DOCTYPE settings [\xc0\xbc!ENTITY a \"xx&a;\">>]><settings foo=\"&a;\"/>", StateTextVerdict::declaresEntities },
        // JUCE recurses once per level.
        { nestedText (257), StateTextVerdict::tooDeep },
        { nestedText (100000), StateTextVerdict::tooDeep },
        { nestedText (257).substr (0, nestedText (257).find ("</a>")), StateTextVerdict::tooDeep },
        { nestedThroughAnEntity(), StateTextVerdict::tooDeep },
        { nestedWithOverlongLessThans(), StateTextVerdict::tooDeep },
        // JUCE skips the instruction to find the text, rolls back to it and starts over, for ever.
        { "<settings enable=\"0.5000\"><?pi?>x</settings>", StateTextVerdict::readerWouldLoop },
        { "<settings><a><?xml version=\"1.0\"?>  level1=\"0.5\"</a></settings>", StateTextVerdict::readerWouldLoop },
        { "<settings><!-- c --><?pi?> text</settings>", StateTextVerdict::readerWouldLoop },
        { "<settings>&<a><?pi?>x</a>;</settings>", StateTextVerdict::readerWouldLoop },
        // JUCE steps over the character that ends a hexadecimal escape, even the end of its text.
        { "<settings a=\"&#x", StateTextVerdict::escapeRunsOffTheEnd },
        { "<settings a=\"&#x41", StateTextVerdict::escapeRunsOffTheEnd },
        { "<settings>&#x12345678", StateTextVerdict::escapeRunsOffTheEnd },
        { "<settings>&<a b=\"&#x;</settings>", StateTextVerdict::escapeRunsOffTheEnd },
        { "<settings>&<a>&#x4;</settings>", StateTextVerdict::escapeRunsOffTheEnd },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (verdictOf (text), expected) << text.substr (0, 120);
}

TEST (StateReader, TheirNeighboursReadAsJuceReadsThem)
{
    std::string siblings;
    for (int i = 0; i < 300; ++i)
        siblings += "<a x=\"" + std::to_string (i) + "\"/>";

    std::string manyUnterminated;
    for (int i = 0; i < 30000; ++i)
        manyUnterminated += "&a";

    std::string escaped = "<settings daw=\"";
    for (int i = 0; i < 3000; ++i)
        escaped += "&amp;&lt;&#233;";

    const std::vector<std::pair<std::string, StateTextVerdict>> cases {
        { nestedText (256), StateTextVerdict::document },
        { "<settings>" + siblings + "</settings>", StateTextVerdict::document },
        { "<!DOCTYPE settings [ <!ELEMENT settings ANY> ]><settings a=\"&b;\"/>", StateTextVerdict::document },
        { "<settings><?pi?><a/></settings>", StateTextVerdict::document },
        { "<settings><?pi?></settings>", StateTextVerdict::document },
        { "<settings>text<?pi?></settings>", StateTextVerdict::document },
        { "<settings><?pi?>  </settings>", StateTextVerdict::document },
        { "<settings>&<a/><b c='d'/>;</settings>", StateTextVerdict::document },
        { "<settings a=\"&#x41;\"/>", StateTextVerdict::document },
        { "<settings a=\"&#x;\"/>", StateTextVerdict::document },
        { "<settings a=\"&#65\"/>", StateTextVerdict::unreadable }, // the digits run to the end, then the quote is unmatched
        // Without a ';' the reader runs out of text at the first '&'; with one, it takes everything up to it as one name.
        { "<settings>" + manyUnterminated + "</settings>", StateTextVerdict::unreadable },
        { "<settings>" + manyUnterminated + ";</settings>", StateTextVerdict::document },
        { escaped + "\"/>", StateTextVerdict::document },
        // JUCE's reader takes what it has read when the text ends after a value.
        { "<settings level1=\"0.5\"", StateTextVerdict::document },
        { "<settings level1=\"0.5", StateTextVerdict::unreadable },
        { "<settings level1=\"0.5\" /", StateTextVerdict::unreadable },
        { "<settings a=\"1\" b>", StateTextVerdict::unreadable },
        { "<settings a=\"1\" b=c/>", StateTextVerdict::document },
        // An error that the reader carries on from clears the one before it.
        { "<settings a=\"1\"><b c>&x;</settings>", StateTextVerdict::document },
        { "<settings a=\"1\"><b c></b></settings>", StateTextVerdict::unreadable },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (verdictOf (text), expected) << text.substr (0, 120);
}
