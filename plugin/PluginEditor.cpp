#include "PluginEditor.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
namespace layout = korvane::layout;
// Band numbers from the processor's arrays are passed straight to the layout, so both sides must
// count the same bands.
static_assert (layout::numBands == OrisantoEqAudioProcessor::numBands);

// This rate also paces the meters, because a tick repaints the window and a paint closes a
// measuring interval. At 48 kHz an interval is about 800 samples.
constexpr int timerHz = 60;

// The version shown in the window: "v<series>.<build>", where the build number
// is the one the saved state records as "pluginversion".
constexpr int versionSeries = KORVANE_VERSION_SERIES;
constexpr int versionBuild = KORVANE_BUILD_NUMBER;

// Label heights are scaled by this factor (a float, not 4/3) when drawn.
constexpr float labelFontScale = 1.33333f;

// Drag distances, in pixels for the whole range.
constexpr int dragSensitivity = 250;
// Ten times the normal distance: one pixel moves 1/2500 of the range instead of 1/250.
constexpr int fineDragSensitivity = 2500;

// The saved state keeps the window scale chosen in the panel's menu under
// this name, in percent, and only when it is not 100: states saved at 100 %
// stay as they were.
const juce::String scaleAttribute { "uiscale" };

// A meter's reading: 30 x RMS drive deviation, full from 1/3 upwards.
constexpr float meterScale = 30.0f;

juce::Slider::TextEntryBoxPosition textBoxPositionOf (const layout::Control& control)
{
    switch (control.textBox.place)
    {
        case layout::TextBoxPlace::right: return juce::Slider::TextBoxRight;
        case layout::TextBoxPlace::below: return juce::Slider::TextBoxBelow;
        case layout::TextBoxPlace::none:  break;
    }
    // Reached for a control without a text box, and for a value outside the enumeration.
    return juce::Slider::NoTextBox;
}

// The normalised value, through the interface that makes it public.
float normalisedValue (const juce::AudioProcessorParameter* p) { return p->getValue(); }

const juce::String resetItemText { "Reset to default" };
const juce::String enterValueItemText { "Enter value..." };
constexpr int valueEntryHeight = 28;
const juce::Colour readOutBackground { 0xff0a0a0c };

// The value field looks like the read-out it covers: its type and colour on
// the read-outs' near-black.
void styleLikeTheReadOut (juce::TextEditor& field, juce::Slider& slider)
{
    const juce::Label readOut; // its font, as the look-and-feel draws a read-out's
    const auto text = slider.findColour (juce::Slider::textBoxTextColourId);

    field.setFont (slider.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (readOut)));
    field.setJustification (juce::Justification::centred);
    field.setColour (juce::TextEditor::backgroundColourId, readOutBackground);
    field.setColour (juce::TextEditor::textColourId, text);
    field.setColour (juce::TextEditor::outlineColourId, text.withAlpha (0.5f));
    field.setColour (juce::TextEditor::focusedOutlineColourId, text);
    field.setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.3f));
    field.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    field.setColour (juce::CaretComponent::caretColourId, text);
}

// The host's own items for a parameter (automation, MIDI learn and the like),
// after a separator, where the host offers them.
void addHostItems (juce::PopupMenu& menu, const juce::Component& control, const juce::AudioProcessorParameter& p)
{
    auto* editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* host = editor != nullptr ? editor->getHostContext() : nullptr;
    const auto hostMenu = host != nullptr ? host->getContextMenuForParameter (&p) : nullptr;

    if (hostMenu == nullptr)
        return;

    const auto items = hostMenu->getEquivalentPopupMenu();
    if (items.getNumItems() == 0)
        return;

    menu.addSeparator();
    for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
        menu.addItem (it.getItem());
}
} // namespace

//==============================================================================
KorvaneLookAndFeelBitmap::KorvaneLookAndFeelBitmap()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ("Liberation Sans");
}

KorvaneLookAndFeelBitmap::~KorvaneLookAndFeelBitmap() = default;

// Each control's rectangle in the frames it can show: a switch shows the
// first and the last, a mode selector one frame per mode (its slider snaps to
// them), everything else any frame.
std::vector<korvane::gui::FilmstripPieces::Wanted> KorvaneLookAndFeelBitmap::framesDrawn (int frameCount)
{
    const int last = frameCount - 1;
    std::vector<int> modeFrames;
    const int lastMode = (int) korvane::driveModeNames.size() - 1;
    for (int mode = 0; mode <= lastMode; ++mode)
        modeFrames.push_back ((int) std::ceil ((double) last * mode / lastMode));

    std::vector<korvane::gui::FilmstripPieces::Wanted> wanted;
    for (const auto& control : layout::controls)
    {
        if (! layout::isDrawnFromFilmstrip (control))
            continue;

        std::vector<int> frames;
        if (control.kind == layout::ControlKind::modeSelector)
            frames = modeFrames;
        else if (control.kind == layout::ControlKind::enableSwitch || control.kind == layout::ControlKind::soloSwitch)
            frames = { 0, last };
        wanted.push_back ({ layout::toRectangle (control.knobArea()), frames });
    }
    return wanted;
}

void KorvaneLookAndFeelBitmap::LoadImage (const void* data, int size, int frameCount)
{
    if (image.isValid())
        return;

    pieces = korvane::gui::FilmstripPieces::shared (data, (size_t) juce::jmax (0, size), frameCount,
                                                    framesDrawn (frameCount));
    if (pieces == nullptr)
        return;

    numFrames = frameCount;
    image = pieces->firstFrame();
}

bool KorvaneLookAndFeelBitmap::drawsScaled (const juce::Graphics& g)
{
    return ! korvane::gui::ScaledPanel::isPictureDensity (korvane::gui::ScaledPanel::densityOf (g))
           && scaledPanel.canDraw();
}

void KorvaneLookAndFeelBitmap::drawBackground (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (drawsScaled (g))
    {
        scaledPanel.drawBackground (g, korvane::gui::ScaledPanel::densityOf (g));
        return;
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), area.getX(), area.getY(),
                 area.getWidth(), area.getHeight(), false);
}

void KorvaneLookAndFeelBitmap::drawFrameRegion (juce::Graphics& g, juce::Rectangle<int> destination,
                                                juce::Point<int> positionInFrame, int frame)
{
    if (drawsScaled (g))
    {
        scaledPanel.drawControl (g, positionInFrame, destination + positionInFrame, frame, numFrames - 1);
        return;
    }

    const juce::Rectangle<int> area (positionInFrame.x, positionInFrame.y, destination.getWidth(),
                                     destination.getHeight());
    const auto [source, origin] = pieces != nullptr ? pieces->locate (area, frame) : std::pair { &image, positionInFrame };
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (*source, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 origin.x, origin.y, destination.getWidth(), destination.getHeight(), false);
}

void KorvaneLookAndFeelBitmap::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                                 float, float, juce::Slider& slider)
{
    if (! image.isValid())
        return;

    drawFrameRegion (g, { x, y, width, height }, slider.getPosition(), frameFor (slider, slider.getValue()));
}

int KorvaneLookAndFeelBitmap::frameFor (const juce::Slider& slider, double value) const
{
    const double travel = (value - slider.getMinimum()) / (slider.getMaximum() - slider.getMinimum());
    // Rounding up: only the minimum shows frame 0, and a mode selector's
    // second position (1/3 of its travel) shows frame 34.
    return (int) std::ceil ((double) (numFrames - 1) * travel);
}

void KorvaneLookAndFeelBitmap::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    if (! image.isValid())
        return;

    // A switch has two pictures: off is frame 0, on is the last frame, 100 of 101. Highlighted and
    // pressed states look the same as idle.
    const bool on = (bool) button.getToggleStateValue().getValue();
    const int frame = (int) ((numFrames - 1) * (on ? 1 : 0));
    drawFrameRegion (g, button.getLocalBounds(), button.getPosition(), frame);
}

juce::Font KorvaneLookAndFeelBitmap::getLabelFont (juce::Label& label)
{
    // Scales a copy, so repeated calls do not enlarge the label further. A font height of 15 is
    // drawn just under 20.
    auto font = label.getFont();
    return font.withHeight (font.getHeight() * labelFontScale);
}

//==============================================================================
ParameterSlider::ParameterSlider()
{
    // Set here as well as in Assign, because the meters are not assigned and still have to be
    // drawn by drawRotarySlider.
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

    // Shift as well as Alt: window managers take Alt-drags for moving windows.
    onDragStart = [this]
    {
        const auto keys = juce::ModifierKeys::currentModifiers;
        const bool fine = keys.isAltDown() || keys.isShiftDown();
        setMouseDragSensitivity (fine ? fineDragSensitivity : dragSensitivity);
    };

    setDoubleClickReturnValue (true, (double) p->GetDefaultVal(), juce::ModifierKeys::ctrlModifier);
}

void ParameterSlider::SetValueAsUserEdit (double value)
{
    const ScopedDragNotification gesture (*this);
    setValue (value, juce::sendNotificationSync);
}

void ParameterSlider::ResetToDefault()
{
    if (parameter != nullptr)
        SetValueAsUserEdit (getDoubleClickReturnValue());
}

bool ParameterSlider::EnterValueText (const juce::String& text)
{
    const auto value = parameter != nullptr ? parameter->GetValueFromText (text.toStdString()) : std::nullopt;

    if (value)
        SetValueAsUserEdit ((double) *value);

    return value.has_value();
}

juce::PopupMenu ParameterSlider::createContextMenu()
{
    juce::PopupMenu menu;
    if (parameter == nullptr)
        return menu;

    const juce::Component::SafePointer<ParameterSlider> safe (this);
    menu.addItem (resetItemText, [safe] { if (safe != nullptr) safe->ResetToDefault(); });
    menu.addItem (enterValueItemText, [safe] { if (safe != nullptr) safe->showValueEntry(); });
    addHostItems (menu, *this, *parameter);
    return menu;
}

void ParameterSlider::showValueEntry()
{
    if (parameter == nullptr)
        return;

    if (valueEntry == nullptr)
    {
        valueEntry = std::make_unique<juce::TextEditor>();
        styleLikeTheReadOut (*valueEntry, *this);
        valueEntry->onReturnKey = [this] { closeValueEntry (true); };
        valueEntry->onEscapeKey = [this] { closeValueEntry (false); };
        valueEntry->onFocusLost = [this] { closeValueEntry (false); };
        addChildComponent (*valueEntry);
    }

    // Over the read-out; a selector has none, so across its middle.
    const auto area = getTextBoxPosition() != NoTextBox
                          ? getLookAndFeel().getSliderLayout (*this).textBoxBounds
                          : getLocalBounds().withSizeKeepingCentre (getWidth(), valueEntryHeight);

    valueEntry->setBounds (area);
    valueEntry->setText (getTextFromValue (getValue()).trim(), false);
    valueEntry->setVisible (true);
    valueEntry->grabKeyboardFocus();
    valueEntry->selectAll();
}

// Hiding the field moves the focus away, which calls this again: the field is
// hidden by then, so that call does nothing.
void ParameterSlider::closeValueEntry (bool enter)
{
    if (valueEntry == nullptr || ! valueEntry->isVisible())
        return;

    const auto text = valueEntry->getText();
    valueEntry->setVisible (false);

    if (enter)
        EnterValueText (text);
}

// Nor does a double-click of the menu button reset the slider, nor one on a
// spot that selects a value: the second click selects it again.
void ParameterSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || (isSelectingSpot && isSelectingSpot (e.getPosition())))
        return;

    juce::Slider::mouseDoubleClick (e);
}

void ParameterSlider::setRangeFor (const juce::AudioParameterFloatKorvane& p)
{
    const int steps = p.GetNumberOfModeStepsAllocated();
    // The cast comes before the subtraction, so an empty list gives -1 and not a huge unsigned
    // number.
    const int lastNamedMode = (int) p.GetModeNames().size() - 1;

    // A selector covers its named modes only, on the parameter's step grid.
    // A selector with fewer than two names or steps has no such grid and
    // falls back to the continuous range.
    if (p.translation == juce::AudioParameterFloatKorvane::Modes && steps >= 2 && lastNamedMode >= 1)
    {
        // With 10 steps and 4 names the maximum is 3/9 and the interval 1/9, so the knob stops at
        // 0, 1/9, 2/9 and 3/9. The conditions above keep both divisors from being 0.
        const double maximum = (double) lastNamedMode / (double) (steps - 1);
        setRange (0.0, maximum, maximum / (double) lastNamedMode);
    }
    else
    {
        setRange (0.0, 1.0, 0.0);
    }
}

//==============================================================================
void ParameterSwitch::ResetToDefault()
{
    if (parameter != nullptr)
        setToggleState (parameter->getDefaultValue() >= 0.5f, juce::sendNotificationSync);
}

juce::PopupMenu ParameterSwitch::createContextMenu()
{
    juce::PopupMenu menu;
    if (parameter == nullptr)
        return menu;

    const juce::Component::SafePointer<ParameterSwitch> safe (this);
    menu.addItem (resetItemText, [safe] { if (safe != nullptr) safe->ResetToDefault(); });
    addHostItems (menu, *this, *parameter);
    return menu;
}

//==============================================================================
OrisantoEqAudioProcessorEditor::OrisantoEqAudioProcessorEditor (OrisantoEqAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner), eqProcessor (owner)
{
    lookAndFeel.LoadImage (BinaryData::Orisanto_EQ_UI_jpg, BinaryData::Orisanto_EQ_UI_jpgSize, layout::filmstripFrames);

    setUpVersionLabel();
    setUpSwitch (enableButton, layout::enableSwitch, eqProcessor.enableParam);
    setUpKnob (lowCutSlider, layout::lowCutKnob, eqProcessor.lowCutParam);
    setUpKnob (highCutSlider, layout::highCutKnob, eqProcessor.highCutParam);
    setUpKnob (internalGainSlider, layout::internalGainKnob, eqProcessor.internalGainParam);

    for (int band = 0; band < numBands; ++band)
        setUpBand (band);

    // The names beside the selectors lie on the panel.
    addMouseListener (&modeClicks, false);

    setLookAndFeel (&lookAndFeel);
    // Frame 0 covers the whole window: nothing behind it needs painting.
    setOpaque (lookAndFeel.image.isValid());
    setSize (layout::editorWidth, layout::editorHeight);
    startTimerHz (timerHz);
    updateAllParameters();

    statesSeen = eqProcessor.getStatesLoaded();
    windowScalePercent = korvane::gui::windowScalePercentFrom (eqProcessor.GetStateAttribute (scaleAttribute));
    applyScale();
}

OrisantoEqAudioProcessorEditor::~OrisantoEqAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);

    removeMouseListener (&modeClicks);
    for (auto& selector : modeSliders)
        selector.removeMouseListener (&modeClicks);
}

void OrisantoEqAudioProcessorEditor::setUpVersionLabel()
{
    versionLabel.setBounds (layout::toRectangle (layout::versionLabel.bounds));
    versionLabel.setText ("v" + juce::String (versionSeries) + "." + juce::String (versionBuild),
                          juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (layout::versionLabel.textColour));
    // This is the layout's height; getLabelFont enlarges it when the label is drawn.
    versionLabel.setFont (juce::Font (layout::versionFontHeight));
    addAndMakeVisible (versionLabel);
}

void OrisantoEqAudioProcessorEditor::setUpSwitch (ParameterSwitch& button, const layout::Control& control,
                                                  juce::AudioProcessorParameter* p)
{
    button.parameter = p;
    button.setBounds (layout::toRectangle (control.bounds));
    // A switch with the keyboard focus would toggle on Space or Return meant
    // for the host (its transport); it would take the focus when a value
    // field closes.
    button.setWantsKeyboardFocus (false);
    button.addListener (this);
    addAndMakeVisible (button);
}

void OrisantoEqAudioProcessorEditor::setUpKnob (ParameterSlider& slider, const layout::Control& control,
                                                juce::AudioParameterFloatKorvane* p)
{
    slider.setBounds (layout::toRectangle (control.bounds));
    slider.Assign (p, juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (textBoxPositionOf (control), true, control.textBox.width, control.textBox.height);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (control.textColour));
    // The listener comes last, so that nothing done during set-up is taken for a user's edit. The
    // pointer p must not be null, as Assign reads it.
    slider.addListener (this);
    addAndMakeVisible (slider);
}

// Without Assign a meter keeps the slider's default range of 0 to 10 and a null parameter. Having
// no listener, it does not write to any parameter.
void OrisantoEqAudioProcessorEditor::setUpMeter (ParameterSlider& meter, const layout::Control& control)
{
    meter.setBounds (layout::toRectangle (control.bounds));
    meter.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    addAndMakeVisible (meter);
}

// Added in the layout's order, so a band's drive knob and its read-out lie over its meter.
void OrisantoEqAudioProcessorEditor::setUpBand (int band)
{
    const auto b = (size_t) band;
    auto control = [band] (layout::ControlKind kind) { return layout::bandControl (kind, band); };

    setUpKnob (levelSliders[b], control (layout::ControlKind::levelKnob), eqProcessor.levelParams[b]);
    setUpMeter (meterSliders[b], control (layout::ControlKind::driveMeter));
    setUpKnob (driveSliders[b], control (layout::ControlKind::driveKnob), eqProcessor.driveParams[b]);
    setUpKnob (frequencySliders[b], control (layout::ControlKind::frequencyKnob), eqProcessor.frequencyParams[b]);
    setUpKnob (bandwidthSliders[b], control (layout::ControlKind::bandwidthKnob), eqProcessor.bandwidthParams[b]);
    setUpKnob (modeSliders[b], control (layout::ControlKind::modeSelector), eqProcessor.modeParams[b]);
    modeSliders[b].addMouseListener (&modeClicks, false);
    modeSliders[b].isSelectingSpot = [] (juce::Point<int> p) { return layout::modeAt (p.x, p.y) >= 0; };
    setUpSwitch (soloButtons[b], control (layout::ControlKind::soloSwitch), eqProcessor.soloParams[b]);
}

//==============================================================================
void OrisantoEqAudioProcessorEditor::updateAllParameters()
{
    // With notification, a changed value would return through the listeners to the host as if the
    // user had made it.
    const auto quiet = juce::dontSendNotification;
    auto sliderFrom = [] (ParameterSlider& slider, const juce::AudioParameterFloatKorvane* p)
    {
        // The slider limits and snaps what it is given: a mode value of 0.5 shows as the last mode
        // at 3/9, while the parameter keeps its 0.5.
        slider.setValue ((double) normalisedValue (p), juce::dontSendNotification);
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

// Only what changed is repainted: a slider or switch repaints itself when its
// value or text changes, and a meter when the frame it shows changes.
void OrisantoEqAudioProcessorEditor::timerCallback()
{
    updateAllParameters();
    readMeters();
    followLoadedScale();
}

// A state loaded while the editor is open brings its own scale (100 % when it
// holds none).
void OrisantoEqAudioProcessorEditor::followLoadedScale()
{
    const auto loaded = eqProcessor.getStatesLoaded();
    if (loaded == statesSeen)
        return;

    statesSeen = loaded;
    const int saved = korvane::gui::windowScalePercentFrom (eqProcessor.GetStateAttribute (scaleAttribute));
    if (saved != windowScalePercent)
        setWindowScalePercent (saved);
}

void OrisantoEqAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* bound = dynamic_cast<ParameterSlider*> (slider);
    // Skips plain sliders and those not assigned to a parameter, such as the meters.
    if (bound == nullptr || bound->parameter == nullptr)
        return;

    bound->parameter->setValueNotifyingHost ((float) bound->getValue());
    // Raised after the value is stored, so the recalculation that follows finds the new value.
    eqProcessor.recalcRequested = true;
}

// Every user edit of a slider arrives inside a drag notification (a drag, a
// wheel turn, a double-click, a reset or a typed value): the host hears them
// as gestures, for touch automation and undo.
void OrisantoEqAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    if (auto* bound = dynamic_cast<ParameterSlider*> (slider); bound != nullptr && bound->parameter != nullptr)
        bound->parameter->beginChangeGesture();
}

void OrisantoEqAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* bound = dynamic_cast<ParameterSlider*> (slider); bound != nullptr && bound->parameter != nullptr)
        bound->parameter->endChangeGesture();
}

void OrisantoEqAudioProcessorEditor::ModeClicks::mouseUp (const juce::MouseEvent& e)
{
    // A plain left click; a drag, the menu button or a modifier key does something else.
    if (! e.mods.isLeftButtonDown() || e.mods.isAnyModifierKeyDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    const auto at = e.getEventRelativeTo (&editor).getPosition();

    for (auto& selector : editor.modeSliders)
    {
        const int mode = layout::modeAt (at.x - selector.getX(), at.y - selector.getY());

        if (mode >= 0)
        {
            selector.SetValueAsUserEdit (selector.getMinimum() + mode * selector.getInterval());
            return;
        }
    }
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

    target->beginChangeGesture();
    target->setValueNotifyingHost (on ? 1.0f : 0.0f);
    target->endChangeGesture();
    eqProcessor.recalcRequested = true;
}

//==============================================================================
void OrisantoEqAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Frame 0 is the background; the controls draw themselves above it.
    if (lookAndFeel.image.isValid())
        lookAndFeel.drawBackground (g, getLocalBounds());
}

// Every tick ends a measuring interval: the audio thread restarts the
// accumulation with its next sample. A reading that shows the meter's current
// frame again is not stored, so that it repaints nothing.
void OrisantoEqAudioProcessorEditor::readMeters()
{
    auto& meters = eqProcessor.getDriveMeters();
    const float samples = juce::jmax (1.0f, (float) meters.getSampleCount());

    std::array<float, numBands> levels {};
    for (size_t b = 0; b < (size_t) numBands; ++b)
        levels[b] = std::sqrt (meters.getEnergy (b) / samples);

    meters.requestReset();

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto& meter = meterSliders[b];
        const double reading = juce::jlimit (meter.getMinimum(), meter.getMaximum(), (double) (meterScale * levels[b]));
        if (lookAndFeel.frameFor (meter, reading) != lookAndFeel.frameFor (meter, meter.getValue()))
            meter.setValue (reading, juce::dontSendNotification);
    }
}

//==============================================================================
void OrisantoEqAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale.reset();
    if (! juce::approximatelyEqual (newScale, 1.0f))
        hostScale = newScale;
    applyScale();
}

void OrisantoEqAudioProcessorEditor::setWindowScalePercent (int percent)
{
    windowScalePercent = korvane::gui::windowScalePercentFrom (juce::String (percent));
    eqProcessor.SetStateAttribute (scaleAttribute, windowScalePercent == 100 ? juce::String()
                                                                             : juce::String (windowScalePercent));
    applyScale();

    // The LV2 wrapper passes the window's size on to the host only when the
    // editor reports a resize, which a new transform alone does not: resize
    // by a pixel and back.
    if (! hostScale)
    {
        setSize (getWidth(), getHeight() + 1);
        setSize (layout::editorWidth, layout::editorHeight);
    }
}

// The window grows by its transform: the wrappers and the standalone window
// take their size from the editor's transformed bounds.
void OrisantoEqAudioProcessorEditor::applyScale()
{
    juce::AudioProcessorEditor::setScaleFactor (hostScale.value_or ((float) windowScalePercent / 100.0f));
}

korvane::gui::PanelMenu OrisantoEqAudioProcessorEditor::buildPanelMenu()
{
    korvane::gui::PanelMenu menu;
    const bool hostSetsScale = hostScale.has_value();
    menu.addSection (hostSetsScale ? "Window scale (set by the host)" : "Window scale");

    for (int percent : korvane::gui::windowScalePercents)
        menu.addItem (juce::String (percent) + " %", ! hostSetsScale, percent == windowScalePercent,
                      [editor = juce::Component::SafePointer<OrisantoEqAudioProcessorEditor> (this), percent]
                      {
                          if (editor != nullptr)
                              editor->setWindowScalePercent (percent);
                      });

    addOversamplingSection (menu);
    return menu;
}

void OrisantoEqAudioProcessorEditor::addOversamplingSection (korvane::gui::PanelMenu& menu)
{
    const int wanted = eqProcessor.getOversampling();
    const int inForce = eqProcessor.getOversamplingInForce();

    // At high host rates a factor comes down; the title says what runs.
    juce::String title ("Oversampling");
    if (inForce != wanted)
        title << " (" << inForce << "x in force at " << juce::roundToInt (eqProcessor.getSampleRate() / 1000.0) << " kHz)";

    menu.addSection (title);

    for (int factor : { 1, 2, 4, 8 })
        menu.addItem (juce::String (factor) + "x", true, factor == wanted,
                      [editor = juce::Component::SafePointer<OrisantoEqAudioProcessorEditor> (this), factor]
                      {
                          if (editor != nullptr)
                              editor->eqProcessor.setOversampling (factor);
                      });
}

void OrisantoEqAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        buildPanelMenu().show (*this);
}
