// The state reader against JUCE's own XML reader and number conversion, which
// read every state before it: over the fuzzers' seed corpus (and any corpus
// named by KORVANE_STATE_CORPUS), over states the plug-in writes under many
// settings and user names, and over generated well-formed and malformed texts.
// The reader refuses a text where JUCE's reader would misbehave; those are the
// only texts JUCE is not asked about, and StateReaderTest pins each kind.

#include "state/StateReader.h"

#include "../../../fuzz/StateSeedBlocks.h"
#include "support/JuceStateReading.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using korvane::StateTextVerdict;
using namespace korvane::test;

/** How many texts each verdict met, and how many were compared with JUCE. */
struct Tally
{
    std::map<StateTextVerdict, int> verdicts;
    int compared = 0;

    std::string summary() const
    {
        std::string text = std::to_string (compared) + " compared;";

        for (const auto& [verdict, count] : verdicts)
            text += " verdict " + std::to_string (static_cast<int> (verdict)) + ": " + std::to_string (count) + ";";

        return text;
    }
};

/** Reads the text both ways, unless the reader refuses it for JUCE's sake,
    and checks every attribute value reads as the same number too. */
void expectReadAsJuceReadsIt (const std::string& rawText, Tally& tally)
{
    // Both readers get the repaired text, so a difference between them lies in the reading and not
    // in the repair. The raw bytes are used only for the failure message.
    const auto repaired = korvane::replaceInvalidUtf8 (rawText);
    const auto ours = korvane::readStateText (repaired);
    ++tally.verdicts[ours.verdict];

    // Must come before juceReading: on such texts JUCE's reader can loop for ever, use up the
    // stack or step past the end of the text. The verdict is already counted, so the summary still
    // shows them.
    if (juceWouldMisbehave (ours.verdict))
        return;

    ++tally.compared;
    const auto theirs = juceReading (repaired);
    // The assertion ends this function only, so a caller that wants to stop at the first
    // difference has to check HasFatalFailure itself.
    ASSERT_TRUE (ourReading (ours) == theirs) << "text: " << printable (rawText) << "\nJUCE reads it "
                                              << (theirs.readable ? "" : "not ") << "as a document";

    // A second check, for documents alone: a null pointer means that no attribute value converts
    // to a different number.
    if (ours.document)
        if (const auto* value = valueReadDifferently (*ours.document))
            FAIL() << "value: " << printable (*value);
}

void expectBlockReadAsJuceReadsIt (const void* data, size_t size, Tally& tally)
{
    // The size is limited before the cast, since one above INT32_MAX would turn into another,
    // possibly negative, int.
    const auto text = korvane::stateBlockText (data, static_cast<int> (std::min<size_t> (size, INT32_MAX)));

    if (text && text->size() <= korvane::maxStateTextBytes)
        expectReadAsJuceReadsIt (std::string (*text), tally);
}

/** Sets LC_CTYPE for a scope: JUCE classifies characters beyond ASCII by it. */
class ScopedCharacterLocale
{
public:
    // The current name is copied into a string because the setlocale call in the body may
    // overwrite the storage the returned pointer refers to.
    explicit ScopedCharacterLocale (const char* name) : previous (std::setlocale (LC_CTYPE, nullptr))
    {
        // setlocale returns null and changes nothing when the locale is not available, so active
        // tells the caller whether the scope has any effect.
        active = std::setlocale (LC_CTYPE, name) != nullptr;
    }

    ~ScopedCharacterLocale() { std::setlocale (LC_CTYPE, previous.c_str()); }

    ScopedCharacterLocale (const ScopedCharacterLocale&) = delete;
    ScopedCharacterLocale& operator= (const ScopedCharacterLocale&) = delete;

    bool active = false;

private:
    std::string previous;
};

//==============================================================================
/** Texts built from the pieces a state and its damaged forms are made of. */
class TextGenerator
{
public:
    explicit TextGenerator (unsigned seed) : random (seed) {}

    // Joins two prologs, an opening tag with up to five attributes, an ending and, one time in
    // three, a trailer, then possibly damages the result. Pieces are drawn independently, so
    // well-formed and broken texts come from the same path.
    std::string next()
    {
        // One piece per statement: the order of the draws is then the same with every compiler.
        std::string text = pick (prologs);
        text += pick (prologs);
        text += "<" + pick (rootNames);

        for (int n = static_cast<int> (index (6)); --n >= 0;)
        {
            text += pick (separators);
            text += pick (names);
            text += pick (equals);
            text += quoted();
        }

        text += pick (separators);
        text += pick (endings);

        if (index (3) == 0)
            text += pick (trailers);

        return mutated (text);
    }

private:
    std::mt19937 random;

    const std::vector<std::string> prologs {
        "", "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", "<?xml version='1.0'?>\n", "<!-- note -->", "<?pi data?>",
        "<!DOCTYPE settings>", "<!DOCTYPE settings [ <!ELEMENT settings ANY> ]>", "<!DOCTYPE s SYSTEM \"s.dtd\">",
        " \n\t", "<?xml", "<!DOCTYPE x [<a>", "<!-- open", "\xc0\xbc!-- x -->", "<!-->",
    };

    // The bytes c5 bf are a long s and c4 b1 a dotless i, whose capitals are the plain S and I, so
    // a comparison that ignores case may take these names for settings, depending on the locale.
    // c0 bc is an overlong form of the < character.
    const std::vector<std::string> rootNames {
        "settings", "SETTINGS", "Settings", "preset", "settings:x", "\xc5\xbf" "ettings", "sett\xc4\xb1ngs", " settings",
        "", "caf\xc3\xa9", "\xc0\xbcsettings", "1settings", "-",
    };

    // c1 ac is an overlong l, which makes that name another spelling of level1 for a lenient
    // decoder, and c0 80 is an overlong zero in the middle of a name.
    const std::vector<std::string> names {
        "level1", "drive1", "enable", "foo", "a.b", "_x", "1a", "\xc5\xbf", "caf\xc3\xa9", "x\xc0\xbc", "\xc1\xac" "evel1",
        "level1\xc0\x80x", "zzz", "-", "Zeta",
    };

    const std::vector<std::string> equals { "=", " = ", "", "=x", "\n=\t", "==" };
    // e2 80 83 is an em space and c2 a0 a no-break space; whether they count as white space can
    // depend on the character locale.
    const std::vector<std::string> separators { " ", " ", "\n", "", "\t", "\r\n", "\xe2\x80\x83", "\xc2\xa0", "<!--c-->", "<?p?>" };

    const std::vector<std::string> valuePieces {
        "0.5", "1e3", "-0", "abc", "0.6780", " 0.25", "+.5", "1e-400", "1e400", "nan", "-inf", "12345678901234567890123",
        "0.0000000000000000000001", "1e99999999999", "\xc2\xa0" "0.5", "\xef\xbc\x91", "&amp;", "&lt;", "&QUOT;",
        "&apos;", "&apo\xc5\xbf;", "&#65;", "&#x41;", "&#x;", "&#xZ;", "&#;", "&#1a;", "&#12345678901234;", "&foo;",
        "&<a>;", "&", "&#x110000;", "&#xFFFFFFFF;", "&#0;", "&#x1F3B5;", "\xc3\xa9", "\xc0\xbc", "\xc0\x80", "\xff",
        "\xed\xa0\x80", "'", "\"", ">", "<", "\r\n", " ", "&#x3c;", "&#60", "&\xc0\xbb",
    };

    const std::vector<std::string> endings {
        "/>", ">", "> </settings>", "><a/></settings>", "><a b=\"1\">t</a></settings>", "><![CDATA[x]]></settings>",
        ">text &amp; &unknown; &<b/>; <!-- c --></settings>", "><?pi?></settings>", ">&<c><d/></c>;</settings>", "",
        " /", "><a>", "></SETTINGS>", "></wrong>", "><a b></a>&x;</settings>", "><a><b c='1'/></a>&#x4;</settings>",
        "><![CDATA[x", ">&a&a&a</settings>", "><?pi?> </settings>", ">\r\n<a/>\r</settings>", "><a>&<b>;</a></settings>",
        ">&<a b=\"&#x41;\"/>;</settings>", "><!-- x --><?q?><a/></settings>", ">\xc0\xbc" "a/></settings>", ">&#x41</settings>",
    };

    const std::vector<std::string> trailers { " junk", "<other/>", "<!-- after -->", "&amp;", "<" };

    const std::string mutationBytes { "<>&;\"'/!?-[]#x= \n\r\xc0\xbc\xff\x80\xc3" };

    // The range is inclusive, hence the minus one. count must be at least 1, as 0 - 1 would wrap
    // to the largest size_t.
    size_t index (size_t count) { return std::uniform_int_distribution<size_t> (0, count - 1) (random); }

    const std::string& pick (const std::vector<std::string>& pieces) { return pieces[index (pieces.size())]; }

    // Wraps zero to three pieces in quotes, single ones a quarter of the time. One value in twelve
    // stays unclosed, and a piece may hold a quote itself, which can end the value early.
    std::string quoted()
    {
        const std::string quote = index (4) == 0 ? "'" : "\"";
        std::string value;

        for (int n = static_cast<int> (index (4)); --n >= 0;)
            value += pick (valuePieces);

        const bool closed = index (12) != 0;
        return quote + value + (closed ? quote : "");
    }

    // Draws 0, 1 and 2 cut the text, overwrite a byte or insert one, each one time in six; the
    // other half passes unchanged, so the damage does not crowd out readable documents.
    std::string mutated (std::string text)
    {
        switch (index (6))
        {
            case 0:
                return text.substr (0, index (text.size() + 1));
            case 1:
            {
                const auto byte = mutationBytes[index (mutationBytes.size())];

                if (! text.empty())
                    text[index (text.size())] = byte;

                return text;
            }
            case 2:
            {
                // Drawn in a statement of its own, because the order in which a call's arguments
                // are evaluated is unspecified and could swap the two draws.
                const auto byte = mutationBytes[index (mutationBytes.size())];
                return text.insert (index (text.size() + 1), 1, byte);
            }
            default:
                return text;
        }
    }
};
} // namespace

//==============================================================================
TEST (StateReaderDifferential, SeedCorpusReadsAsJuceReadsIt)
{
    Tally tally;

    for (const auto& [name, block] : korvane::fuzz::stateSeedBlocks())
    {
        SCOPED_TRACE (name.toStdString());
        expectBlockReadAsJuceReadsIt (block.getData(), block.getSize(), tally);
    }

    // After a fuzzing run: KORVANE_STATE_CORPUS=build-asan/fuzz/corpus
    if (const char* directory = std::getenv ("KORVANE_STATE_CORPUS"))
    {
        for (const auto& file : juce::File (directory).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            SCOPED_TRACE (file.getFullPathName().toStdString());
            expectBlockReadAsJuceReadsIt (block.getData(), block.getSize(), tally);
        }
    }

    std::cout << "[ corpus    ] " << tally.summary() << "\n";
}

TEST (StateReaderDifferential, StatesThePlugInWritesUnderManySettingsAndUserNames)
{
    const std::vector<const char*> userNames {
        "user", "", "Jos\xc3\xa9 M\xc3\xbcller", "jos\xe9", "\xc3(\xff", "a&b <c> \"d\" 'e'", "&amp;&lt;&#65;",
        "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x8e\xb5", "tab\there", "semi;colon&x", "\xc0\xbc" "a>", "]]>", "<!--",
    };

    // The pointer is kept to tell an unset variable from an empty one; the value is copied because
    // setenv may replace what the pointer refers to.
    const char* previous = std::getenv ("USER");
    const std::string previousUser = previous != nullptr ? previous : "";
    std::mt19937 random (291);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    Tally tally;

    for (const auto* userName : userNames)
    {
        setenv ("USER", userName, 1);
        OrisantoEqAudioProcessor processor;

        for (int state = 0; state < 20; ++state)
        {
            for (auto* parameter : processor.getParameters())
                parameter->setValue (state == 0 ? parameter->getDefaultValue() : unit (random));

            const auto block = korvane::fuzz::savedState (processor);
            const auto text = korvane::stateBlockText (block.getData(), static_cast<int> (block.getSize()));
            ASSERT_TRUE (text.has_value());

            const auto repaired = korvane::replaceInvalidUtf8 (*text);
            // A saved state must read as a document. This also ensures that the comparison below
            // takes place, since it returns early for refused texts.
            ASSERT_EQ (korvane::readStateText (repaired).verdict, StateTextVerdict::document) << printable (repaired);
            expectReadAsJuceReadsIt (std::string (*text), tally);
        }
    }

    if (previous != nullptr)
        setenv ("USER", previousUser.c_str(), 1);
    else
        unsetenv ("USER");
}

TEST (StateReaderDifferential, GeneratedTextsReadAsJuceReadsThemInEveryCharacterLocale)
{
    for (const char* locale : { "C", "C.UTF-8" })
    {
        const ScopedCharacterLocale scoped (locale);

        if (! scoped.active)
            continue;

        // The same seed for each locale gives both rounds the same 40000 texts, so only the
        // character classification changes between them.
        TextGenerator generator (2024);
        Tally tally;

        for (int i = 0; i < 40000; ++i)
        {
            expectReadAsJuceReadsIt (generator.next(), tally);

            if (HasFatalFailure())
                return;
        }

        // Printed before the checks below, whose operator[] would add a zero entry for a verdict
        // that was not met.
        std::cout << "[ generated ] " << locale << ": " << tally.summary() << "\n";
        EXPECT_GT (tally.verdicts[StateTextVerdict::document], 0) << "the generator makes readable documents";
        EXPECT_GT (tally.verdicts[StateTextVerdict::unreadable], 0) << "and unreadable ones";
    }
}

TEST (StateReaderDifferential, EveryCutOfAStateReadsAsJuceReadsIt)
{
    // Each prefix of a state full of escapes, as a file cut short holds it.
    const auto text = korvane::test::settingsText (" level1=\"0.5000\" foo=\"&amp;&lt;&#233;&#x263A;\" daw='b&apos;n'"
                                                   " odd=\"\xc0\xbc\xc3\xa9\"");
    Tally tally;

    // The bound is inclusive, so the empty and the whole text are both read. Cuts after the x of
    // the hexadecimal escape and before its semicolon end in a refusal that is counted but not
    // compared, and a cut between c3 and a9 leaves a lone byte for the repair.
    for (size_t length = 0; length <= text.size(); ++length)
        expectReadAsJuceReadsIt (text.substr (0, length), tally);
}

TEST (StateReaderDifferential, DeclaredEntitiesThatJuceWouldExpandAreRefused)
{
    // JUCE expands declared entities (and one declared in terms of itself
    // without end), whatever the spelling of "<!ENTITY" that its decoding and
    // letter case accept; the reader expands none and refuses them all.
    for (const char* text : { "<!DOCTYPE s [<!ENTITY a \"x\">]><settings v=\"&a;\"/>",
                              "<!DOCTYPE s [<!entity a \"x\">]><settings v=\"&a;\"/>",
                              "<!DOCTYPE s [\xc0\xbc!ENTITY a \"x\">]><settings v=\"&a;\"/>" })
    {
        // The overlong c0 bc passes the repair unchanged, so the third spelling reaches both
        // readers.
        const auto repaired = korvane::replaceInvalidUtf8 (text);
        EXPECT_EQ (korvane::readStateText (repaired).verdict, StateTextVerdict::declaresEntities) << printable (text);

        // JUCE can be asked here although the verdict is a refusal, because no entity refers to
        // itself and the expansion ends: v becomes x.
        const auto theirs = juceReading (repaired);
        ASSERT_EQ (theirs.attributes.size(), 1u) << printable (text);
        EXPECT_EQ (theirs.attributes[0].second, "x") << printable (text) << ": JUCE expands the entity";
    }
}
