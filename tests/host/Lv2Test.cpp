// The LV2 bundle the build made, as an LV2 host sees it: loaded through JUCE's
// LV2 hosting (lilv) and compared with the VST3 bundle of the same build:
// the same parameters, the same sound, the same saved settings.

#include "FormatTestSupport.h"
#include "HostTestSupport.h"
#include "PluginLoading.h"

#include "korvane/host/session/Lv2Bundle.h"
#include "korvane/host/session/PluginSession.h"

#include "ParameterTable.h"
#include "PortScale.h"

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

    auto restored = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (restored);
    restored->plugin().setStateInformation (withoutPorts.data(), static_cast<int> (withoutPorts.size()));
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

    auto restored = loadOrFail (builtLv2Bundle());
    ASSERT_TRUE (restored);
    restored->plugin().setStateInformation (older.data(), static_cast<int> (older.size()));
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
