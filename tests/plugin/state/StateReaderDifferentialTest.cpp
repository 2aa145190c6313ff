// The state reader against its two oracles (see JuceStateReading.h): expat
// says which texts are well-formed, JUCE's reader, which read every state
// before it, says what they hold. Over the fuzzers' seed corpus (and any
// corpus named by KORVANE_STATE_CORPUS), over states the plug-in writes under
// many settings and user names, over every cut of a state and over generated
// texts, well-formed and damaged.

#include "state/StateReader.h"

#include "../../../fuzz/StateSeedBlocks.h"
#include "support/JuceStateReading.h"
#include "support/StateBlocks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace korvane::test;

/** How many texts were read, and how many each oracle judged. */
struct Tally
{
    // Each counter goes up by at most one per text, so the last three can be held against texts as
    // shares. The generated-text test does that to prove that its texts were not nearly all
    // refused or nearly all skipped by an oracle.
    int texts = 0, readable = 0, judgedByExpat = 0, comparedWithJuce = 0;

    std::string summary() const
    {
        return std::to_string (texts) + " texts, " + std::to_string (readable) + " readable; " + std::to_string (judgedByExpat)
               + " judged by expat, " + std::to_string (comparedWithJuce) + " compared with JUCE";
    }
};

// Uses EXPECT and not ASSERT, so a mismatch is recorded and the caller goes on. The returned check
// lets a caller ask for more, as the saved-state test does, or stop at the first failure, as the
// generated-text test does.
ReadingCheck expectReadAsTheOraclesRead (const std::string& rawText, Tally& tally)
{
    // The repair comes before the check because readers here get repaired text: a lone 0xff, for
    // example, is already U+FFFD when it is judged. The failure message prints the raw text, from
    // which the case can be rebuilt.
    const auto check = checkReading (korvane::replaceInvalidUtf8 (rawText));
    ++tally.texts;
    tally.readable += check.readable ? 1 : 0;
    tally.judgedByExpat += check.judgedByExpat ? 1 : 0;
    tally.comparedWithJuce += check.comparedWithJuce ? 1 : 0;
    EXPECT_EQ (check.failure, "") << "text: " << printable (rawText);
    return check;
}

// Runs a whole block, header included, through the framing first. A block that yields no text, or
// one longer than the reader's limit, is passed over and does not count in the tally.
void expectBlockReadAsTheOraclesRead (const void* data, size_t size, Tally& tally)
{
    // stateBlockText takes its size as an int, so the size is capped before the cast. Without the
    // cap a size of 3000000000 would turn into -1294967296 where int has 32 bits.
    const auto text = korvane::stateBlockText (data, static_cast<int> (std::min<size_t> (size, INT32_MAX)));

    if (text && text->size() <= korvane::maxStateTextBytes)
        expectReadAsTheOraclesRead (std::string (*text), tally);
}

/** Sets LC_CTYPE for a scope: JUCE classifies characters beyond ASCII by it. */
class ScopedCharacterLocale
{
public:
    // A null name asks setlocale for the current locale without changing it. The answer is copied
    // into a string because a later setlocale call may overwrite the buffer it points to, and the
    // query must come before the body sets the new locale.
    explicit ScopedCharacterLocale (const char* name)
        : previous (std::setlocale (LC_CTYPE, nullptr))
    {
        // setlocale returns null and changes nothing when the system lacks the locale. The object
        // is then still valid but not active, and the user must test that before relying on the
        // locale.
        active = std::setlocale (LC_CTYPE, name) != nullptr;
    }

    // Also runs when the change did not succeed, where it merely sets the locale that is already
    // in force.
    ~ScopedCharacterLocale() { std::setlocale (LC_CTYPE, previous.c_str()); }

    // A copy would restore the locale a second time, when its own scope ends, and could undo a
    // change made in between.
    ScopedCharacterLocale (const ScopedCharacterLocale&) = delete;
    ScopedCharacterLocale& operator= (const ScopedCharacterLocale&) = delete;

    bool active = false;

private:
    std::string previous;
};

//==============================================================================
/** Texts built from the pieces a state is made of: mostly well-formed ones,
    and now and then one that breaks a rule, or a damaged byte. */
class TextGenerator
{
public:
    // The seed fixes the whole run of draws, so two generators with one seed give the same texts
    // in the same program. Adding, removing or moving a draw changes the texts that follow it.
    explicit TextGenerator (unsigned seed)
        : random (seed) {}

    // Glues together a declaration, a miscellaneous piece, a start tag with attributes, an ending
    // and perhaps a trailer, then may damage the result. No step looks at what came before, so a
    // bad piece can meet good ones in any combination.
    std::string next()
    {
        // One piece per statement: the order of the draws is then the same with every compiler.
        std::string text = pick (declarations);
        text += pick (misc);
        // Kept as a copy because the same name is needed again for the end tag.
        const auto root = pick (rootNames);
        text += "<" + root;

        // index (5) gives 0 to 4, which is the number of attributes. Names are drawn
        // independently, so one element may carry the same name twice.
        for (int n = static_cast<int> (index (5)); --n >= 0;)
        {
            text += pick (separators);
            text += pick (names);
            text += pick (equals);
            text += quoted();
        }

        text += pick (separators);
        auto ending = pick (endings);

        // Puts the root's name where the ending has its mark: "></%>" after the root "preset"
        // becomes "></preset>". An ending holds at most one mark, so a single replacement is
        // enough, and one without a mark is used as it stands.
        if (const auto slot = ending.find ('%'); slot != std::string::npos)
            ending.replace (slot, 1, root);

        text += ending;

        if (index (3) == 0)
            text += pick (trailers);

        return mutated (text);
    }

private:
    /** Pieces that keep a text well-formed, and pieces that break it. */
    struct Pieces
    {
        // A piece that stands twice in a list is drawn twice as often, which is how the empty
        // string and "settings" get more weight.
        std::vector<std::string> good, bad;
    };

    std::mt19937 random;

    // XML allows a declaration only at the very start and requires a version in it, hence the bad
    // pieces with a leading space or with an encoding alone.
    const Pieces declarations {
        { "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", "<?xml version='1.0'?>\n", "<?xml version=\"1.0\" standalone='no'?>" },
        { " <?xml version=\"1.0\"?>", "<?xml?>", "<?XML version=\"1.0\"?>", "<?xml", "<?xml encoding=\"UTF-8\"?>" },
    };

    // 0xc0 0xbc is an overlong form of '<' (0x3c). The repair lets it through, so the reader
    // itself must not take it for the start of markup.
    const Pieces misc {
        { "", "", "<!-- note -->", "<?pi data?>", " \n\t", "<!---->" },
        { "<!DOCTYPE settings>", "<!DOCTYPE settings [ <!ELEMENT settings ANY> ]>", "<!-- open", "\xc0\xbc!-- x -->", "<!-->",
          "<!-- a -- b -->", "text", "<?xml version=\"1.0\"?>" },
    };

    // XML names are case-sensitive, so the spellings of "settings" are different names. U+00B7,
    // the bytes 0xc2 0xb7, may stand inside a name but not begin one.
    const Pieces rootNames {
        { "settings", "settings", "SETTINGS", "Settings", "preset", "settings:x", "sett\xc4\xb1ngs", "caf\xc3\xa9", "s\xc2\xb7x" },
        { " settings", "", "\xc0\xbcsettings", "1settings", "-" },
    };

    // 0xc1 0xac is an overlong 'l', so that piece spells "level1" to a lenient decoder. Its
    // literal is split because a hexadecimal escape takes every hex digit after it, and the 'e'
    // would join it.
    const Pieces names {
        { "level1", "drive1", "enable", "foo", "a.b", "_x", "\xe6\x97\xa5", "caf\xc3\xa9", "zzz", "Zeta", "x\xc2\xb7", ":a" },
        { "1a", "x\xc0\xbc", "\xc1\xac"
                             "evel1",
          "level1\xc0\x80x", "-", "a\xff" },
    };

    const Pieces equals { { "=", " = ", "\n=\t" }, { "", "=x", "==" } };
    // XML counts only space, tab, carriage return and line feed as white space. U+2003 and U+00A0
    // are here because a character test that goes by the locale may see them differently.
    const Pieces separators { { " ", " ", "\n", "\t", "\r\n" }, { "", "\xe2\x80\x83", "\xc2\xa0", "<!--c-->", "<?p?>" } };

    // Good includes what the reader accepts although XML 1.0 does not, such as &#3; and &#xD800;.
    // A quote among the pieces ends the value early when it matches the quote around it. Among the
    // bad ones, 0xc0 0xbb is an overlong ';' that must not end a reference.
    const Pieces valuePieces {
        { "0.5", "1e3", "-0", "abc", "0.6780", " 0.25", "+.5", "1e-400", "1e400", "nan", "-inf", "12345678901234567890123",
          "0.0000000000000000000001", "1e99999999999", "\xc2\xa0"
                                                       "0.5",
          "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#65;",
          "&#x41;", "&#3;", "&#x1F3B5;", "&#xD800;", "&#65534;", "\xc3\xa9", "\xe6\x97\xa5", "\xff", ">", "\r\n", "\t", " ",
          "&#x3c;", "]]>", "'", "\"" },
        { "&QUOT;", "&#X41;", "&#x;", "&#xZ;", "&#;", "&#1a;", "&#12345678901234;", "&foo;", "&<a>;", "&", "&#x110000;",
          "&#xFFFFFFFF;", "&#0;", "\xc0\xbc", "\xc0\x80", "\xed\xa0\x80", "\xef\xbf\xbe", "\x01", "<", "&#60", "&\xc0\xbb" },
    };

    // '%' stands for the root's name.
    const Pieces endings {
        { "/>", " />", "></%>", "> </%>", "><a/></%>", "><a b=\"1\">t</a></%>", "><![CDATA[x]]></%>", ">text &amp; <!-- c --></%>",
          "><?pi?></%>", "><?pi?> </%>", ">\r\n<a/>\r</%>", "><!-- x --><?q?><a/></%>", "><a></a ></%>", ">\xe6\x97\xa5&#233;</%>",
          "><?pi?>text</%>", "><a x='1' x='2'/></%>", "><a>&#x41;</a></%>", ">]]</%>", "><a><b c='1'/></a>&#x4;</%>" },
        { "", " /", "><a>", "></SETTINGS>", "></wrong>", "><a b></a></%>", ">&unknown;</%>", ">&<b/>;</%>", "><![CDATA[x",
          ">&a&a&a</%>", ">&<c><d/></c>;</%>", ">\xc0\xbc"
                                               "a/></%>",
          ">&#x41</%>", "><a>t]]>u</a></%>", "></ %>",
          "><!-- -- --></%>", "><?xml x?></%>" },
    };

    // After the root only comments, instructions and white space may follow.
    const Pieces trailers { { "<!-- after -->", " <?pi?> ", "\n" }, { " junk", "<other/>", "&amp;", "<" } };

    // Characters that have a meaning in markup, and bytes that break UTF-8: 0xc3, for instance,
    // begins a two-byte character and is damage wherever no continuation byte follows it.
    const std::string mutationBytes { "<>&;\"'/!?-[]#x= \n\r\xc0\xbc\xff\x80\xc3" };

    // The count must be at least 1, since count - 1 would wrap round to the largest size_t for 0.
    size_t index (size_t count) { return std::uniform_int_distribution<size_t> (0, count - 1) (random); }

    const std::string& pick (const std::vector<std::string>& pieces) { return pieces[index (pieces.size())]; }

    // Two draws, first the list and then the piece, with a bad piece one time in 16. A text
    // without attributes makes five such picks before any trailer, so about 72% of those are free
    // of bad pieces (15/16 to the fifth power).
    const std::string& pick (const Pieces& pieces) { return index (16) == 0 ? pick (pieces.bad) : pick (pieces.good); }

    std::string quoted()
    {
        const std::string quote = index (4) == 0 ? "'" : "\"";
        std::string value;

        // Joins 0 to 3 pieces without a gap, so pieces meet inside one value, as in "0.5&amp;" or
        // "1e3abc".
        for (int n = static_cast<int> (index (4)); --n >= 0;)
            value += pick (valuePieces);

        // One value in 16 lacks its closing quote and runs on into whatever follows.
        const bool closed = index (16) != 0;
        return quote + value + (closed ? quote : "");
    }

    std::string mutated (std::string text)
    {
        // Three values of eight damage the text, by a cut, an overwritten byte or an inserted one;
        // the other five leave it as built.
        switch (index (8))
        {
            case 0:
                // The + 1 lets the cut keep anything from no byte to the whole text. It counts
                // bytes, so it can split a multi-byte character.
                return text.substr (0, index (text.size() + 1));
            case 1:
            {
                const auto byte = mutationBytes[index (mutationBytes.size())];

                // Guards index against a count of 0.
                if (! text.empty())
                    text[index (text.size())] = byte;

                return text;
            }
            case 2:
            {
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
TEST (StateReaderDifferential, SeedCorpusReadsAsTheOraclesReadIt)
{
    Tally tally;

    for (const auto& [name, block] : korvane::fuzz::stateSeedBlocks())
    {
        // Adds the seed's name to any failure message raised within this pass of the loop.
        SCOPED_TRACE (name.toStdString());
        expectBlockReadAsTheOraclesRead (block.getData(), block.getSize(), tally);
    }

    // After a fuzzing run: KORVANE_STATE_CORPUS=build-asan/fuzz/reader-corpus
    if (const char* directory = std::getenv ("KORVANE_STATE_CORPUS"))
    {
        // Reads the files directly in the directory, not those in its subdirectories.
        for (const auto& file : juce::File (directory).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock input;
            file.loadFileAsData (input);
            SCOPED_TRACE (file.getFullPathName().toStdString());
            // Seeds go through stateBlockText, while a corpus file is turned into text by
            // textOfInput.
            expectReadAsTheOraclesRead (textOfInput (input.getData(), input.getSize()), tally);
        }
    }

    std::cout << "[ corpus    ] " << tally.summary() << "\n";
}

TEST (StateReaderDifferential, StatesThePlugInWritesUnderManySettingsAndUserNames)
{
    // Names that are not UTF-8 reach the text as references to control
    // characters ("\xc3(" as "&#3;("), which the reader takes as JUCE does.
    const std::vector<const char*> userNames {
        "user",
        "",
        "Jos\xc3\xa9 M\xc3\xbcller",
        "jos\xe9",
        "M\xfcller",
        "\xc3(\xff",
        "a&b <c> \"d\" 'e'",
        "&amp;&lt;&#65;",
        "\xe6\x97\xa5\xe6\x9c\xac",
        "\xf0\x9f\x8e\xb5",
        "tab\there",
        "semi;colon&x",
        "\xc0\xbc"
        "a>",
        "]]>",
        "<!--",
        "\xed\xa0\x80",
        "\xef\xbf\xbe",
    };

    const char* previous = std::getenv ("USER");
    // Copied at once, because the setenv calls below may invalidate what getenv returned.
    // Afterwards the pointer serves only to tell an unset variable from an empty one.
    const std::string previousUser = previous != nullptr ? previous : "";
    std::mt19937 random (291);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    Tally tally;

    for (const auto* userName : userNames)
    {
        // Set before the processor is made and before it saves, so the name is in place at
        // whichever point it is looked up.
        setenv ("USER", userName, 1);
        OrisantoEqAudioProcessor processor;

        for (int state = 0; state < 20; ++state)
        {
            // The first state of each name holds the defaults and the other 19 hold random
            // normalised values, which makes 340 texts for the 17 names.
            for (auto* parameter : processor.getParameters())
                parameter->setValue (state == 0 ? parameter->getDefaultValue() : unit (random));

            const auto block = korvane::fuzz::savedState (processor);
            const auto text = korvane::stateBlockText (block.getData(), static_cast<int> (block.getSize()));
            ASSERT_TRUE (text.has_value());

            const auto check = expectReadAsTheOraclesRead (std::string (*text), tally);
            // An empty failure alone could also mean that JUCE was not asked. A state the plug-in
            // wrote itself must be readable and must have been compared.
            ASSERT_TRUE (check.readable && check.comparedWithJuce) << printable (std::string (*text));
        }
    }

    if (previous != nullptr)
        setenv ("USER", previousUser.c_str(), 1);
    else
        unsetenv ("USER");
}

TEST (StateReaderDifferential, GeneratedTextsReadAsTheOraclesReadThemInEveryCharacterLocale)
{
    // The C locale classifies ASCII characters only, while C.UTF-8 covers characters beyond it, so
    // the two can lead JUCE to different answers about the same name.
    for (const char* locale : { "C", "C.UTF-8" })
    {
        const ScopedCharacterLocale scoped (locale);

        if (! scoped.active)
            continue;

        // Made anew with the same seed for each locale, so both passes read the same texts and
        // their printed counts can be compared.
        TextGenerator generator (2024);
        Tally tally;

        // Stops at the first mismatch, so that one cause does not fill the log with thousands of
        // reports.
        for (int i = 0; i < 40000; ++i)
            if (! expectReadAsTheOraclesRead (generator.next(), tally).failure.empty())
                break;

        std::cout << "[ generated ] " << locale << ": " << tally.summary() << "\n";
        // These four bounds keep the test from passing while it checks little. Over the full 40000
        // texts, more than 4000 and fewer than 36000 must be readable, and expat must judge more
        // than 36000. With 12000 readable texts, JUCE must have been asked about more than 3000.
        EXPECT_GT (tally.readable, tally.texts / 10) << "the generator makes readable documents";
        EXPECT_LT (tally.readable, tally.texts - tally.texts / 10) << "and unreadable texts";
        EXPECT_GT (tally.judgedByExpat, tally.texts - tally.texts / 10) << "expat judges nearly all texts";
        EXPECT_GT (tally.comparedWithJuce, tally.readable / 4) << "JUCE is asked about many documents, fewer in the C locale";
    }
}

TEST (StateReaderDifferential, EveryCutOfAStateReadsAsTheOraclesReadIt)
{
    // Each prefix of a state full of references and comments, as a file cut short holds it.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings level1=\"0.5000\""
                             " foo=\"&amp;&lt;&#233;&#x263A;\" daw='b&apos;n' odd=\"\xc3\xa9\"><!-- c --><a b='1'>t</a></settings>";
    Tally tally;

    // The <= takes in the whole text as the last cut. A cut between the two bytes of the raw
    // \xc3\xa9 leaves a lone lead byte, so the repair is exercised as well.
    for (size_t length = 0; length <= text.size(); ++length)
        expectReadAsTheOraclesRead (text.substr (0, length), tally);

    // The text ends with the '>' of the root's end tag, so every shorter prefix leaves the root
    // unclosed or not yet begun.
    EXPECT_EQ (tally.readable, 1) << "only the whole text is a document";
}
