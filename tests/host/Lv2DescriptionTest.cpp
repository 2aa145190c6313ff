// The LV2 bundle's description, read the way LV2 hosts read it: with Debian's
// serd, sord and lilv tools (serdi, sord_validate, lv2info) rather than
// through our own code.

#include "ChildProcessRunner.h"
#include "FormatTestSupport.h"
#include "HostTestSupport.h"

#include "korvane/host/session/Lv2Bundle.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

#include "ParameterTable.h"

#include <algorithm>
#include <cmath>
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

TEST (Lv2Description, KeepsToTheLv2Vocabularies)
{
    // sord_validate checks every statement against the vocabularies' domains
    // and ranges: not one error.
    auto inputs = vocabularyFiles();
    ASSERT_GT (inputs.size(), 20u) << "the LV2 vocabularies (lv2-dev) are missing";
    inputs.insert (inputs.begin(), "-l"); // one line per error

    for (const auto* name : descriptionFiles)
        inputs.push_back (builtLv2Bundle().getChildFile (name).getFullPathName().toStdString());

    const auto run = runChild (KORVANE_SORD_VALIDATE, inputs);
    ASSERT_TRUE (run.exitedNormally);
    EXPECT_EQ (run.exitCode, 0) << run.out << run.err;
    const juce::String report (run.out + run.err);
    EXPECT_TRUE (report.contains ("Found 0 errors")) << report;
    EXPECT_FALSE (report.contains ("error:")) << report;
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

/** The number of a typed literal such as "69.28"^^<...#decimal>. */
double numberOf (const juce::String& literal)
{
    return literal.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false).getDoubleValue();
}

/** The single object of a subject and predicate as a number; NaN when there is not exactly one. */
double numberOf (const juce::StringArray& triples, const juce::String& subject, const juce::String& predicate)
{
    const auto objects = objectsOf (triples, subject, predicate);
    EXPECT_EQ (objects.size(), 1) << subject << " " << predicate;
    return objects.size() == 1 ? numberOf (objects[0]) : std::nan ("");
}

/** The plain value of a normalised one, from the parameter model's formulas. */
double plainOf (const ParameterSpec& spec, double normalised)
{
    switch (spec.translation)
    {
        case Translation::frequency:
        case Translation::logarithmic: return spec.minimum * std::pow (static_cast<double> (spec.maximum) / spec.minimum, normalised);
        case Translation::bipolar: return spec.minimum + (static_cast<double> (spec.maximum) - spec.minimum) * normalised;
        case Translation::percent: return 100.0 * normalised;
        case Translation::modes:
        case Translation::none: break;
    }

    return normalised; // a mode index or a switch's 0 or 1: the table's default is that already
}

TEST (Lv2Description, MakesEveryParameterAnInputControlPortInItsOwnUnit)
{
    // Control ports, which every LV2 host reads and writes (Ardour, jalv's
    // console), after JUCE's nine ports, each showing its plain value: Hz on
    // a logarithmic scale, dB, %, a logarithmic bandwidth, toggled switches
    // and an integer enumeration of the drive modes with the VST3's names.
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    auto vst3 = PluginSession::load (builtBundle(), {});
    ASSERT_TRUE (vst3.ok()) << vst3.error();
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    const juce::String units = "http://lv2plug.in/ns/extensions/units#";
    const auto property = "<" + lv2 + "portProperty>";
    int index = 9;

    for (const auto& spec : parameterTable)
    {
        const juce::String id = spec.id;
        SCOPED_TRACE (id);
        const auto port = portNamed (triples, lv2NameForParameterId (id));
        ASSERT_TRUE (port.startsWith ("_:"));
        auto* vst3Parameter = (*vst3)->findParameter (id);
        ASSERT_NE (vst3Parameter, nullptr);

        EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ">", "<" + lv2 + "port>", port));
        EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "InputPort>"));
        EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "ControlPort>"));
        EXPECT_EQ (numberOf (triples, port, "<" + lv2 + "index>"), index++);
        EXPECT_TRUE (hasTriple (triples, port, "<" + lv2 + "name>", "\"" + vst3Parameter->getName (128) + "\""));

        const bool isSwitch = spec.kind == ParameterKind::toggle;
        const bool isMode = spec.kind == ParameterKind::modes;
        const bool isPercent = spec.translation == Translation::percent;
        const auto minimum = isSwitch ? 0.0 : isPercent ? 0.0
                                                        : spec.minimum;
        const auto maximum = isSwitch ? 1.0 : isPercent ? 100.0
                                                        : spec.maximum;
        // The shortest decimals that read back as the table's floats.
        EXPECT_EQ (static_cast<float> (numberOf (triples, port, "<" + lv2 + "minimum>")), static_cast<float> (minimum));
        EXPECT_EQ (static_cast<float> (numberOf (triples, port, "<" + lv2 + "maximum>")), static_cast<float> (maximum));
        EXPECT_NEAR (numberOf (triples, port, "<" + lv2 + "default>"), plainOf (spec, spec.defaultValue), maximum * 1.0e-6);

        const bool isLogarithmic = spec.translation == Translation::frequency || spec.translation == Translation::logarithmic;
        EXPECT_EQ (hasTriple (triples, port, property, "<" + lv2 + "toggled>"), isSwitch);
        EXPECT_EQ (hasTriple (triples, port, property, "<" + lv2 + "enumeration>"), isMode);
        EXPECT_EQ (hasTriple (triples, port, property, "<" + lv2 + "integer>"), isMode);
        EXPECT_EQ (hasTriple (triples, port, property, "<http://lv2plug.in/ns/ext/port-props#logarithmic>"), isLogarithmic);

        const auto unit = spec.translation == Translation::frequency ? "<" + units + "hz>"
                          : spec.translation == Translation::bipolar ? "<" + units + "db>"
                          : isPercent                                ? "<" + units + "pc>"
                                                                     : juce::String();
        EXPECT_EQ (objectsOf (triples, port, "<" + units + "unit>").joinIntoString (","), unit);

        if (isMode)
        {
            // Every name at its index 0 .. 3, each the VST3's text at k / 9.
            const auto points = objectsOf (triples, port, "<" + lv2 + "scalePoint>");
            ASSERT_EQ (points.size(), 4);
            std::map<double, juce::String> named;

            for (const auto& point : points)
            {
                const auto label = objectsOf (triples, point, rdfsLabel);
                ASSERT_EQ (label.size(), 1);
                named[numberOf (triples, point, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>")] = label[0];
            }

            int step = 0;

            for (const auto& [value, label] : named)
            {
                EXPECT_EQ (value, step);
                EXPECT_EQ (label, "\"" + vst3Parameter->getText (static_cast<float> (step++) / 9.0f, 128) + "\"");
            }
        }
    }

    // No parameter is left as an LV2 property.
    EXPECT_FALSE (triples.joinIntoString ("\n").contains ("<http://lv2plug.in/ns/ext/patch#writable>"));
}

TEST (Lv2Description, OffersOversamplingAsAnIntegerListAfterTheParameters)
{
    // One more input control port after the parameters' (their indices stay),
    // which a host's generic controls show as a list of the four factors.
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    const auto port = portNamed (triples, "oversampling");
    ASSERT_TRUE (port.startsWith ("_:"));

    EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ">", "<" + lv2 + "port>", port));
    EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "InputPort>"));
    EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "ControlPort>"));
    EXPECT_EQ (numberOf (triples, port, "<" + lv2 + "index>"), 9 + static_cast<int> (parameterTable.size()));
    EXPECT_TRUE (hasTriple (triples, port, "<" + lv2 + "name>", "\"Oversampling\""));
    EXPECT_EQ (numberOf (triples, port, "<" + lv2 + "default>"), 1.0);
    EXPECT_EQ (numberOf (triples, port, "<" + lv2 + "minimum>"), 1.0);
    EXPECT_EQ (numberOf (triples, port, "<" + lv2 + "maximum>"), 8.0);

    auto properties = objectsOf (triples, port, "<" + lv2 + "portProperty>");
    properties.sort (false);
    EXPECT_EQ (properties.joinIntoString (" "), "<" + lv2 + "enumeration> <" + lv2 + "integer>");

    std::map<double, juce::String> named;

    for (const auto& point : objectsOf (triples, port, "<" + lv2 + "scalePoint>"))
    {
        const auto label = objectsOf (triples, point, rdfsLabel);
        ASSERT_EQ (label.size(), 1);
        named[numberOf (triples, point, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>")] = label[0];
    }

    const std::map<double, juce::String> expected { { 1.0, "\"1x\"" }, { 2.0, "\"2x\"" }, { 4.0, "\"4x\"" }, { 8.0, "\"8x\"" } };
    EXPECT_EQ (named, expected);
}

TEST (Lv2Description, TheLatencyPortSpansEveryLatencyThePluginReports)
{
    // Without a range hosts guess one (GStreamer 0 to 1, Guitarix -1000 to
    // 1000). The most is the longest latency of any factor at any rate, so
    // it is at least what the plug-in reports at 8x at 44.1 and 48 kHz, and
    // not more than a frame past it.
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    const auto port = portNamed (triples, "latency");
    ASSERT_TRUE (port.startsWith ("_:"));
    EXPECT_TRUE (hasTriple (triples, port, rdfType, "<" + lv2 + "OutputPort>"));
    EXPECT_TRUE (hasTriple (triples, port, "<" + lv2 + "portProperty>", "<" + lv2 + "integer>"));
    EXPECT_EQ (numberOf (triples, port, "<" + lv2 + "minimum>"), 0.0);
    const auto maximum = numberOf (triples, port, "<" + lv2 + "maximum>");

    int longest = 0;

    for (const double rate : { 44100.0, 48000.0 })
    {
        ProcessSettings settings;
        settings.sampleRate = rate;
        auto lv2Plugin = PluginSession::load (builtLv2Bundle(), settings);
        ASSERT_TRUE (lv2Plugin.ok()) << lv2Plugin.error();
        ASSERT_TRUE ((*lv2Plugin)->setParameter ("oversampling", 1.0f)); // the port's 8
        juce::AudioBuffer<float> block (2, settings.blockSize);
        block.clear();
        ASSERT_TRUE ((*lv2Plugin)->processBlock (block));
        longest = std::max (longest, (*lv2Plugin)->plugin().getLatencySamples());
    }

    EXPECT_GT (longest, 0);
    EXPECT_GE (maximum, longest);
    EXPECT_LE (maximum, longest + 1);
}

TEST (Lv2Description, ItsPresetSetsEveryPortToItsDefault)
{
    // What hosts apply of an LV2 preset are its port values.
    const auto manifest = triplesOf (builtLv2Bundle().getChildFile ("manifest.ttl"));
    const auto dsp = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    juce::String preset;

    for (const auto& t : manifest)
        if (t.endsWith (" " + rdfType + " <http://lv2plug.in/ns/ext/presets#Preset> ."))
            preset = t.upToFirstOccurrenceOf (" ", false, false);

    ASSERT_TRUE (preset.isNotEmpty());
    EXPECT_TRUE (hasTriple (manifest, preset, "<" + lv2 + "appliesTo>", "<" + pluginUri + ">"));
    const auto presetPorts = objectsOf (manifest, preset, "<" + lv2 + "port>");
    EXPECT_EQ (presetPorts.size(), static_cast<int> (parameterTable.size()) + 1);
    juce::StringArray symbols { "oversampling" };

    for (const auto& spec : parameterTable)
        symbols.add (lv2NameForParameterId (spec.id));

    for (const auto& symbol : symbols)
    {
        SCOPED_TRACE (symbol);
        const auto port = portNamed (manifest, symbol);
        ASSERT_TRUE (presetPorts.contains (port));
        EXPECT_EQ (numberOf (manifest, port, "<http://lv2plug.in/ns/ext/presets#value>"),
                   numberOf (dsp, portNamed (dsp, symbol), "<" + lv2 + "default>"));
    }

    // No private key of JUCE's that no host applies.
    EXPECT_FALSE (manifest.joinIntoString ("\n").contains (pluginUri + ":Program"));
}

TEST (Lv2Description, RequiresNoFeatureAndLeavesItsAtomPortsOptional)
{
    // lv2file offers no bounded block length, lv2apply no feature at all and
    // connects no atom ports: the plug-in needs none of them.
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    EXPECT_EQ (objectsOf (triples, "<" + pluginUri + ">", "<" + lv2 + "requiredFeature>").joinIntoString (","), "");
    EXPECT_TRUE (hasTriple (triples, "<" + pluginUri + ">", "<" + lv2 + "optionalFeature>", "<http://lv2plug.in/ns/ext/urid#map>"));

    for (const auto* symbol : { "in", "out" })
        EXPECT_TRUE (hasTriple (triples, portNamed (triples, symbol), "<" + lv2 + "portProperty>", "<" + lv2 + "connectionOptional>"))
            << symbol;
}

TEST (Lv2Description, GivesItsVersionAsAStableRelease)
{
    // LV2 has no major version and reads an odd minor or micro version, or
    // minor version 0, as a development release: version M.m.p is minor
    // version 2 * (1000 * M + m) and micro version 2 * p. The release itself
    // is on the plug-in's project.
    const auto triples = triplesOf (builtLv2Bundle().getChildFile ("dsp.ttl"));
    const juce::String lv2 = "http://lv2plug.in/ns/lv2core#";
    const auto version = juce::StringArray::fromTokens (KORVANE_PROJECT_VERSION, ".", "");
    ASSERT_EQ (version.size(), 3);
    EXPECT_EQ (numberOf (triples, "<" + pluginUri + ">", "<" + lv2 + "minorVersion>"),
               2 * (1000 * version[0].getIntValue() + version[1].getIntValue()));
    EXPECT_EQ (numberOf (triples, "<" + pluginUri + ">", "<" + lv2 + "microVersion>"), 2 * version[2].getIntValue());
    EXPECT_TRUE (triples.joinIntoString ("\n").contains ("<http://usefulinc.com/ns/doap#revision> \"" KORVANE_PROJECT_VERSION "\""));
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

    // And one control port per parameter, and the oversampling port.
    for (const auto& id : pluginParameterIds())
        symbols.insert (lv2NameForParameterId (id).toStdString());

    symbols.insert ("oversampling");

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
