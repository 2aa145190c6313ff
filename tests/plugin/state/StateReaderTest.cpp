// The state reader on its own, without JUCE: its framing, the repair of
// bytes that are not UTF-8, the XML it reads and refuses, and its numbers.
// StateReaderDifferentialTest holds it to expat's verdicts and JUCE's values.

#include "state/StateReader.h"
#include "state/StateNumber.h"

#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace korvane::test;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Joins the two steps in the order the reader needs them, repair and then reading. The tests of
// documents, references and refused texts go through it, so a stray byte reaches readStateText as
// U+FFFD and not as it was written.
std::optional<korvane::StateDocument> readingOf (const std::string& text)
{
    return korvane::readStateText (korvane::replaceInvalidUtf8 (text));
}

/** The value of the only attribute of a one-attribute root element, or why there is none. */
std::string valueOf (const std::string& text)
{
    // Reports a missing document or a wrong number of attributes as text in parentheses. A
    // comparison that fails then prints the reason next to the expected value, and the caller
    // needs no check of its own before it.
    const auto document = readingOf (text);

    if (! document)
        return "(no document)";

    return document->attributes.size() == 1 ? document->attributes[0].second : "(not one attribute)";
}

// Cuts the nested text just before its first end tag of an inner element, so the elements opened
// up to there stay open. The reader then meets the end of the text with many elements pending and
// must refuse it.
std::string nestedWithoutEnd (int depth)
{
    const auto text = nestedText (depth);
    return text.substr (0, text.find ("</a>"));
}
} // namespace

//==============================================================================
TEST (StateReader, FramingFollowsTheFrameworksHeaderRules)
{
    const auto good = settingsBlock (" a=\"1\"");
    const auto text = textOf (good);
    // Passes the block's true size, so any difference between the results below comes from the
    // header or the contents and not from the size given.
    const auto read = [] (const Bytes& block) { return korvane::stateBlockText (block.data(), static_cast<int> (block.size())); };

    EXPECT_EQ (read (good), std::optional<std::string_view> (text));
    // The length field may claim less than the block holds, and then it decides: with 5 in it,
    // only the first five bytes of the text come back.
    EXPECT_EQ (read (settingsBlock (" a=\"1\"", { korvane::stateBlockMagic, 5 })), std::optional<std::string_view> (text.substr (0, 5)))
        << "the length field ends the text";
    // The opposite case: a length far beyond the block is cut down to the bytes present, so the
    // result is the same as for the undamaged header.
    EXPECT_EQ (read (settingsBlock (" a=\"1\"", { korvane::stateBlockMagic, INT32_MAX })), std::optional<std::string_view> (text))
        << "a length beyond the block reads what the block holds";
    EXPECT_EQ (read (stateBlock ("ab\0cd")), std::optional<std::string_view> ("ab")) << "the text ends at a zero byte";

    // Blocks that must give no value at all, which is different from giving an empty text. The
    // first eight bytes are the header alone, with nothing after it to read. In the last case the
    // length is passed to std::string explicitly, since the text begins with a zero byte and would
    // otherwise be taken as empty.
    for (const auto& [description, block] : std::vector<std::pair<const char*, Bytes>> {
             { "header only", firstBytes (good, 8) },
             { "zero length", settingsBlock ("", { korvane::stateBlockMagic, 0 }) },
             { "negative length", settingsBlock (" a=\"1\"", { korvane::stateBlockMagic, -1 }) },
             { "wrong magic", settingsBlock (" a=\"1\"", { korvane::stateBlockMagic + 1, {} }) },
             { "zero byte first", stateBlock (std::string ("\0<settings/>", 12)) },
         })
        EXPECT_FALSE (read (block).has_value()) << description;

    // A null pointer is refused even with a positive size beside it, and a negative size even with
    // good data beside it. Neither argument may be trusted on the strength of the other.
    EXPECT_FALSE (korvane::stateBlockText (nullptr, 100).has_value());
    EXPECT_FALSE (korvane::stateBlockText (good.data(), -5).has_value());
}

// The repair works byte by byte and not by character. In "\xe2\x82x" the lead byte announces three
// bytes but finds only two, so it is replaced alone; reading resumes at 0x82, which is replaced
// too, and 'x' is kept.
TEST (StateReader, EveryByteOutsideAWellFormedCharacterBecomesOneReplacementCharacter)
{
    // U+FFFD in UTF-8. It takes three bytes, so a repaired text can be longer than the original:
    // "jos\xe9" grows from four bytes to six.
    const std::string r = "\xef\xbf\xbd";
    // The limit lies between two neighbours here: 0xf4 0x8f 0xbf 0xbf is U+10FFFF and stays, while
    // 0xf4 0x90 0x80 0x80 would be 0x110000 and loses all four bytes. Overlong and surrogate forms
    // are left as they are, so refusing them falls to the reader.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "plain", "plain" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" }, // 2, 3 and 4 bytes
        { "jos\xe9", "jos" + r },                                                                     // Latin-1, cut short by the end
        { "jos\xe9/bin", "jos" + r + "/bin" },                                                        // Latin-1, cut short by a slash
        { "\x80\xbf", r + r },                                                                        // continuation bytes alone
        { "\xe2\x82", r + r },                                                                        // a three-byte character cut short
        { "\xe2\x82x\xe2\x82\xac", r + r + "x\xe2\x82\xac" },
        { "\xfe\xff", r + r },                              // never a lead byte
        { "\xf8\x88\x80\x80\x80", r + r + r + r + r },      // five bytes
        { "\xf4\x90\x80\x80", r + r + r + r },              // beyond U+10FFFF
        { "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf" },         // U+10FFFF itself
        { "\xc0\xbc\xed\xa0\x80", "\xc0\xbc\xed\xa0\x80" }, // overlong and surrogate forms pass, as JUCE lets them
        { "", "" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (korvane::replaceInvalidUtf8 (text), expected) << text;
}

//==============================================================================
TEST (StateReader, WellFormedDocumentsGiveTheRootsNameAndAttributesInOrder)
{
    struct Case
    {
        std::string text, rootName;
        // A list of pairs and not a map, because the order of the attributes and a name given
        // twice are both part of the expected result.
        Attributes attributes;
    };

    // Only the root's own attributes are expected: where a child has c='&lt;', nothing of it
    // appears in the result. Some literals are split after an escape such as \xb7, since a
    // following 'b' would be read as one more hexadecimal digit of it.
    const std::vector<Case> cases {
        { settingsText (" level1=\"0.5000\" daw=\"bin/host\""), "settings", { { "level1", "0.5000" }, { "daw", "bin/host" } } },
        { "<SETTINGS a='1' b = \"x'y\"\n\t/>", "SETTINGS", { { "a", "1" }, { "b", "x'y" } } },
        { "<?xml version='1.1' encoding='latin-1' standalone=\"yes\"?><s a=\"1\"/>", "s", { { "a", "1" } } },
        { "<!-- before --><?pi one?>\n<s a=\"1\"></s ><!-- after --><?pi?> \n", "s", { { "a", "1" } } },
        { "<s a=\"1\">text &amp; &#65;<b c='&lt;'>t<![CDATA[<&]]></b><!-- - --><?pi?>x<c/></s>", "s", { { "a", "1" } } },
        { "<s:x _a.b-c=\"1\" :d=\"2\"/>", "s:x", { { "_a.b-c", "1" }, { ":d", "2" } } },
        { "<caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac=\"1\" a\xc2\xb7"
          "b=\"2\"/>",
          "caf\xc3\xa9",
          { { "\xe6\x97\xa5\xe6\x9c\xac", "1" }, { "a\xc2\xb7"
                                                   "b",
                                                   "2" } } },
        { "<s a=\"\"/>", "s", { { "a", "" } } },
        // Kept as the plug-in has always read them, where XML 1.0 refuses or changes them:
        { "<s a=\"1\" b=\"2\" a=\"3\"/>", "s", { { "a", "1" }, { "b", "2" }, { "a", "3" } } }, // named twice
        { "<s a=\"x\ty\r\nz\"/>", "s", { { "a", "x\ty\r\nz" } } },                             // white space as written
        { nestedText (100000), "settings", { { "enable", "0.0000" } } },                       // no recursion
    };

    for (const auto& [text, rootName, attributes] : cases)
    {
        const auto document = readingOf (text);
        // ASSERT, because the lines after it use the document. The message is limited to 120
        // characters, as the text nested 100000 deep would otherwise be printed in full.
        ASSERT_TRUE (document.has_value()) << text.substr (0, 120);
        EXPECT_EQ (document->rootName, rootName) << text.substr (0, 120);
        // Compares the whole list, so a missing, extra or moved attribute fails as well as a wrong
        // value.
        EXPECT_EQ (document->attributes, attributes) << text.substr (0, 120);
    }
}

// A reference is turned into the UTF-8 bytes of its number: &#233; is 0xe9, which becomes 0xc3
// 0xa9. The result is not scanned again, so "&amp;lt;" yields "&lt;" and not "<".
TEST (StateReader, ReferencesGiveTheCharactersTheyName)
{
    // reference | the character in UTF-8
    const std::vector<std::pair<std::string, std::string>> cases {
        { "&amp;&lt;&gt;&quot;&apos;", "&<>\"'" },
        { "&#65;&#x41;&#x4a;&#x4A;", "AAJJ" },
        { "&#233;&#x263A;&#x1F3B5;&#x10FFFF;", "\xc3\xa9\xe2\x98\xba\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf" },
        { "&#x0000000041;&#000000000000065;", "AA" }, // leading zeros, as many as written
        { "a&amp;lt;b", "a&lt;b" },                   // read once
        // What the framework's writer makes of user names that are not
        // UTF-8 and of surrogates: XML 1.0 refuses these, the plug-in reads them.
        { "&#3;&#9;&#x1F;", "\x03\t\x1f" },
        { "&#xD800;&#65534;&#xFFFF;", "\xed\xa0\x80\xef\xbf\xbe\xef\xbf\xbf" },
    };

    // Each reference is placed in the value of a one-attribute root. Some characters are accepted
    // only in this form: &#xD800; gives the bytes 0xed 0xa0 0x80 here, yet the same bytes written
    // raw in a value make a text unreadable in the test below, and a raw control character fares
    // likewise.
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ (valueOf ("<settings v=\"" + reference + "\"/>"), expected) << reference;
}

// Refusal is total: one broken rule anywhere, even after the root or deep in its content, yields
// no document, and the attributes read before that point are not handed out.
TEST (StateReader, TextsThatAreNotWellFormedAreUnreadable)
{
    // A bad byte such as 0xff is U+FFFD by the time it is read, and a name may not hold that. The
    // overlong forms pass the repair unchanged, so there the reader must do the refusing. The
    // reference of 20 digits is larger than 64 bits can hold; a number left to wrap round could
    // land on a valid character.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "empty", "" },
        { "white space only", " \n" },
        { "declaration only", "<?xml version=\"1.0\"?>" },
        { "document type", "<!DOCTYPE settings><settings/>" },
        { "document type declaring an entity", "<!DOCTYPE s [<!ENTITY a \"0.5\">]><settings level1=\"&a;\"/>" },
        { "declaration after white space", " <?xml version=\"1.0\"?><s/>" },
        { "declaration twice", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><s/>" },
        { "declaration without version", "<?xml encoding=\"UTF-8\"?><s/>" },
        { "declaration out of order", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><s/>" },
        { "declaration with a space in the version", "<?xml version=\"1 0\"?><s/>" },
        { "declaration with ':' in the version", "<?xml version=\"1.:\"?><s/>" },
        { "declaration with an empty version", "<?xml version=''?><s/>" },
        { "declaration with a bad value", "<?xml version=\"1.0\" standalone=\"maybe\"?><s/>" },
        { "declaration unterminated", "<?xml version=\"1.0\"<s/>" },
        { "instruction named xml", "<s><?XML x?></s>" },
        { "instruction without a target", "<? x?><s/>" },
        { "instruction unterminated", "<s/><?pi" },
        { "comment holding --", "<!-- a -- b --><s/>" },
        { "comment ending --->", "<!-- a ---><s/>" },
        { "comment unterminated", "<s/><!--" },
        { "two roots", "<s/><s/>" },
        { "text before the root", "x<s/>" },
        { "text after the root", "<s/>x" },
        { "reference after the root", "<s/>&amp;" },
        { "name starting with a digit", "<1s/>" },
        { "name starting with -", "<s -a=\"1\"/>" },
        { "name holding a replacement character", "<s a\xff=\"1\"/>" },
        { "space after <", "< s/>" },
        { "space after </", "<s></ s>" },
        { "attribute without a value", "<s a/>" },
        { "attribute value without quotes", "<s a=1/>" },
        { "attributes without space between", "<s a=\"1\"b=\"2\"/>" },
        { "quotes that differ", "<s a=\"1'/>" },
        { "value unterminated", "<s a=\"1/>" },
        { "< in a value", "<s a=\"<\"/>" },
        { "element unclosed", "<s><a></s>" },
        { "end tag of another name", "<s></S>" },
        { "end tag only", "</s>" },
        { "]]> in text", "<s>a]]>b</s>" },
        { "CDATA unterminated", "<s><![CDATA[x</s>" },
        { "markup declaration in content", "<s><!x></s>" },
        { "bare & in text", "<s>a & b</s>" },
        { "bare & in a value", "<s a=\"a & b\"/>" },
        { "undeclared entity", "<s a=\"&foo;\"/>" },
        { "entity in capitals", "<s a=\"&AMP;\"/>" },
        { "entity without ;", "<s a=\"&amp\"/>" },
        { "hexadecimal reference with X", "<s a=\"&#X41;\"/>" },
        { "reference without digits", "<s a=\"&#x;\"/>" },
        { "reference with a letter", "<s a=\"&#1a;\"/>" },
        { "reference to character 0", "<s a=\"&#0;\"/>" },
        { "reference beyond Unicode", "<s a=\"&#x110000;\"/>" },
        { "reference of 20 digits", "<s a=\"&#99999999999999999999;\"/>" },
        { "reference cut short", "<s a=\"&#x41" },
        { "elements inside an entity name", "<s>&<a/><b c='d'/>;</s>" },
        { "control character in a value", "<s a=\"\x01\"/>" },
        { "control character in text", "<s>\x1f</s>" },
        { "surrogate in a value", "<s a=\"\xed\xa0\x80\"/>" },
        { "U+FFFE in text", "<s>\xef\xbf\xbe</s>" },
        { "overlong '<' in text", "<s>\xc0\xbc"
                                  "a/></s>" },
        { "overlong '\"' in a value", "<s a=\"x\xc0\xa2\"/>" },
        { "nested deep, never closed", nestedWithoutEnd (1000) },
    };

    // EXPECT lets the remaining cases run after a failure, and the description tells which case it
    // was.
    for (const auto& [description, text] : cases)
        EXPECT_FALSE (readingOf (text).has_value()) << description;
}

TEST (StateReader, NumbersReadAsTheFrameworkReadsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The longest prefix that forms a number counts and the rest is ignored: "1.5abc" is 1.5,
    // "1,5" is 1 and "1e" is 1, its exponent having no digits. "0x10" is 0 because reading stops
    // at the 'x'. Text without a number gives 0 and not an error, so a caller cannot tell "abc"
    // from "0".
    const std::vector<std::pair<std::string, double>> cases {
        { "0.5", 0.5 },
        { " 0.25", 0.25 },
        { "+.5", 0.5 },
        { "-0.2", -0.2 },
        { "0.6780", 0.678 },
        { "1.5abc", 1.5 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "1e3", 1000.0 },
        { "1E-2", 0.01 },
        { "1e", 1.0 },
        { "1e400", inf },
        { "-1e400", -inf },
        { "1e-400", 0.0 },
        { "-inf", -inf },
        { "Infinity", inf },
        { "in", 0.0 },
        { "0x10", 0.0 },
        { "007", 7.0 },
        { "1,5", 1.0 },
        { "\xef\xbc\x91", 0.0 }, // a full-width digit is no digit
        { "1234567890123456789012", 1234567890123456789012.0 },
        // JUCE's exponent overflows a signed int here (undefined behaviour);
        // the reader wraps as its release build does: 4294967297 is 2^32 + 1.
        { "1e4294967297", 10.0 },
    };

    // Compares exactly, with no tolerance, so a result that is off in its last bit fails.
    // Infinities compare equal to themselves and can stand in the table.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (korvane::readStateNumber (text), expected) << text;

    // NaN is unequal even to itself, so it cannot be a case in the table above. The second text
    // shows that capitals and a sign are accepted too.
    EXPECT_TRUE (std::isnan (korvane::readStateNumber ("nan")));
    EXPECT_TRUE (std::isnan (korvane::readStateNumber ("-NaN")));
    EXPECT_FALSE (std::signbit (korvane::readStateNumber ("-0"))) << "leading zeros leave a bare '-', which strtod reads as +0";
    // An equality check could not show this, since -0.0 == 0.0 holds; only the sign bit tells them
    // apart. With a decimal point in the text the minus sign survives, unlike in the bare "-0"
    // before it.
    EXPECT_TRUE (std::signbit (korvane::readStateNumber ("-0.0")));
}
