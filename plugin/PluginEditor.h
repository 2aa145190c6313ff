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
#include <functional>
#include <memory>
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
/** A control whose menu button opens its menu and does nothing else: the
    toolkit's slider would start a drag on that button, its toggle button
    would toggle. An empty menu is not shown. */
template <typename Control>
class WithContextMenu : public Control
{
public:
    virtual juce::PopupMenu createContextMenu() = 0;

    void mouseDown (const juce::MouseEvent& e) override
    {
        menuButtonPressed = e.mods.isPopupMenu();

        if (! menuButtonPressed)
            Control::mouseDown (e);
        else if (auto menu = createContextMenu(); menu.getNumItems() > 0 && this->isEnabled())
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! menuButtonPressed)
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! menuButtonPressed)
            Control::mouseUp (e);
    }

private:
    bool menuButtonPressed = false;
};

//==============================================================================
/** A rotary slider working on one parameter's normalised value. The editor
    forwards its changes to the parameter and refreshes it on a timer. */
class ParameterSlider : public WithContextMenu<juce::Slider>
{
public:
    ParameterSlider();
    ~ParameterSlider() override;

    /** Binds the slider: range, value text, default and drag behaviour follow the parameter. */
    void Assign (juce::AudioParameterFloatKorvane* p, juce::Slider::SliderStyle style);

    /** Sets the value as the user's edit: the listeners hear it inside one
        drag notification, which the editor turns into the host's gesture. */
    void SetValueAsUserEdit (double value);

    /** "Reset to default" of the slider's menu. */
    void ResetToDefault();

    /** Reads a typed text with the parameter's text-to-value and sets it as the
        user's edit. Returns false, changing nothing, when the text cannot be
        read or the slider is unbound. */
    bool EnterValueText (const juce::String& text);

    /** The field "Enter value..." opens, over the read-out (or the whole
        selector), holding the current text; Return enters it, Escape or a click
        elsewhere closes it. Null until it is first opened. */
    juce::TextEditor* getValueEntry() const noexcept { return valueEntry.get(); }
    void showValueEntry();

    /** The menu a right-click opens on a bound slider: "Reset to default",
        "Enter value..." and, where the host offers them, the host's own items
        for the parameter. Empty for an unbound slider. */
    juce::PopupMenu createContextMenu() override;

    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** Where a click selects a value of its own (a mode's lamp or name), so a
        double-click there does not return to the default; none when empty. */
    std::function<bool (juce::Point<int>)> isSelectingSpot;

    juce::AudioParameterFloatKorvane* parameter = nullptr;

private:
    void setRangeFor (const juce::AudioParameterFloatKorvane& p);
    void closeValueEntry (bool enter);

    std::unique_ptr<juce::TextEditor> valueEntry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

//==============================================================================
/** An on/off switch bound to a parameter. The editor forwards its clicks to
    the parameter; the menu button opens the switch's menu instead of
    toggling it. */
class ParameterSwitch : public WithContextMenu<juce::ToggleButton>
{
public:
    /** "Reset to default" of the switch's menu: a click when the switch is not at its default. */
    void ResetToDefault();

    /** "Reset to default" and, where the host offers them, the host's own
        items. Empty for an unbound switch. */
    juce::PopupMenu createContextMenu() override;

    juce::AudioProcessorParameter* parameter = nullptr;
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
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    ParameterSwitch enableButton;
    ParameterSlider lowCutSlider, highCutSlider, internalGainSlider;
    juce::Label versionLabel;
    std::array<ParameterSlider, numBands> levelSliders;
    std::array<ParameterSlider, numBands> driveSliders;
    std::array<ParameterSlider, numBands> frequencySliders;
    std::array<ParameterSlider, numBands> bandwidthSliders;
    std::array<ParameterSlider, numBands> modeSliders;
    std::array<ParameterSwitch, numBands> soloButtons;
    std::array<ParameterSlider, numBands> meterSliders;

    OrisantoEqAudioProcessor& eqProcessor;
    KorvaneLookAndFeelBitmap lookAndFeel;

private:
    /** Selects a drive mode when its lamp or name is clicked: hears the mode
        selectors and, for the names that lie beside them, the panel. */
    struct ModeClicks : juce::MouseListener
    {
        explicit ModeClicks (OrisantoEqAudioProcessorEditor& e) : editor (e) {}
        void mouseUp (const juce::MouseEvent& e) override;
        OrisantoEqAudioProcessorEditor& editor;
    };

    ModeClicks modeClicks { *this };

    void setUpVersionLabel();
    void addOversamplingSection (korvane::gui::PanelMenu& menu);
    void setUpKnob (ParameterSlider& slider, const korvane::layout::Control& control, juce::AudioParameterFloatKorvane* p);
    void setUpMeter (ParameterSlider& meter, const korvane::layout::Control& control);
    void setUpBand (int band);
    void setUpSwitch (ParameterSwitch& button, const korvane::layout::Control& control, juce::AudioProcessorParameter* p);
    void readMeters();
    void applyScale();
    void followLoadedScale();

    std::optional<float> hostScale;
    int windowScalePercent = 100;
    uint32_t statesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrisantoEqAudioProcessorEditor)
};
