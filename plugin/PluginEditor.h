#pragma once

#include "AudioParameterFloatKorvane.h"
#include "PluginProcessor.h"
#include "gui/EditorLayout.h"
#include "gui/FilmstripPieces.h"
#include "gui/PanelMenu.h"
#include "gui/ScaledPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <optional>

//==============================================================================
/** Draws every knob, selector, meter and switch by copying its rectangle out of
    one frame of the editor's filmstrip: 101 renderings of the whole window,
    stacked vertically, frame k showing every control at k/100 of its travel. */
class KorvaneLookAndFeelBitmap : public juce::LookAndFeel_V4
{
public:
    /** Also makes "Liberation Sans" the default sans-serif face of the process. */
    KorvaneLookAndFeelBitmap();
    ~KorvaneLookAndFeelBitmap() override;

    /** Decodes what is drawn of the filmstrip (frame 0 and every control's
        rectangle in each frame) unless a picture is loaded already. Editors
        open at the same time share one decoded copy. */
    void LoadImage (const void* data, int size, int frameCount);

    /** What LoadImage keeps: each control's rectangle in the frames it can show. */
    static std::vector<korvane::gui::FilmstripPieces::Wanted> framesDrawn (int frameCount);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** Frame 0 over the whole window: the picture's pixels at its own
        density, the panel painted anew at any other. */
    void drawBackground (juce::Graphics& g, juce::Rectangle<int> area);

    /** The frame that shows the slider at this value: ceil (100 x travel). */
    int frameFor (const juce::Slider& slider, double value) const;

    int32_t numFrames = 0;
    juce::Image image;  // frame 0, the background

private:
    void drawFrameRegion (juce::Graphics& g, juce::Rectangle<int> destination,
                          juce::Point<int> positionInFrame, int frame);
    bool drawsScaled (const juce::Graphics& g);

    korvane::gui::ScaledPanel scaledPanel;
    std::shared_ptr<const korvane::gui::FilmstripPieces> pieces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneLookAndFeelBitmap)
};

//==============================================================================
/** A rotary slider working on one parameter's normalised value. The editor
    forwards its changes to the parameter and refreshes it on a timer. */
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider();
    ~ParameterSlider() override;

    /** Binds the slider: range, value text, default and drag behaviour follow the parameter. */
    void Assign (juce::AudioParameterFloatKorvane* p, juce::Slider::SliderStyle style);

    juce::AudioParameterFloatKorvane* parameter = nullptr;

private:
    void setRangeFor (const juce::AudioParameterFloatKorvane& p);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

//==============================================================================
/** The plug-in's fixed 1280 x 520 window. It keeps no copy of any setting:
    user edits go straight to the parameters, and a 60 Hz timer copies every
    parameter back into its control. The controls are public so that tests and
    the test host can reach them. */
class OrisantoEqAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Slider::Listener,
                                       public juce::Button::Listener,
                                       public juce::Timer
{
public:
    static constexpr int numBands = OrisantoEqAudioProcessor::numBands;

    explicit OrisantoEqAudioProcessorEditor (OrisantoEqAudioProcessor& owner);
    ~OrisantoEqAudioProcessorEditor() override;

    /** Copies every parameter's value into its control without notifying anyone. */
    void updateAllParameters();

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The host's scale for the window; it wins over the one chosen in the
        panel's menu. The wrappers pass 1 when the host sends none. */
    void setScaleFactor (float newScale) override;

    /** The scale chosen in the panel's menu (saved as "uiscale"), in percent. */
    int getWindowScalePercent() const { return windowScalePercent; }
    void setWindowScalePercent (int percent);

    /** What a right-click on the panel offers. */
    korvane::gui::PanelMenu buildPanelMenu();
    void mouseDown (const juce::MouseEvent& event) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    juce::ToggleButton enableButton;
    ParameterSlider lowCutSlider, highCutSlider, internalGainSlider;
    juce::Label versionLabel;
    std::array<ParameterSlider, numBands> levelSliders;
    std::array<ParameterSlider, numBands> driveSliders;
    std::array<ParameterSlider, numBands> frequencySliders;
    std::array<ParameterSlider, numBands> bandwidthSliders;
    std::array<ParameterSlider, numBands> modeSliders;
    std::array<juce::ToggleButton, numBands> soloButtons;
    std::array<ParameterSlider, numBands> meterSliders;

    OrisantoEqAudioProcessor& eqProcessor;
    KorvaneLookAndFeelBitmap lookAndFeel;

private:
    void setUpVersionLabel();
    void setUpKnob (ParameterSlider& slider, const korvane::layout::Control& control, juce::AudioParameterFloatKorvane* p);
    void setUpMeter (ParameterSlider& meter, const korvane::layout::Control& control);
    void setUpBand (int band);
    void setUpSwitch (juce::ToggleButton& button, const korvane::layout::Control& control);
    void readMeters();
    void applyScale();
    void followLoadedScale();

    std::optional<float> hostScale;
    int windowScalePercent = 100;
    uint32_t statesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrisantoEqAudioProcessorEditor)
};
