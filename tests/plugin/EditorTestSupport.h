#pragma once

// An open editor on its own processor, the decoded filmstrip, and the editor's
// controls looked up by their row of the layout table.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/EditorLayout.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace juce
{
// Readable rectangles in the tests' failure messages.
inline void PrintTo (const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace korvane::test
{
namespace layout = korvane::layout;

// Parameters' value accessors are public on the base class only.
inline float valueOf (const juce::AudioProcessorParameter* p) { return p->getValue(); }
inline void setFromHost (juce::AudioProcessorParameter* p, float value) { p->setValue (value); }

/** Counts what reaches a parameter's listeners (the host among them). */
struct ParameterTrace : juce::AudioProcessorParameter::Listener
{
    explicit ParameterTrace (std::vector<juce::AudioProcessorParameter*> watched) : parameters (std::move (watched))
    {
        for (auto* p : parameters)
            p->addListener (this);
    }

    ~ParameterTrace() override
    {
        for (auto* p : parameters)
            p->removeListener (this);
    }

    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    std::vector<juce::AudioProcessorParameter*> parameters;
    std::vector<float> values;
    int gestures = 0;
};

/** A press and release over the control's centre, as the toolkit delivers them. */
inline void click (juce::Component& target, juce::ModifierKeys mods = {})
{
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    const auto withButton = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event { juce::Desktop::getInstance().getMainMouseSource(), centre, withButton, 1.0f, 0.0f,
                                   0.0f, 0.0f, 0.0f, &target, &target, now, centre, now, 1, false };
    target.mouseDown (event);
    target.mouseUp (event);
}

inline juce::Image snapshot (juce::Component& c, juce::Rectangle<int> area)
{
    return c.createComponentSnapshot (area, false, 1.0f);
}

/** Pixels of `drawn` that differ from the area of filmstrip frame `frame` that lies under `positionInFrame`. */
inline int differingPixels (const juce::Image& drawn, const juce::Image& filmstrip, juce::Point<int> positionInFrame,
                            int frame)
{
    int differing = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const auto expected = filmstrip.getPixelAt (positionInFrame.x + x,
                                                        positionInFrame.y + layout::editorHeight * frame + y);
            differing += drawn.getPixelAt (x, y).getARGB() != expected.getARGB() ? 1 : 0;
        }
    return differing;
}

inline bool anyPixelDrawn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

/** Records every area invalidated in a component or its children while it
    lives, through the component's cached-image hook, which the toolkit calls
    before it passes a repaint on to the window. */
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new Hook (areas));  // the component owns it
        areas.clear();  // installing the hook repaints everything once
    }

    ~RepaintRecorder() { component.setCachedComponentImage (nullptr); }

    juce::RectangleList<int> areas;

private:
    struct Hook : juce::CachedComponentImage
    {
        explicit Hook (juce::RectangleList<int>& a) : recorded (a) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate (juce::Rectangle<int> (1 << 20, 1 << 20)); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            recorded.add (area);
            return true;
        }
        void releaseResources() override {}
        juce::RectangleList<int>& recorded;
    };

    juce::Component& component;
};

/** The editor's component for one row of the layout table. */
inline juce::Component& componentFor (OrisantoEqAudioProcessorEditor& e, const layout::Control& control)
{
    const auto b = (size_t) control.band;
    switch (control.kind)
    {
        case layout::ControlKind::versionLabel:     return e.versionLabel;
        case layout::ControlKind::enableSwitch:     return e.enableButton;
        case layout::ControlKind::lowCutKnob:       return e.lowCutSlider;
        case layout::ControlKind::highCutKnob:      return e.highCutSlider;
        case layout::ControlKind::internalGainKnob: return e.internalGainSlider;
        case layout::ControlKind::levelKnob:        return e.levelSliders[b];
        case layout::ControlKind::driveMeter:       return e.meterSliders[b];
        case layout::ControlKind::driveKnob:        return e.driveSliders[b];
        case layout::ControlKind::frequencyKnob:    return e.frequencySliders[b];
        case layout::ControlKind::bandwidthKnob:    return e.bandwidthSliders[b];
        case layout::ControlKind::modeSelector:     return e.modeSliders[b];
        case layout::ControlKind::soloSwitch:       return e.soloButtons[b];
    }
    throw std::logic_error ("a control kind without a component");
}

/** The parameter one row of the layout table is bound to; null for the version label and the meters. */
inline juce::AudioProcessorParameter* parameterFor (OrisantoEqAudioProcessor& p, const layout::Control& control)
{
    const auto b = (size_t) control.band;
    switch (control.kind)
    {
        case layout::ControlKind::versionLabel:
        case layout::ControlKind::driveMeter:       return nullptr;
        case layout::ControlKind::enableSwitch:     return p.enableParam;
        case layout::ControlKind::lowCutKnob:       return p.lowCutParam;
        case layout::ControlKind::highCutKnob:      return p.highCutParam;
        case layout::ControlKind::internalGainKnob: return p.internalGainParam;
        case layout::ControlKind::levelKnob:        return p.levelParams[b];
        case layout::ControlKind::driveKnob:        return p.driveParams[b];
        case layout::ControlKind::frequencyKnob:    return p.frequencyParams[b];
        case layout::ControlKind::bandwidthKnob:    return p.bandwidthParams[b];
        case layout::ControlKind::modeSelector:     return p.modeParams[b];
        case layout::ControlKind::soloSwitch:       return p.soloParams[b];
    }
    return nullptr;
}

/** An editor open on its own processor, with the picture decoded once per suite. */
class EditorFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        filmstrip = new juce::Image (juce::ImageFileFormat::loadFrom (BinaryData::Orisanto_EQ_UI_jpg,
                                                                       (size_t) BinaryData::Orisanto_EQ_UI_jpgSize));
    }

    static void TearDownTestSuite()
    {
        delete filmstrip;
        filmstrip = nullptr;
    }

    void tick() { editor->timerCallback(); }

    OrisantoEqAudioProcessor processor;
    std::unique_ptr<OrisantoEqAudioProcessorEditor> editor = std::make_unique<OrisantoEqAudioProcessorEditor> (processor);

    static inline juce::Image* filmstrip = nullptr;
};
} // namespace korvane::test
