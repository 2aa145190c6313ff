#include "PluginEditor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
constexpr int filmstripFrames = 101;

constexpr int editorWidth = 1280;
constexpr int editorHeight = 520;
constexpr int timerHz = 60;

// The version shown in the window; the build number is the one the saved
// state records as "pluginversion".
constexpr int versionMajor = 12;
constexpr int versionBuild = 291;

const juce::Colour versionColour { 0xff207878 };
const juce::Colour headerTextColour { 0xffb03010 };
const juce::Colour bandTextColour { 0xffff4018 };

// Label heights are scaled by this factor (a float, not 4/3) when drawn.
constexpr float labelFontScale = 1.33333f;

// Drag distances, in pixels for the whole range.
constexpr int dragSensitivity = 250;
constexpr int fineDragSensitivity = 2500;

// A meter's reading: 30 x RMS drive deviation, full from 1/3 upwards.
constexpr float meterScale = 30.0f;

// Band b's level, frequency and mode controls sit at x = 46 + 317 b; its
// drive, bandwidth, meter and solo controls 137 pixels further right.
constexpr int bandX (int band) { return 46 + 317 * band; }
constexpr int driveColumnOffset = 137;

// The normalised value, through the interface that makes it public.
float normalisedValue (const juce::AudioProcessorParameter* p) { return p->getValue(); }
} // namespace

//==============================================================================
KorvaneLookAndFeelBitmap::KorvaneLookAndFeelBitmap()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ("Liberation Sans");
}

KorvaneLookAndFeelBitmap::~KorvaneLookAndFeelBitmap() = default;

void KorvaneLookAndFeelBitmap::LoadImage (const void* data, int size, int frameCount)
{
    if (image.isValid())
        return;

    numFrames = frameCount;
    // The cache keys the decoded picture by the data's address: an editor
    // opened again while the cache holds it does not decode it again.
    image = juce::ImageCache::getFromMemory (data, size);
}

void KorvaneLookAndFeelBitmap::drawFrameRegion (juce::Graphics& g, juce::Rectangle<int> destination,
                                                juce::Point<int> positionInFrame, int frame) const
{
    const int frameHeight = image.getHeight() / numFrames;
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 positionInFrame.x, positionInFrame.y + frameHeight * frame,
                 destination.getWidth(), destination.getHeight(), false);
}

void KorvaneLookAndFeelBitmap::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                                 float, float, juce::Slider& slider)
{
    if (! image.isValid())
        return;

    const double travel = (slider.getValue() - slider.getMinimum()) / (slider.getMaximum() - slider.getMinimum());
    // Rounding up: only the minimum shows frame 0, and a mode selector's
    // second position (1/3 of its travel) shows frame 34.
    const int frame = (int) std::ceil ((double) (numFrames - 1) * travel);
    drawFrameRegion (g, { x, y, width, height }, slider.getPosition(), frame);
}

void KorvaneLookAndFeelBitmap::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    if (! image.isValid())
        return;

    const bool on = (bool) button.getToggleStateValue().getValue();
    const int frame = (int) ((numFrames - 1) * (on ? 1 : 0));
    drawFrameRegion (g, button.getLocalBounds(), button.getPosition(), frame);
}

juce::Font KorvaneLookAndFeelBitmap::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    return font.withHeight (font.getHeight() * labelFontScale);
}

//==============================================================================
ParameterSlider::ParameterSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

ParameterSlider::~ParameterSlider() = default;

void ParameterSlider::Assign (juce::AudioParameterFloatKorvane* p, juce::Slider::SliderStyle style)
{
    parameter = p;
    setSliderStyle (style);

    textFromValueFunction = [this] (double value)
    {
        return juce::String::fromUTF8 (parameter->GetValueAsText ((float) value).c_str());
    };

    setRangeFor (*p);

    setTextBoxIsEditable (false);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    // Always absolute dragging: no modifier key switches to velocity mode.
    setVelocityBasedMode (false);
    setVelocityModeParameters (1.0, 1, 0.0, false);

    onDragStart = [this]
    {
        const bool fine = juce::ModifierKeys::currentModifiers.isAltDown();
        setMouseDragSensitivity (fine ? fineDragSensitivity : dragSensitivity);
    };

    setDoubleClickReturnValue (true, (double) p->GetDefaultVal(), juce::ModifierKeys::ctrlModifier);
}

void ParameterSlider::setRangeFor (const juce::AudioParameterFloatKorvane& p)
{
    const int steps = p.GetNumberOfModeStepsAllocated();
    const int lastNamedMode = (int) p.GetModeNames().size() - 1;

    // A selector covers its named modes only, on the parameter's step grid.
    // A selector with fewer than two names or steps has no such grid and
    // falls back to the continuous range.
    if (p.translation == juce::AudioParameterFloatKorvane::Modes && steps >= 2 && lastNamedMode >= 1)
    {
        const double maximum = (double) lastNamedMode / (double) (steps - 1);
        setRange (0.0, maximum, maximum / (double) lastNamedMode);
    }
    else
    {
        setRange (0.0, 1.0, 0.0);
    }
}

//==============================================================================
OrisantoEqAudioProcessorEditor::OrisantoEqAudioProcessorEditor (OrisantoEqAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), eqProcessor (owner)
{
    lookAndFeel.LoadImage (BinaryData::Orisanto_EQ_UI_jpg, BinaryData::Orisanto_EQ_UI_jpgSize, filmstripFrames);

    setUpVersionLabel();
    setUpSwitch (enableButton, { 1198, 43, 35, 35 });
    setUpHeaderKnob (lowCutSlider, { 568, 37, 130, 46 }, eqProcessor.lowCutParam);
    setUpHeaderKnob (highCutSlider, { 800, 37, 130, 46 }, eqProcessor.highCutParam);
    setUpHeaderKnob (internalGainSlider, { 1034, 37, 130, 46 }, eqProcessor.internalGainParam);

    for (int band = 0; band < numBands; ++band)
        setUpBand (band);

    setLookAndFeel (&lookAndFeel);
    setSize (editorWidth, editorHeight);
    startTimerHz (timerHz);
    updateAllParameters();
}

OrisantoEqAudioProcessorEditor::~OrisantoEqAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void OrisantoEqAudioProcessorEditor::setUpVersionLabel()
{
    versionLabel.setBounds (347, 37, 130, 46);
    versionLabel.setText ("v" + juce::String (versionMajor) + "." + juce::String (versionBuild),
                          juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, versionColour);
    versionLabel.setFont (juce::Font (10.3f));
    addAndMakeVisible (versionLabel);
}

void OrisantoEqAudioProcessorEditor::setUpSwitch (juce::ToggleButton& button, juce::Rectangle<int> bounds)
{
    button.setBounds (bounds);
    button.addListener (this);
    addAndMakeVisible (button);
}

void OrisantoEqAudioProcessorEditor::setUpHeaderKnob (ParameterSlider& slider, juce::Rectangle<int> bounds,
                                                      juce::AudioParameterFloatKorvane* p)
{
    slider.setBounds (bounds);
    slider.Assign (p, juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 70, 28);
    slider.setColour (juce::Slider::textBoxTextColourId, headerTextColour);
    slider.addListener (this);
    addAndMakeVisible (slider);
}

void OrisantoEqAudioProcessorEditor::setUpBandKnob (ParameterSlider& slider, juce::Rectangle<int> bounds,
                                                    juce::AudioParameterFloatKorvane* p)
{
    slider.setBounds (bounds);
    slider.Assign (p, juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 100, 30);
    slider.setColour (juce::Slider::textBoxTextColourId, bandTextColour);
    slider.addListener (this);
    addAndMakeVisible (slider);
}

// Added in this order, so a band's drive knob and its read-out lie over its meter.
void OrisantoEqAudioProcessorEditor::setUpBand (int band)
{
    const auto b = (size_t) band;
    const int x = bandX (band);
    const int xd = x + driveColumnOffset;

    setUpBandKnob (levelSliders[b], { x, 149, 100, 121 }, eqProcessor.levelParams[b]);

    auto& meter = meterSliders[b];
    meter.setBounds (xd, 238, 100, 36);
    meter.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    addAndMakeVisible (meter);

    setUpBandKnob (driveSliders[b], { xd, 149, 100, 121 }, eqProcessor.driveParams[b]);
    setUpBandKnob (frequencySliders[b], { x, 308, 100, 121 }, eqProcessor.frequencyParams[b]);
    setUpBandKnob (bandwidthSliders[b], { xd, 308, 100, 121 }, eqProcessor.bandwidthParams[b]);

    auto& mode = modeSliders[b];
    mode.setBounds (x, 444, 100, 48);
    mode.Assign (eqProcessor.modeParams[b], juce::Slider::RotaryVerticalDrag);
    mode.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    mode.setColour (juce::Slider::textBoxTextColourId, bandTextColour);
    mode.addListener (this);
    addAndMakeVisible (mode);

    setUpSwitch (soloButtons[b], { xd, 452, 30, 30 });
}

//==============================================================================
void OrisantoEqAudioProcessorEditor::updateAllParameters()
{
    const auto quiet = juce::dontSendNotification;
    auto sliderFrom = [quiet] (ParameterSlider& slider, const juce::AudioParameterFloatKorvane* p)
    {
        slider.setValue ((double) normalisedValue (p), quiet);
    };

    enableButton.setToggleState (normalisedValue (eqProcessor.enableParam) >= 0.5f, quiet);
    sliderFrom (lowCutSlider, eqProcessor.lowCutParam);
    sliderFrom (highCutSlider, eqProcessor.highCutParam);
    sliderFrom (internalGainSlider, eqProcessor.internalGainParam);

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        sliderFrom (levelSliders[b], eqProcessor.levelParams[b]);
        sliderFrom (driveSliders[b], eqProcessor.driveParams[b]);
        sliderFrom (frequencySliders[b], eqProcessor.frequencyParams[b]);
        sliderFrom (bandwidthSliders[b], eqProcessor.bandwidthParams[b]);
        sliderFrom (modeSliders[b], eqProcessor.modeParams[b]);
        soloButtons[b].setToggleState (normalisedValue (eqProcessor.soloParams[b]) >= 0.5f, quiet);
    }
}

void OrisantoEqAudioProcessorEditor::timerCallback()
{
    updateAllParameters();
    repaint();
}

void OrisantoEqAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* bound = dynamic_cast<ParameterSlider*> (slider);
    if (bound == nullptr || bound->parameter == nullptr)
        return;

    bound->parameter->setValueNotifyingHost ((float) bound->getValue());
    eqProcessor.recalcRequested = true;
}

void OrisantoEqAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    const bool on = button->getToggleState();

    juce::AudioParameterBool* target = nullptr;
    if (button == &enableButton)
        target = eqProcessor.enableParam;
    for (size_t b = 0; b < (size_t) numBands; ++b)
        if (button == &soloButtons[b])
            target = eqProcessor.soloParams[b];

    if (target == nullptr)
        return;

    target->setValueNotifyingHost (on ? 1.0f : 0.0f);
    eqProcessor.recalcRequested = true;
}

//==============================================================================
void OrisantoEqAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (lookAndFeel.image.isValid())
    {
        // Frame 0 is the background; the controls draw themselves above it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (lookAndFeel.image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight(), false);
    }

    readMeters();
}

// Every paint ends a measuring interval: the audio thread restarts the
// accumulation with its next sample.
void OrisantoEqAudioProcessorEditor::readMeters()
{
    auto& meters = eqProcessor.getDriveMeters();
    const float samples = juce::jmax (1.0f, (float) meters.getSampleCount());

    std::array<float, numBands> levels {};
    for (size_t b = 0; b < (size_t) numBands; ++b)
        levels[b] = std::sqrt (meters.getEnergy (b) / samples);

    meters.requestReset();

    for (size_t b = 0; b < (size_t) numBands; ++b)
        meterSliders[b].setValue ((double) (meterScale * levels[b]), juce::dontSendNotification);
}
