// The LV2 bundle the build made, as an LV2 host sees it: loaded through JUCE's
// LV2 hosting (lilv) and compared with the VST3 bundle of the same build:
// the same parameters, the same sound, the same saved settings.

#include "ChildProcessRunner.h"
#include "FormatTestSupport.h"
#include "HostTestSupport.h"
#include "PluginLoading.h"

#include "korvane/host/measurement/AudioFiles.h"
#include "korvane/host/session/Lv2Bundle.h"
#include "korvane/host/session/PluginSession.h"

#include "ParameterTable.h"
#include "PortScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>

namespace korvane::host::test
{
namespace
{

/** The hosted LV2 parameters by the Turtle name of their ID. */
std::map<juce::String, juce::AudioProcessorParameter*> lv2ParametersByName (PluginSession& session)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byName;

    for (auto* p : session.plugin().getParameters())
        if (const auto key = lv2ParameterKey (*p); key.isNotEmpty() && p != session.plugin().getBypassParameter())
            byName[key] = p;

    return byName;
}

/** Stereo test signal: a sweep on the left, seeded noise on the right, both
    loud enough to drive the bands' models. */
juce::AudioBuffer<float> testSignal (int frames)
{
    juce::AudioBuffer<float> signal (2, frames);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    double phase = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const double frequency = 20.0 * std::pow (1000.0, static_cast<double> (i) / frames);
        phase += 2.0 * 3.141592653589793 * frequency / 48000.0;
        signal.setSample (0, i, static_cast<float> (0.6 * std::sin (phase)));
        signal.setSample (1, i, noise (random));
    }

    return signal;
}

/** The settings document inside an LV2 state: JUCE's client stores the
    plug-in's own state, base64-encoded, under "<plug-in URI>:StateString". */
juce::MemoryBlock settingsBlockOfLv2State (const juce::MemoryBlock& state)
{
    static const std::regex property (R"(StateString>\s+"([A-Za-z0-9+/=.\s]+)\")");
    const auto text = state.toString().toStdString();
    std::smatch match;

    if (! std::regex_search (text, match, property))
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (juce::String (match[1].str()).removeCharacters (" \t\r\n"));
    return block;
}

/** An LV2 state that carries another settings block in place of its own. */
juce::MemoryBlock lv2StateCarrying (const juce::MemoryBlock& state, const juce::MemoryBlock& settings)
{
    static const std::regex property (R"(StateString>\s+")");
    auto text = state.toString().toStdString();
    std::smatch match;

    if (! std::regex_search (text, match, property))
        return {};

    const auto start = static_cast<size_t> (match.position (0) + match.length (0));
    const auto end = text.find ('"', start);
    text.replace (start, end - start, settings.toBase64Encoding().toStdString());
    return juce::MemoryBlock (text.data(), text.size());
}

constexpr const char* oversamplingSymbol = "oversampling";

/** The hosted value of the oversampling port that sets it to FACTOR: JUCE's
    hosting spans the port's 1 .. 8 linearly. */
float oversamplingValue (int factor)
{
    return static_cast<float> (factor - 1) / 7.0f;
}

struct Setting
{
    const char* id;
    float value;
};

void applyValues (PluginSession& session, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        ASSERT_TRUE (session.setParameter (s.id, s.value)) << s.id;
}

/** A setting in the parameter's own unit (Hz, dB, %, a mode index), the way
    an LV2 host's generic controls set the port. */
struct PlainSetting
{
    const char* id;
    float plain;
};

PortScale portScaleOf (const char* id)
{
    const auto* spec = findParameter (id);
    EXPECT_NE (spec, nullptr) << id;
    return spec != nullptr ? korvane::portScaleOf (*spec) : PortScale {};
}

/** JUCE's LV2 hosting spans a port's range linearly: the value it sets the
    parameter's port to for a normalised value. */
juce::NormalisableRange<float> hostedRangeOf (const char* id)
{
    const auto scale = portScaleOf (id);
    return { scale.minimum, scale.maximum };
}

/** The hosted LV2 parameters' values that set their ports to these plain values. */
std::vector<Setting> lv2Values (const std::vector<PlainSetting>& settings)
{
    std::vector<Setting> values;

    for (const auto& s : settings)
        values.push_back ({ s.id, hostedRangeOf (s.id).convertTo0to1 (s.plain) });

    return values;
}

/** The normalised values that the port values JUCE's hosting sets for
    lv2Values stand for: the VST3's equal settings. */
std::vector<Setting> vst3Values (const std::vector<PlainSetting>& settings)
{
    std::vector<Setting> values;

    for (const auto& [id, value] : lv2Values (settings))
        values.push_back ({ id, portScaleOf (id).toNormalised (hostedRangeOf (id).convertFrom0to1 (value)) });

    return values;
}

/** One block of silence: an LV2 host hands parameter changes and the
    plug-in reports its own only inside a process call, as a running DAW does. */
void runOneBlock (PluginSession& session)
{
    juce::AudioBuffer<float> block (session.settings().channels, session.settings().blockSize);
    block.clear();
    ASSERT_TRUE (session.processBlock (block));
}


/** A fresh LV2 instance that restored STATE (lilv's Turtle text), or null after a failed expectation. */
std::unique_ptr<PluginSession> lv2RestoredFrom (const std::string& state)
{
    auto restored = loadOrFail (builtLv2Bundle());

    if (restored != nullptr)
        restored->plugin().setStateInformation (state.data(), static_cast<int> (state.size()));

    return restored;
}

/** Every parameter's saved value text in ACTUAL is the one in EXPECTED. */
void expectSameParameterTexts (const juce::XmlElement& actual, const juce::XmlElement& expected)
{
    for (const auto& id : pluginParameterIds())
        EXPECT_EQ (actual.getStringAttribute (id), expected.getStringAttribute (id)) << id;
}

/** SESSION saves again the parameter texts of ORIGINAL, an LV2 state. */
void expectSavesSettingsOf (PluginSession& session, const juce::MemoryBlock& original)
{
    juce::MemoryBlock resaved;
    session.plugin().getStateInformation (resaved);
    const auto expected = parseSettingsDocument (settingsBlockOfLv2State (original));
    const auto actual = parseSettingsDocument (settingsBlockOfLv2State (resaved));
    ASSERT_NE (expected, nullptr);
    ASSERT_NE (actual, nullptr);

    expectSameParameterTexts (*actual, *expected);
}

/** Both channels of two renders agree to the bit over NUM_SAMPLES frames. */
void expectSameSamples (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, int numSamples)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", frame " << i;
}

} // namespace

TEST (Lv2Plugin, PublishesTheVst3sParametersUnderTheirIds)
{
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);

    // The parameters, and the oversampling port, which the VST3 keeps in its
    // state instead, so that its parameter list stays as it was.
    const auto lv2Parameters = lv2ParametersByName (*lv2);
    EXPECT_EQ (lv2Parameters.size(), pluginParameterIds().size() + 1);
    EXPECT_EQ (lv2Parameters.count (oversamplingSymbol), 1u);
    EXPECT_EQ (vst3->findParameter (oversamplingSymbol), nullptr);

    for (const auto& id : pluginParameterIds())
    {
        SCOPED_TRACE (id);
        const auto it = lv2Parameters.find (lv2NameForParameterId (id));
        ASSERT_NE (it, lv2Parameters.end());

        auto* vst3Parameter = vst3->findParameter (id);
        ASSERT_NE (vst3Parameter, nullptr);
        EXPECT_EQ (it->second->getName (128), vst3Parameter->getName (128));

        // The LV2's ports show the VST3's values in the parameter's unit.
        const auto scale = portScaleOf (id.toRawUTF8());
        const auto hostedRange = hostedRangeOf (id.toRawUTF8());
        const auto tolerance = (scale.maximum - scale.minimum) * 1.0e-6f;
        EXPECT_NEAR (hostedRange.convertFrom0to1 (it->second->getDefaultValue()), scale.toPlain (vst3Parameter->getDefaultValue()), tolerance);
        EXPECT_NEAR (hostedRange.convertFrom0to1 (it->second->getValue()), scale.toPlain (vst3Parameter->getValue()), tolerance);

        // The switches: a toggle in the LV2, two steps in the VST3.
        const bool isSwitch = id == "enable" || id.startsWith ("solo");
        EXPECT_EQ (it->second->isBoolean(), isSwitch);
        EXPECT_EQ (vst3Parameter->getNumSteps() == 2, isSwitch);
    }
}

TEST (Lv2Plugin, DescribesItsParametersInTheVst3sOrder)
{
    // The parameters are control ports numbered in the plug-in's own order,
    // the order hosts show ports in, after JUCE's nine ports.
    const auto dsp = builtLv2Bundle().getChildFile ("dsp.ttl").loadFileAsString().toStdString();
    std::map<int, juce::String> byIndex;
    static const std::regex port (R"re(lv2:index (\d+) ;\s+lv2:symbol "([A-Za-z0-9_]+)")re");

    for (std::sregex_iterator it (dsp.begin(), dsp.end(), port), end; it != end; ++it)
        if (const auto index = std::stoi ((*it)[1].str()); index >= 9)
            byIndex[index] = (*it)[2].str();

    std::vector<juce::String> listed;

    for (const auto& [index, symbol] : byIndex)
    {
        EXPECT_EQ (index, 9 + static_cast<int> (listed.size()));
        listed.push_back (symbol);
    }

    std::vector<juce::String> expected;

    for (const auto& id : pluginParameterIds())
        expected.push_back (lv2NameForParameterId (id));

    expected.push_back (oversamplingSymbol); // after the parameters, so that their indices stay
    EXPECT_EQ (listed, expected);
}

struct SoundCase
{
    const char* name;
    std::vector<PlainSetting> settings;
};

/** Names the case in test listings instead of dumping its bytes. */
void PrintTo (const SoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lv2Sound : public testing::TestWithParam<SoundCase>
{
};

TEST_P (Lv2Sound, IsBitIdenticalToTheVst3s)
{
    // Both formats wrap the same processor. The LV2's ports get plain values
    // and the VST3 the normalised values they stand for, before the first
    // block, and both run the same blocks, so nothing may differ by a single
    // bit. (The LV2 has fixed stereo ports, so stereo is what both run.)
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);
    applyValues (*vst3, vst3Values (GetParam().settings));
    applyValues (*lv2, lv2Values (GetParam().settings));

    const auto input = testSignal (3 * 48000);
    const auto fromVst3 = vst3->render (input);
    const auto fromLv2 = lv2->render (input);
    ASSERT_TRUE (fromVst3.ok() && fromLv2.ok());

    int differing = 0;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            differing += fromVst3->getSample (c, i) != fromLv2->getSample (c, i) ? 1 : 0;

    EXPECT_EQ (differing, 0);
    EXPECT_GT (fromVst3->getMagnitude (0, input.getNumSamples()), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Settings, Lv2Sound,
    testing::Values (SoundCase { "Defaults", {} },
                     SoundCase { "HighMidPlus12", { { "level3", 12.0f } } },
                     SoundCase { "WarmLowsCutMidsBrightTop", { { "level1", 6.0f }, { "drive1", 40.0f }, { "level2", -4.8f }, { "level4", 4.8f }, { "freq4", 9000.0f } } },
                     SoundCase { "EveryModelDriven", { { "drive2", 80.0f }, { "mode2", 2.0f }, { "drive3", 70.0f }, { "mode3", 3.0f }, { "drive4", 100.0f }, { "mode4", 0.0f }, { "int.gain", 16.0f } } },
                     SoundCase { "SoloAndCuts", { { "solo2", 1.0f }, { "lowcut", 31.5f }, { "highcut", 2775.0f } } },
                     SoundCase { "SwitchedOff", { { "enable", 0.0f }, { "level1", 12.0f } } }),
    [] (const testing::TestParamInfo<SoundCase>& testInfo) { return std::string (testInfo.param.name); });

TEST (Lv2Plugin, SavesTheSameSettingsAsTheVst3AndLoadsTheVst3s)
{
    const std::vector<PlainSetting> settings { { "level1", 6.0f }, { "drive1", 40.0f }, { "mode2", 3.0f }, { "solo3", 1.0f }, { "int.gain", -10.0f }, { "highcut", 15000.0f } };
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);
    applyValues (*vst3, vst3Values (settings));
    applyValues (*lv2, lv2Values (settings));
    runOneBlock (*vst3);
    runOneBlock (*lv2);

    const auto vst3Preset = vst3->saveState();
    ASSERT_TRUE (vst3Preset.ok()) << vst3Preset.error();
    juce::MemoryBlock lv2State;
    lv2->plugin().getStateInformation (lv2State);

    const auto vst3Settings = parseSettingsDocument (findSettingsBlock (*vst3Preset));
    const auto lv2Settings = parseSettingsDocument (settingsBlockOfLv2State (lv2State));
    ASSERT_NE (vst3Settings, nullptr);
    ASSERT_NE (lv2Settings, nullptr);

    expectSameParameterTexts (*lv2Settings, *vst3Settings);

    // The VST3's settings, handed to a fresh LV2 instance in an LV2 state: it
    // saves them back unchanged, and sounds as a fresh VST3 with them does.
    auto restored = loadOrFail (builtLv2Bundle());
    auto reference = loadOrFail (builtBundle());
    ASSERT_TRUE (restored && reference);
    const auto carried = lv2StateCarrying (lv2State, findSettingsBlock (*vst3Preset));
    ASSERT_FALSE (carried.isEmpty());
    restored->plugin().setStateInformation (carried.getData(), static_cast<int> (carried.getSize()));
    applyValues (*reference, vst3Values (settings));

    juce::MemoryBlock resaved;
    restored->plugin().getStateInformation (resaved);
    const auto resavedSettings = parseSettingsDocument (settingsBlockOfLv2State (resaved));
    ASSERT_NE (resavedSettings, nullptr);

    expectSameParameterTexts (*resavedSettings, *vst3Settings);

    const auto input = testSignal (48000);
    const auto fromRestored = restored->render (input);
    const auto fromReference = reference->render (input);
    ASSERT_TRUE (fromRestored.ok() && fromReference.ok());

    expectSameSamples (*fromRestored, *fromReference, input.getNumSamples());
}

TEST (Lv2Plugin, KeepsARestoredStateUntilTheHostMovesAPort)
{
    // The parameters are control ports, whose values the host owns. A host
    // that restores the plug-in's state without port values (an older
    // session, a state-only preset) must still hear the restored settings:
    // only a port the host moves afterwards changes a value.
    auto saved = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (saved);
    applyValues (*saved, lv2Values ({ { "level1", 6.0f }, { "mode2", 3.0f }, { "solo3", 1.0f } }));
    runOneBlock (*saved);
    juce::MemoryBlock state;
    saved->plugin().getStateInformation (state);

    // The same state without its port values.
    static const std::regex ports (R"(lv2:port\s+\[[^\]]*\](\s*,\s*\[[^\]]*\])*\s*;)");
    const auto withPorts = state.toString().toStdString();
    const auto withoutPorts = std::regex_replace (withPorts, ports, "");
    ASSERT_NE (withoutPorts, withPorts) << withPorts;
    ASSERT_EQ (withoutPorts.find ("pset:value"), std::string::npos) << withoutPorts;

    auto restored = lv2RestoredFrom (withoutPorts);
    ASSERT_TRUE (restored);
    runOneBlock (*restored);
    runOneBlock (*restored);
    expectSavesSettingsOf (*restored, state);

    // A port the host moves afterwards is heard.
    applyValues (*restored, lv2Values ({ { "level4", -6.0f } }));
    runOneBlock (*restored);
    juce::MemoryBlock moved;
    restored->plugin().getStateInformation (moved);
    const auto afterMove = parseSettingsDocument (settingsBlockOfLv2State (moved));
    ASSERT_NE (afterMove, nullptr);
    EXPECT_EQ (afterMove->getStringAttribute ("level4"), "0.2500");
    EXPECT_EQ (afterMove->getStringAttribute ("level1"), "0.7500");
}

TEST (Lv2Plugin, ASessionComesBackToFloatPrecision)
{
    // The state keeps 4 decimals; the session's port values carry the rest,
    // so a reopened session sounds as the one that was saved, to the bit.
    const std::vector<PlainSetting> settings { { "freq4", 9000.0f }, { "bandw2", 0.37f }, { "level3", -3.3f }, { "drive1", 33.3f }, { "lowcut", 41.0f }, { "int.gain", 7.7f } };
    auto saved = loadOrFail (builtLv2Bundle());
    auto reference = loadOrFail (builtBundle());
    ASSERT_TRUE (saved && reference);
    applyValues (*saved, lv2Values (settings));
    applyValues (*reference, vst3Values (settings));
    runOneBlock (*saved);
    juce::MemoryBlock state;
    saved->plugin().getStateInformation (state);

    auto restored = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (restored);
    restored->plugin().setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto input = testSignal (48000);
    const auto fromRestored = restored->render (input);
    const auto fromReference = reference->render (input);
    ASSERT_TRUE (fromRestored.ok() && fromReference.ok());

    expectSameSamples (*fromRestored, *fromReference, input.getNumSamples());
}

TEST (Lv2Plugin, ItsStateWinsOverPortValuesFromAnOlderSession)
{
    // A session saved by an older build holds 0..1 port values beside the
    // plug-in's state; the host writes them to the ports after the restore.
    // The restored state is what plays, and what is saved again.
    auto saved = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (saved);
    applyValues (*saved, lv2Values ({ { "freq1", 120.0f }, { "level1", 6.0f }, { "mode2", 2.0f }, { "drive3", 40.0f } }));
    runOneBlock (*saved);
    juce::MemoryBlock state;
    saved->plugin().getStateInformation (state);

    // An older build's session: normalised port values, and no mark that they are plain.
    static const std::regex portValue (R"(pset:value\s+[-+0-9.eE]+)");
    static const std::regex plainMark (R"(\s*;\s*<[^>]*:PortScale>\s+"plain"|<[^>]*:PortScale>\s+"plain"\s*;)");
    const auto current = state.toString().toStdString();
    const auto older = std::regex_replace (std::regex_replace (current, portValue, "pset:value 0.5"), plainMark, "");
    ASSERT_NE (older, current);
    ASSERT_EQ (older.find ("PortScale"), std::string::npos) << older;

    auto restored = lv2RestoredFrom (older);
    ASSERT_TRUE (restored);
    runOneBlock (*restored);
    runOneBlock (*restored);
    expectSavesSettingsOf (*restored, state);
}

TEST (Lv2Plugin, KeepsAModeThatNamesNoModelUntilTheHostPicksAnother)
{
    // A selector past the named modes (5/9, set through the VST3) shows as
    // the last name on its port; the host writing that name back changes
    // nothing, picking another name does.
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);
    applyValues (*vst3, { { "mode1", 5.0f / 9.0f } });
    runOneBlock (*vst3);
    runOneBlock (*lv2);
    const auto vst3Preset = vst3->saveState();
    ASSERT_TRUE (vst3Preset.ok()) << vst3Preset.error();
    juce::MemoryBlock lv2State;
    lv2->plugin().getStateInformation (lv2State);
    const auto carried = lv2StateCarrying (lv2State, findSettingsBlock (*vst3Preset));
    lv2->plugin().setStateInformation (carried.getData(), static_cast<int> (carried.getSize()));
    runOneBlock (*lv2);

    const auto modeOf = [&] {
        juce::MemoryBlock state;
        lv2->plugin().getStateInformation (state);
        const auto settings = parseSettingsDocument (settingsBlockOfLv2State (state));
        return settings != nullptr ? settings->getStringAttribute ("mode1") : juce::String ("(none)");
    };

    EXPECT_EQ (modeOf(), "0.5556");
    applyValues (*lv2, lv2Values ({ { "mode1", 3.0f } }));
    runOneBlock (*lv2);
    EXPECT_EQ (modeOf(), "0.5556");
    applyValues (*lv2, lv2Values ({ { "mode1", 2.0f } }));
    runOneBlock (*lv2);
    EXPECT_EQ (modeOf(), "0.2222");
}

/** The settings block's "oversampling" attribute of an LV2 instance's state ("" when it has none). */
juce::String savedOversamplingOf (PluginSession& session)
{
    juce::MemoryBlock state;
    session.plugin().getStateInformation (state);
    const auto settings = parseSettingsDocument (settingsBlockOfLv2State (state));
    return settings != nullptr ? settings->getStringAttribute ("oversampling") : juce::String ("(no settings)");
}

TEST (Lv2Plugin, OversamplesFromItsPortAsTheVst3DoesFromItsState)
{
    // The port, set as a host's generic control sets it, against the VST3
    // given the factor in its state: the same latency, reported by the LV2's
    // latency port after the first block, and the same output to the bit.
    // At 96 kHz 8x runs as 4x in both.
    struct Case
    {
        double rate;
        int factor;
    };

    for (const auto& c : { Case { 44100.0, 2 }, Case { 48000.0, 8 }, Case { 96000.0, 8 } })
    {
        SCOPED_TRACE (testing::Message() << c.factor << "x at " << c.rate);
        ProcessSettings settings;
        settings.sampleRate = c.rate;
        auto vst3 = loadOrFail (builtBundle(), settings);
        auto lv2 = loadOrFail (builtLv2Bundle(), settings);
        ASSERT_TRUE (vst3 && lv2);
        const std::vector<PlainSetting> driven { { "drive4", 100.0f }, { "mode4", 1.0f }, { "freq4", 8000.0f } };
        ASSERT_TRUE (vst3->setStateAttribute ("oversampling", juce::String (c.factor))); // before the values, which it would round
        ASSERT_TRUE (lv2->setParameter (oversamplingSymbol, oversamplingValue (c.factor)));
        applyValues (*vst3, vst3Values (driven));
        applyValues (*lv2, lv2Values (driven));

        const auto input = testSignal (static_cast<int> (c.rate) / 2);
        const auto fromVst3 = vst3->render (input);
        const auto fromLv2 = lv2->render (input);
        ASSERT_TRUE (fromVst3.ok() && fromLv2.ok());

        EXPECT_GT (vst3->plugin().getLatencySamples(), 0);
        EXPECT_EQ (lv2->plugin().getLatencySamples(), vst3->plugin().getLatencySamples());
        expectSameSamples (*fromLv2, *fromVst3, input.getNumSamples());

        // The port asks, and stays as asked: the state keeps the wanted factor.
        EXPECT_EQ (savedOversamplingOf (*lv2), juce::String (c.factor));
    }
}

TEST (Lv2Plugin, ItsOversamplingPortSnapsToTheNearestFactorAndReportsTheLatency)
{
    // A host may write any value in the port's range (JUCE's hosting, an
    // automation line between two points): the nearest factor runs, and the
    // latency port follows in the block that changes it.
    auto reference = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (reference && lv2);
    std::map<int, int> latencyOf;

    for (const int factor : { 1, 2, 4, 8 })
    {
        ASSERT_TRUE (reference->setStateAttribute ("oversampling", factor == 1 ? juce::String() : juce::String (factor)));
        latencyOf[factor] = reference->plugin().getLatencySamples();
    }

    ASSERT_LT (latencyOf[1], latencyOf[2]);
    ASSERT_LT (latencyOf[2], latencyOf[4]);

    struct Case
    {
        float portValue;
        int runs;
    };

    for (const auto& c : { Case { 2.0f, 2 }, Case { 1.45f, 1 }, Case { 1.55f, 2 }, Case { 2.9f, 2 }, Case { 3.1f, 4 },
                           Case { 5.9f, 4 }, Case { 6.1f, 8 }, Case { 8.0f, 8 }, Case { 4.0f, 4 }, Case { 1.0f, 1 } })
    {
        SCOPED_TRACE (c.portValue);
        ASSERT_TRUE (lv2->setParameter (oversamplingSymbol, (c.portValue - 1.0f) / 7.0f));
        runOneBlock (*lv2);
        EXPECT_EQ (lv2->plugin().getLatencySamples(), latencyOf[c.runs]);
        EXPECT_EQ (savedOversamplingOf (*lv2), c.runs == 1 ? juce::String() : juce::String (c.runs));
    }
}

TEST (Lv2Plugin, ASessionWithoutTheOversamplingPortOpensWithItsStatesFactor)
{
    // A session saved before the port existed has no value for it: the host
    // leaves the port at its default, and the restored state's factor (none,
    // or one carried over from a VST3 state) is what runs.
    for (const auto* attribute : { "", "4" })
    {
        SCOPED_TRACE (attribute);
        auto reference = loadOrFail (builtBundle());
        auto saved = loadOrFail (builtLv2Bundle());
        ASSERT_TRUE (reference && saved);
        ASSERT_TRUE (reference->setStateAttribute ("oversampling", attribute));
        ASSERT_TRUE (saved->setStateAttribute ("oversampling", attribute));
        const std::vector<PlainSetting> boosted { { "level2", 7.0f }, { "drive2", 60.0f } };
        applyValues (*reference, vst3Values (boosted));
        applyValues (*saved, lv2Values (boosted));
        runOneBlock (*saved);
        juce::MemoryBlock state;
        saved->plugin().getStateInformation (state);

        // The session as an older build wrote it: no value for the port.
        const std::string portValue = R"(\[\s*lv2:symbol\s+"oversampling"\s*;\s*pset:value\s+[-+0-9.eE]+\s*\])";
        const std::regex oversamplingPort (portValue + R"(\s*,|,\s*)" + portValue);
        const auto current = state.toString().toStdString();
        const auto older = std::regex_replace (current, oversamplingPort, "");
        ASSERT_NE (older, current) << current;
        ASSERT_EQ (older.find ("\"oversampling\""), std::string::npos) << older;

        auto restored = lv2RestoredFrom (older);
        ASSERT_TRUE (restored);

        const auto input = testSignal (48000);
        const auto fromRestored = restored->render (input);
        const auto fromReference = reference->render (input);
        ASSERT_TRUE (fromRestored.ok() && fromReference.ok());

        EXPECT_EQ (restored->plugin().getLatencySamples(), reference->plugin().getLatencySamples());
        expectSameSamples (*fromRestored, *fromReference, input.getNumSamples());
        EXPECT_EQ (savedOversamplingOf (*restored), attribute);
    }
}

TEST (Lv2Plugin, KorvaneHostSetsThePortAndPrintsTheFactorInForce)
{
    // `process --oversampling` on the LV2 sets its port, as a DAW would; the
    // impulse lands on the latency it prints, which is the VST3's, and where
    // the rate brings the factor down the line says so.
    const ScratchFolder scratch { "korvane-lv2-cli" };
    const auto in = scratch.path ("impulse.wav"), out = scratch.path ("out.wav");
    constexpr int at = 300;

    struct Case
    {
        double rate;
        int asked, inForce;
    };

    for (const auto& c : { Case { 44100.0, 2, 2 }, Case { 48000.0, 8, 8 }, Case { 96000.0, 8, 4 }, Case { 192000.0, 8, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.asked << "x at " << c.rate);
        juce::AudioBuffer<float> impulse (2, 2000);
        impulse.clear();
        impulse.setSample (0, at, 0.5f);
        impulse.setSample (1, at, 0.5f);
        ASSERT_TRUE (writeFloatWavFile (juce::File (in), impulse, c.rate).ok());

        std::map<std::string, std::string> printed;

        for (const auto& bundle : { builtLv2Bundle().getFullPathName().toStdString(), builtBundlePath() })
        {
            const auto run = runChild (KORVANE_HOST_EXECUTABLE, { "process", bundle, "--in", in, "--out", out, "--rate",
                                                                 std::to_string (static_cast<int> (c.rate)), "--oversampling",
                                                                 std::to_string (c.asked) });
            ASSERT_EQ (run.exitCode, 0) << run.err;
            juce::String line;

            for (const auto& l : juce::StringArray::fromLines (run.out))
                if (l.startsWith ("latency "))
                    line = l;

            printed[bundle] = line.toStdString();
            EXPECT_TRUE (line.contains ("oversampling " + juce::String (c.inForce) + "x")) << line;
            EXPECT_EQ (line.contains ("(" + juce::String (c.asked) + "x asked"), c.asked != c.inForce) << line;

            const int latency = line.fromFirstOccurrenceOf ("latency ", false, false).getIntValue();
            const auto clip = readWavFile (juce::File (out));
            ASSERT_TRUE (clip.ok()) << clip.error();
            const auto* left = clip->samples.getReadPointer (0);
            const auto* peak = std::max_element (left, left + clip->samples.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_GT (latency, 0) << line;
            EXPECT_EQ (peak - left, at + latency) << line;
        }

        EXPECT_EQ (printed[builtBundlePath()], printed[builtLv2Bundle().getFullPathName().toStdString()]);
    }
}

TEST (Lv2Plugin, RefusesABundleWithoutAPlugin)
{
    const ScratchFolder scratch { "korvane-empty" };
    const auto folder = scratch.file ("Empty.lv2");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n");

    const auto session = PluginSession::load (folder, {});

    ASSERT_FALSE (session.ok());
    EXPECT_NE (session.error().find ("declares no lv2:Plugin"), std::string::npos) << session.error();
}

} // namespace korvane::host::test
