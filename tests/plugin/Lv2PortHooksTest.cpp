// The control ports that the LV2 build's client asks for (Lv2PortHooks.h),
// against the processor's own parameters: the ports' order and symbols are
// what hosts save in their sessions, and the defaults, ranges and mode names
// are what they show.

#include "Lv2PortHooks.h"
#include "AudioParameterFloatKorvane.h"
#include "PluginProcessor.h"
#include "SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>

namespace korvane::lv2
{
namespace
{
bool isSettingPort (const ControlPort& port)
{
    return port.parameterID == nullptr;
}
} // namespace

TEST (Lv2PortHooks, GiveEveryParameterAPortInHostOrderAndSettingsAfterThem)
{
    OrisantoEqAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_GE (numControlPorts(), static_cast<size_t> (parameters.size()));

    for (size_t i = 0; i < numControlPorts(); ++i)
    {
        const auto& port = controlPort (i);

        if (i < static_cast<size_t> (parameters.size()))
        {
            const auto* parameter = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameters[static_cast<int> (i)]);
            ASSERT_NE (parameter, nullptr);
            ASSERT_NE (port.parameterID, nullptr) << i;
            EXPECT_EQ (parameter->getParameterID(), juce::String (port.parameterID)) << i;
            EXPECT_EQ (parameter->getName (1024), juce::String::fromUTF8 (port.name)) << i;
            EXPECT_EQ (port.readSetting, nullptr) << port.symbol;
            EXPECT_EQ (port.writeSetting, nullptr) << port.symbol;
        }
        else
        {
            // A port that is no parameter reads and writes its setting.
            EXPECT_TRUE (isSettingPort (port)) << port.symbol;
            EXPECT_NE (port.readSetting, nullptr) << port.symbol;
            EXPECT_NE (port.writeSetting, nullptr) << port.symbol;
        }
    }
}

TEST (Lv2PortHooks, NameEachPortByAUniqueLv2Symbol)
{
    // An LV2 symbol is a C identifier; the parameter IDs keep their letters
    // and digits.
    const std::regex lv2Symbol ("[A-Za-z_][A-Za-z0-9_]*");
    std::set<std::string> seen;

    for (size_t i = 0; i < numControlPorts(); ++i)
    {
        const std::string symbol = controlPort (i).symbol;
        EXPECT_TRUE (std::regex_match (symbol, lv2Symbol)) << symbol;
        EXPECT_TRUE (seen.insert (symbol).second) << symbol << " twice";
    }

    struct Case
    {
        size_t port;
        const char* symbol;
    };

    for (const auto& c : { Case { 0, "enable" }, Case { 3, "int_gain" }, Case { 8, "mode1" }, Case { 27, "solo4" } })
        EXPECT_STREQ (controlPort (c.port).symbol, c.symbol);
}

TEST (Lv2PortHooks, StartEachParameterPortAtTheParametersDefault)
{
    OrisantoEqAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto port = static_cast<size_t> (i);
        const auto& description = controlPort (port);
        EXPECT_LE (description.minimum, description.defaultValue) << description.symbol;
        EXPECT_LE (description.defaultValue, description.maximum) << description.symbol;
        EXPECT_FLOAT_EQ (toNormalised (port, description.defaultValue), parameters[i]->getDefaultValue()) << description.symbol;
    }
}

TEST (Lv2PortHooks, ListTheNamedModesOfEachSelectorAndNothingPastThem)
{
    OrisantoEqAudioProcessor processor;
    int selectors = 0;

    for (auto* parameter : processor.getParameters())
    {
        const auto* korvaneParameter = dynamic_cast<const juce::AudioParameterFloatKorvane*> (parameter);

        if (korvaneParameter == nullptr || korvaneParameter->translation != juce::AudioParameterFloatKorvane::Modes)
            continue;

        ++selectors;
        const auto& port = controlPort (static_cast<size_t> (parameter->getParameterIndex()));
        const auto names = korvaneParameter->GetModeNames();
        EXPECT_EQ (port.style, PortStyle::enumeration) << port.symbol;
        ASSERT_EQ (port.numScalePoints, names.size()) << port.symbol;
        EXPECT_EQ (port.minimum, 0.0f) << port.symbol;
        EXPECT_EQ (port.maximum, static_cast<float> (names.size() - 1)) << port.symbol;

        for (size_t k = 0; k < names.size(); ++k)
        {
            EXPECT_EQ (port.scalePoints[k].label, names[k]) << port.symbol;
            EXPECT_EQ (port.scalePoints[k].value, static_cast<float> (k)) << port.symbol;
        }
    }

    EXPECT_EQ (selectors, 4);
}

/** The one port that is a setting, by its symbol. */
const ControlPort* oversamplingPort()
{
    for (size_t i = 0; i < numControlPorts(); ++i)
        if (std::string (controlPort (i).symbol) == "oversampling")
            return &controlPort (i);

    return nullptr;
}

std::string savedStateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state.toString().toStdString();
}

TEST (Lv2PortHooks, TheOversamplingPortRunsFromTheNextBlockAndIsSavedWithTheState)
{
    // The port is written on the audio thread, at a block's start: the block
    // runs at the new factor, the latency port reports its latency after it
    // (the latency the message thread's setOversampling gives), and the next
    // save carries the factor, as setOversampling writes it.
    const auto* port = oversamplingPort();
    ASSERT_NE (port, nullptr);
    EXPECT_TRUE (isSettingPort (*port));
    EXPECT_EQ (port->style, PortStyle::enumeration);

    struct Case
    {
        double rate;
        float portValue;
        int wanted, inForce;
    };

    for (const auto& c : { Case { 48000.0, 4.0f, 4, 4 }, Case { 44100.0, 2.2f, 2, 2 }, Case { 96000.0, 8.0f, 8, 4 },
                           Case { 192000.0, 7.0f, 8, 2 }, Case { 48000.0, 1.0f, 1, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.portValue << " at " << c.rate);
        korvane::test::ProcessorHarness reference (c.rate);
        reference.processor.setOversampling (c.wanted);

        korvane::test::ProcessorHarness harness (c.rate);
        auto& processor = harness.processor;
        port->writeSetting (processor, c.portValue);
        EXPECT_EQ (port->readSetting (processor), static_cast<float> (c.wanted)); // as asked, not as in force
        EXPECT_EQ (latencyInForce (processor), 0);                                 // nothing has run at it yet

        std::vector<float> left (100, 0.25f), right = left;
        harness.process (left, right);
        EXPECT_EQ (processor.getOversamplingInForce(), c.inForce);
        EXPECT_EQ (latencyInForce (processor), reference.processor.getLatencySamples());
        EXPECT_LE (latencyInForce (processor), maximumLatency());
        EXPECT_EQ (savedStateOf (processor), savedStateOf (reference.processor));
    }
}

} // namespace korvane::lv2
