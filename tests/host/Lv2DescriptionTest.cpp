// The LV2 bundle's description, read the way LV2 hosts read it: with Debian's
// serd, sord and lilv tools (serdi, sord_validate, lv2info) rather than
// through our own code.

#include "ChildProcessRunner.h"
#include "FormatTestSupport.h"
#include "HostTestSupport.h"

#include "korvane/host/session/Lv2Bundle.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

/** Every Turtle file of the LV2 vocabularies that lv2-dev installs. */
std::vector<std::string> vocabularyFiles()
{
    std::vector<std::string> files;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (KORVANE_LV2_VOCABULARY_DIR), true, "*.ttl"))
        if (! entry.getFile().getFullPathName().contains ("Orisanto"))
            files.push_back (entry.getFile().getFullPathName().toStdString());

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
    // port properties on the switch parameters, doap:maintainer/release on the
    // plug-in, the private "Program" key of its preset, and two UI features
    // listed under the neighbouring property.
    const std::regex known (R"(error: (Subject not in domain <http://lv2plug.in/ns/lv2core#Port>\s+\S+:(enable|solo[1-4])\s+\S+#portProperty)"
                            R"(|Subject not in domain <http://usefulinc.com/ns/doap#Project>\s+\S+\s+\S+doap#(maintainer|release))"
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

TEST (Lv2Description, NamesEveryParameterAsTheVst3Does)
{
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    auto vst3 = PluginSession::load (builtBundle(), {});
    ASSERT_TRUE (vst3.ok()) << vst3.error();

    for (const auto& id : pluginParameterIds())
    {
        SCOPED_TRACE (id);
        const auto parameter = "<" + pluginUri + ":" + lv2NameForParameterId (id) + ">";
        auto* vst3Parameter = (*vst3)->findParameter (id);
        ASSERT_NE (vst3Parameter, nullptr);

        EXPECT_TRUE (hasTriple (triples, parameter, rdfType, "<http://lv2plug.in/ns/lv2core#Parameter>"));
        EXPECT_TRUE (hasTriple (triples, parameter, rdfsLabel, "\"" + vst3Parameter->getName (128) + "\""));
        EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ">", "<http://lv2plug.in/ns/ext/patch#writable>", parameter));
    }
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

    // Stereo audio in and out, the control sequences, and the host-facing controls.
    const std::set<std::string> symbols { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out",
                                          "latency", "freeWheeling", "enabled" };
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
