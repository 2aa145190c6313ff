// The LV2 bundle the build made, as an LV2 host sees it: loaded through JUCE's
// LV2 hosting (lilv) and compared with the VST3 bundle of the same build:
// the same parameters, the same sound, the same saved settings.

#include "FormatTestSupport.h"
#include "HostTestSupport.h"
#include "PluginLoading.h"

#include "korvane/host/session/Lv2Bundle.h"
#include "korvane/host/session/PluginSession.h"

#include <gtest/gtest.h>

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

struct Setting
{
    const char* id;
    float value;
};

void apply (PluginSession& session, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        ASSERT_TRUE (session.setParameter (s.id, s.value)) << s.id;
}

/** One block of silence: an LV2 host hands parameter changes and the
    plug-in reports its own only inside a process call, as a running DAW does. */
void runOneBlock (PluginSession& session)
{
    juce::AudioBuffer<float> block (session.settings().channels, session.settings().blockSize);
    block.clear();
    ASSERT_TRUE (session.processBlock (block));
}

} // namespace

TEST (Lv2Plugin, PublishesTheVst3sParametersUnderTheirIds)
{
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);

    const auto lv2Parameters = lv2ParametersByName (*lv2);
    EXPECT_EQ (lv2Parameters.size(), pluginParameterIds().size());

    for (const auto& id : pluginParameterIds())
    {
        SCOPED_TRACE (id);
        const auto it = lv2Parameters.find (lv2NameForParameterId (id));
        ASSERT_NE (it, lv2Parameters.end());

        auto* vst3Parameter = vst3->findParameter (id);
        ASSERT_NE (vst3Parameter, nullptr);
        EXPECT_EQ (it->second->getName (128), vst3Parameter->getName (128));
        EXPECT_NEAR (it->second->getDefaultValue(), vst3Parameter->getDefaultValue(), 1.0e-6f);
        EXPECT_NEAR (it->second->getValue(), vst3Parameter->getValue(), 1.0e-6f);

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

    EXPECT_EQ (listed, expected);
}

struct SoundCase
{
    const char* name;
    std::vector<Setting> settings;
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
    // Both formats wrap the same processor, get the same normalised values
    // (the LV2 parameters span 0..1) before the first block and run it in the
    // same blocks, so nothing may differ by a single bit. (The LV2 has fixed
    // stereo ports, so stereo is what both run.)
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);
    apply (*vst3, GetParam().settings);
    apply (*lv2, GetParam().settings);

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
                     SoundCase { "HighMidPlus12", { { "level3", 1.0f } } },
                     SoundCase { "WarmLowsCutMidsBrightTop", { { "level1", 0.75f }, { "drive1", 0.4f }, { "level2", 0.3f },
                                                               { "level4", 0.7f }, { "freq4", 0.6f } } },
                     SoundCase { "EveryModelDriven", { { "drive2", 0.8f }, { "mode2", 0.2222f }, { "drive3", 0.7f }, { "mode3", 0.3333f },
                                                       { "drive4", 1.0f }, { "mode4", 0.0f }, { "int.gain", 0.9f } } },
                     SoundCase { "SoloAndCuts", { { "solo2", 1.0f }, { "lowcut", 0.4f }, { "highcut", 0.3f } } },
                     SoundCase { "SwitchedOff", { { "enable", 0.0f }, { "level1", 1.0f } } }),
    [] (const testing::TestParamInfo<SoundCase>& testInfo) { return std::string (testInfo.param.name); });

TEST (Lv2Plugin, SavesTheSameSettingsAsTheVst3AndLoadsTheVst3s)
{
    const std::vector<Setting> settings { { "level1", 0.75f }, { "drive1", 0.4f }, { "mode2", 0.3333f },
                                          { "solo3", 1.0f }, { "int.gain", 0.25f }, { "highcut", 0.8f } };
    auto vst3 = loadOrFail (builtBundle());
    auto lv2 = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (vst3 && lv2);
    apply (*vst3, settings);
    apply (*lv2, settings);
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

    for (const auto& id : pluginParameterIds())
        EXPECT_EQ (lv2Settings->getStringAttribute (id), vst3Settings->getStringAttribute (id)) << id;

    // The VST3's settings, handed to a fresh LV2 instance in an LV2 state: it
    // saves them back unchanged, and sounds as a fresh VST3 with them does.
    auto restored = loadOrFail (builtLv2Bundle());
    auto reference = loadOrFail (builtBundle());
    ASSERT_TRUE (restored && reference);
    const auto carried = lv2StateCarrying (lv2State, findSettingsBlock (*vst3Preset));
    ASSERT_FALSE (carried.isEmpty());
    restored->plugin().setStateInformation (carried.getData(), static_cast<int> (carried.getSize()));
    apply (*reference, settings);

    juce::MemoryBlock resaved;
    restored->plugin().getStateInformation (resaved);
    const auto resavedSettings = parseSettingsDocument (settingsBlockOfLv2State (resaved));
    ASSERT_NE (resavedSettings, nullptr);

    for (const auto& id : pluginParameterIds())
        EXPECT_EQ (resavedSettings->getStringAttribute (id), vst3Settings->getStringAttribute (id)) << id;

    const auto input = testSignal (48000);
    const auto fromRestored = restored->render (input);
    const auto fromReference = reference->render (input);
    ASSERT_TRUE (fromRestored.ok() && fromReference.ok());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (fromRestored->getSample (c, i), fromReference->getSample (c, i)) << "channel " << c << ", frame " << i;
}

TEST (Lv2Plugin, KeepsARestoredStateUntilTheHostMovesAPort)
{
    // The parameters are control ports, whose values the host owns. A host
    // that restores the plug-in's state without port values (an older
    // session, a state-only preset) must still hear the restored settings:
    // only a port the host moves afterwards changes a value.
    const std::vector<Setting> settings { { "level1", 0.75f }, { "mode2", 0.3333f }, { "solo3", 1.0f } };
    auto saved = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (saved);
    apply (*saved, settings);
    runOneBlock (*saved);
    juce::MemoryBlock state;
    saved->plugin().getStateInformation (state);

    // The same state without its port values.
    static const std::regex ports (R"(lv2:port\s+\[[^\]]*\](\s*,\s*\[[^\]]*\])*\s*;)");
    const auto withPorts = state.toString().toStdString();
    const auto withoutPorts = std::regex_replace (withPorts, ports, "");
    ASSERT_NE (withoutPorts, withPorts) << withPorts;
    ASSERT_EQ (withoutPorts.find ("pset:value"), std::string::npos) << withoutPorts;

    auto restored = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (restored);
    restored->plugin().setStateInformation (withoutPorts.data(), static_cast<int> (withoutPorts.size()));
    runOneBlock (*restored);
    runOneBlock (*restored);

    juce::MemoryBlock resaved;
    restored->plugin().getStateInformation (resaved);
    const auto expected = parseSettingsDocument (settingsBlockOfLv2State (state));
    const auto actual = parseSettingsDocument (settingsBlockOfLv2State (resaved));
    ASSERT_NE (expected, nullptr);
    ASSERT_NE (actual, nullptr);

    for (const auto& id : pluginParameterIds())
        EXPECT_EQ (actual->getStringAttribute (id), expected->getStringAttribute (id)) << id;

    // A port the host moves afterwards is heard.
    apply (*restored, { { "level4", 0.25f } });
    runOneBlock (*restored);
    juce::MemoryBlock moved;
    restored->plugin().getStateInformation (moved);
    const auto afterMove = parseSettingsDocument (settingsBlockOfLv2State (moved));
    ASSERT_NE (afterMove, nullptr);
    EXPECT_EQ (afterMove->getStringAttribute ("level4"), "0.2500");
    EXPECT_EQ (afterMove->getStringAttribute ("level1"), "0.7500");
}

TEST (Lv2Plugin, RefusesABundleWithoutAPlugin)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("korvane-empty", ".lv2");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n");

    const auto session = PluginSession::load (folder, {});
    folder.deleteRecursively();

    ASSERT_FALSE (session.ok());
    EXPECT_NE (session.error().find ("declares no lv2:Plugin"), std::string::npos) << session.error();
}

} // namespace korvane::host::test
