// The LV2 bundle's description, read the way LV2 hosts read it: with Debian's
// serd, sord and lilv tools (serdi, sord_validate, lv2info) rather than
// through our own code.

#include "ChildProcessRunner.h"
#include "FormatTestSupport.h"
#include "HostTestSupport.h"

#include "korvane/host/session/Lv2Bundle.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

namespace korvane::host::test
{
namespace
{
const juce::String pluginUri = "https://korvane.example/plugins/orisanto-eq";
const juce::String rdfType = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";
const juce::String rdfsLabel = "<http://www.w3.org/2000/01/rdf-schema#label>";

const char* const descriptionFiles[] = { "manifest.ttl", "dsp.ttl", "ui.ttl" };

/** A Turtle file as N-Triples, one statement a line, through serdi. */
juce::StringArray triplesOf (const juce::File& turtle)
{
    const auto run = runChild (KORVANE_SERDI, { "-i", "turtle", "-o", "ntriples", turtle.getFullPathName().toStdString() });
    EXPECT_TRUE (run.exitedNormally && run.exitCode == 0) << turtle.getFileName() << ": " << run.err;
    EXPECT_EQ (run.err, "") << turtle.getFileName();

    juce::StringArray lines;
    lines.addLines (run.out);
    lines.removeEmptyStrings();
    return lines;
}

bool hasTriple (const juce::StringArray& triples, const juce::String& subject, const juce::String& predicate,
                const juce::String& object)
{
    return triples.contains (subject + " " + predicate + " " + object + " .");
}

/** Every Turtle file of the LV2 vocabularies, as lv2-dev installs them (the
    build lists them from the package), and nothing of the plug-ins installed
    beside them. */
std::vector<std::string> vocabularyFiles()
{
    juce::StringArray lines;
    lines.addLines (juce::File (KORVANE_LV2_VOCABULARY_LIST).loadFileAsString());
    lines.removeEmptyStrings();

    std::vector<std::string> files;

    for (const auto& line : lines)
        files.push_back (line.toStdString());

    return files;
}
} // namespace

TEST (Lv2Description, EveryFileIsTurtleThatSerdReads)
{
    for (const auto* name : descriptionFiles)
    {
        SCOPED_TRACE (name);
        const auto file = builtLv2Bundle().getChildFile (name);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_GT (triplesOf (file).size(), 3);
    }
}

TEST (Lv2Description, KeepsToTheLv2VocabulariesButForJucesKnownLiberties)
{
    auto inputs = vocabularyFiles();
    ASSERT_GT (inputs.size(), 20u) << "the LV2 vocabularies (lv2-dev) are missing";
    inputs.insert (inputs.begin(), "-l"); // one line per error

    for (const auto* name : descriptionFiles)
        inputs.push_back (builtLv2Bundle().getChildFile (name).getFullPathName().toStdString());

    const auto run = runChild (KORVANE_SORD_VALIDATE, inputs);
    ASSERT_TRUE (run.exitedNormally);

    // sord_validate checks every statement against the vocabularies' domains
    // and ranges. JUCE 7's LV2 client takes a few liberties that LV2 hosts
    // (lilv, JUCE's own host) read as meant; these and nothing else may show:
    // doap:maintainer/release on the plug-in, the private "Program" key of its
    // preset, and two UI features listed under the neighbouring property.
    // (Port properties on the switch parameters were one more until the
    // parameters became control ports.)
    const std::regex known (R"(error: (Subject not in domain <http://usefulinc.com/ns/doap#Project>\s+\S+\s+\S+doap#(maintainer|release))"
                            R"(|(Use of undefined property|Property <\S+:Program> has no label)\s+\S+\s+\S+:Program)"
                            R"(|Object not in range <\S+lv2core#ExtensionData>\s+\S+:UI\s+\S+#extensionData\s+\S+ui#noUserResize)"
                            R"(|Object not in range <\S+lv2core#Feature>\s+\S+:UI\s+\S+#optionalFeature\s+\S+options#interface).*)");
    // One error a line, but for some kinds whose statement follows on the next.
    juce::StringArray reported;

    for (const auto& line : juce::StringArray::fromLines (run.out + run.err))
    {
        if (line.startsWith ("error:"))
            reported.add (line);
        else if (line.startsWith ("\t") && ! reported.isEmpty())
            reported.getReference (reported.size() - 1) << line;
    }

    const int errors = reported.size();

    for (const auto& error : reported)
        EXPECT_TRUE (std::regex_match (error.toStdString(), known)) << error;

    EXPECT_EQ (juce::String (run.out + run.err).contains ("Found " + juce::String (errors) + " errors"), errors > 0)
        << run.out << run.err;
}

TEST (Lv2Description, TheManifestNamesThePluginItsBinaryAndItsEditor)
{
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("manifest.ttl"));
    const auto subject = "<" + pluginUri + ">";
    EXPECT_TRUE (hasTriple (triples, subject, rdfType, "<http://lv2plug.in/ns/lv2core#Plugin>"));

    juce::String binaryLine;

    for (const auto& t : triples)
        if (t.startsWith (subject + " <http://lv2plug.in/ns/lv2core#binary> "))
            binaryLine = t;

    EXPECT_TRUE (binaryLine.contains ("Korvane%20Orisanto%20EQ.so>")) << binaryLine;
    EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ":UI>", rdfType, "<http://lv2plug.in/ns/extensions/ui#X11UI>"));
}

/** The blank node of the port with this symbol, or empty. */
juce::String portNamed (const juce::StringArray& triples, const juce::String& symbol)
{
    const auto tail = " <http://lv2plug.in/ns/lv2core#symbol> \"" + symbol + "\" .";

    for (const auto& t : triples)
        if (t.endsWith (tail))
            return t.upToFirstOccurrenceOf (" ", false, false);

    return {};
}

/** The objects of every triple of subject and predicate. */
juce::StringArray objectsOf (const juce::StringArray& triples, const juce::String& subject, const juce::String& predicate)
{
    juce::StringArray objects;
    const auto head = subject + " " + predicate + " ";

    for (const auto& t : triples)
        if (t.startsWith (head))
            objects.add (t.substring (head.length()).upToLastOccurrenceOf (" .", false, false));

    return objects;
}

TEST (Lv2Description, MakesEveryParameterAnInputControlPortNamedAsTheVst3Does)
{
    // Control ports, which every LV2 host reads and writes (Ardour, jalv's
    // console): the switches toggled, the modes an enumeration of their names,
    // all on the normalised 0..1 scale of the VST3, after JUCE's nine ports.
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    auto vst3 = PluginSession::load (builtBundle(), {});
    ASSERT_TRUE (vst3.ok()) << vst3.error();
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    int index = 9;

    for (const auto& id : pluginParameterIds())
    {
        SCOPED_TRACE (id);
        const auto port = portNamed (triples, lv2NameForParameterId (id));
        ASSERT_TRUE (port.startsWith ("_:"));
        auto* vst3Parameter = (*vst3)->findParameter (id);
        ASSERT_NE (vst3Parameter, nullptr);

        EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ">", "<" + lv2 + "port>", port));
        EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "InputPort>"));
        EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "ControlPort>"));
        EXPECT_EQ (objectsOf (triples, port, "<" + lv2 + "index>").joinIntoString (","),
                   "\"" + juce::String (index++) + "\"^^<http://www.w3.org/2001/XMLSchema#integer>");
        EXPECT_TRUE (hasTriple (triples, port, "<" + lv2 + "name>", "\"" + vst3Parameter->getName (128) + "\""));
        EXPECT_EQ (objectsOf (triples, port, "<" + lv2 + "minimum>").joinIntoString (","), "\"0.0\"^^<http://www.w3.org/2001/XMLSchema#decimal>");
        EXPECT_EQ (objectsOf (triples, port, "<" + lv2 + "maximum>").joinIntoString (","), "\"1.0\"^^<http://www.w3.org/2001/XMLSchema#decimal>");

        const auto defaults = objectsOf (triples, port, "<" + lv2 + "default>");
        ASSERT_EQ (defaults.size(), 1);
        EXPECT_EQ (defaults[0].fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false).getFloatValue(),
                   vst3Parameter->getDefaultValue());

        const bool isSwitch = id == "enable" || id.startsWith ("solo");
        const bool isMode = id.startsWith ("mode");
        EXPECT_EQ (hasTriple (triples, port, "<" + lv2 + "portProperty>", "<" + lv2 + "toggled>"), isSwitch);
        EXPECT_EQ (hasTriple (triples, port, "<" + lv2 + "portProperty>", "<" + lv2 + "enumeration>"), isMode);

        if (isMode)
        {
            // The names at the steps 0, 1/9, 2/9 and 3/9, each the VST3's text there.
            const auto points = objectsOf (triples, port, "<" + lv2 + "scalePoint>");
            ASSERT_EQ (points.size(), 4);
            std::map<float, juce::String> named;

            for (const auto& point : points)
            {
                const auto value = objectsOf (triples, point, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>");
                const auto label = objectsOf (triples, point, rdfsLabel);
                ASSERT_EQ (value.size(), 1);
                ASSERT_EQ (label.size(), 1);
                named[value[0].fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false).getFloatValue()] = label[0];
            }

            int step = 0;

            for (const auto& [value, label] : named)
            {
                EXPECT_EQ (value, static_cast<float> (step++) / 9.0f);
                EXPECT_EQ (label, "\"" + vst3Parameter->getText (value, 128) + "\"");
            }
        }
    }

    // No parameter is left as an LV2 property.
    EXPECT_FALSE (triples.joinIntoString ("\n").contains ("<http://lv2plug.in/ns/ext/patch#writable>"));
}

TEST (Lv2Description, IsAParametricEqualiserAndNamesNoEmptyMailbox)
{
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ">", rdfType, "<http://lv2plug.in/ns/lv2core#ParaEQPlugin>"));
    // JUCE wrote the empty maker e-mail as `foaf:mbox <>`, the file's own IRI.
    EXPECT_FALSE (triples.joinIntoString ("\n").contains ("<http://xmlns.com/foaf/0.1/mbox>"));
}

TEST (Lv2Description, Lv2infoFindsThePluginWithEveryPortNamed)
{
    // lilv reads LV2_PATH: only the build's bundle folder.
    setenv ("LV2_PATH", builtLv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
    const auto run = runChild (KORVANE_LV2INFO, { pluginUri.toStdString() });
    ASSERT_TRUE (run.exitedNormally);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const juce::String info (run.out);
    EXPECT_TRUE (info.contains ("Name:              Korvane Orisanto EQ")) << info;

    // Stereo audio in and out, the control sequences, the host-facing controls
    // and the parameters.
    std::set<std::string> symbols { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out",
                                    "latency", "freeWheeling", "enabled" };

    // And one control port per parameter.
    for (const auto& id : pluginParameterIds())
        symbols.insert (lv2NameForParameterId (id).toStdString());

    int ports = 0;

    for (const auto& line : juce::StringArray::fromLines (info))
    {
        if (line.trim().startsWith ("Port ") && line.trim().endsWith (":"))
            ++ports;

        if (line.trim().startsWith ("Symbol:"))
        {
            EXPECT_EQ (symbols.count (line.fromFirstOccurrenceOf (":", false, false).trim().toStdString()), 1u) << line;
        }

        if (line.trim().startsWith ("Name:") && ports > 0)
        {
            EXPECT_TRUE (line.fromFirstOccurrenceOf (":", false, false).trim().isNotEmpty());
        }
    }

    EXPECT_EQ (ports, static_cast<int> (symbols.size()));
}

} // namespace korvane::host::test
