#pragma once

// A processor of the maker's framework with nothing of its own: every hook
// that AudioProcessorKorvane leaves open answered with the plainest value,
// for tests that need the frame or the state without the equaliser.

#include "AudioProcessorKorvane.h"

namespace korvane::test
{

class BareKorvaneProcessor : public juce::AudioProcessorKorvane
{
public:
    using AudioProcessorKorvane::AudioProcessorKorvane;

    void PreCalculate() override {}
    StereoSample ProcessPerSample (StereoSample input) override { return input; }

    const juce::String getName() const override { return "Bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
};

} // namespace korvane::test
