// The editor window, its parameter-bound sliders and the filmstrip look-and-feel,
// exercised in-process with a message manager (see TestMain.cpp) under Xvfb.

#include "EditorTestSupport.h"
#include "support/PictureComparison.h"
#include "support/StateBlocks.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

namespace
{
using namespace korvane::test;

using EditorTest = EditorFixture;

// Translates the layout table's text box place into the toolkit's enum so the two can be compared.
// The switch has no default label: none leaves through break and ends at the final return, so a
// new place added to the enum needs a case here or it counts as "no text box".
juce::Slider::TextEntryBoxPosition textBoxPositionOf (const layout::Control& control)
{
    switch (control.textBox.place)
    {
        case layout::TextBoxPlace::right: return juce::Slider::TextBoxRight;
        case layout::TextBoxPlace::below: return juce::Slider::TextBoxBelow;
        case layout::TextBoxPlace::none:  break;
    }
    return juce::Slider::NoTextBox;
}

//==============================================================================
TEST_F (EditorTest, CreateEditorBuildsTheFixedSizeWindowWithItsPicture)
{
    // createEditor hands over ownership, so the unique_ptr deletes the editor when the test ends,
    // even when an assertion returns early.
    const std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* ours = dynamic_cast<OrisantoEqAudioProcessorEditor*> (created.get());
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE (ours, nullptr);

    EXPECT_EQ (ours->getWidth(), 1280);
    EXPECT_EQ (ours->getHeight(), 520);
    EXPECT_FALSE (ours->isResizable());
    // Compares addresses: the editor must use the look-and-feel it owns, not the toolkit's default
    // or one inherited from a parent.
    EXPECT_EQ (&ours->getLookAndFeel(), &ours->lookAndFeel);
    EXPECT_TRUE (ours->lookAndFeel.image.isValid());
    EXPECT_EQ (ours->lookAndFeel.numFrames, 101);
    EXPECT_TRUE (ours->isTimerRunning());
    // Integer division: 1000 / 60 is 16, so the timer runs every 16 ms, slightly faster than 60
    // times a second.
    EXPECT_EQ (ours->getTimerInterval(), 1000 / 60);

    EXPECT_EQ (ours->versionLabel.getText(), juce::String ("v12.291"));
    EXPECT_EQ (ours->versionLabel.getBounds(), juce::Rectangle<int> (347, 37, 130, 46));
    EXPECT_EQ (ours->versionLabel.findColour (juce::Label::textColourId), juce::Colour (0xff207878));
    EXPECT_FLOAT_EQ (ours->versionLabel.getFont().getHeight(), 10.3f);
    // The font stored in the label and the one it is drawn with differ: the look-and-feel enlarges
    // the stored height by a third, 10.3 to about 13.73. Both are checked, since a change to
    // either one alters the text on screen.
    EXPECT_FLOAT_EQ (ours->lookAndFeel.getLabelFont (ours->versionLabel).getHeight(), 10.3f * 1.33333f);
    // A font made from a height alone resolves to the default sans-serif face, so this fails on a
    // machine where that default is another typeface.
    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), juce::String ("Liberation Sans"));
}

// Walks the layout table and the editor's children in step, so entry i of the table must describe
// child i. A control added to one of them but not to the other, or in another order, fails here.
TEST_F (EditorTest, ControlsSitInTheirLayoutPlacesInStackingOrderAndAreBoundToTheirParameters)
{
    using S = juce::Slider;
    auto& e = *editor;

    // Children in the order they were added: label, enable, three header knobs, then band by band.
    ASSERT_EQ (e.getNumChildComponents(), (int) layout::controls.size());

    for (size_t i = 0; i < layout::controls.size(); ++i)
    {
        const auto& control = layout::controls[i];
        auto& component = componentFor (e, control);
        // Adds the index and rectangle to each failure message of this pass; without it a failure
        // in the loop would not say which control it concerns.
        SCOPED_TRACE ("child " + std::to_string (i) + " at " + layout::toRectangle (control.bounds).toString().toStdString());

        // The child index is also the painting order, with later children in front, so this pins
        // which control covers which where two overlap.
        EXPECT_EQ (e.getChildComponent ((int) i), &component);
        EXPECT_EQ (component.getBounds(), layout::toRectangle (control.bounds));
        EXPECT_TRUE (component.isVisible());

        // The cast gives null for the label and the switches; the checks after it apply to sliders
        // only.
        auto* slider = dynamic_cast<ParameterSlider*> (&component);
        if (slider == nullptr)
            continue;

        EXPECT_EQ (slider->parameter, parameterFor (processor, control));
        EXPECT_EQ (slider->getSliderStyle(), S::RotaryVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), textBoxPositionOf (control));
        // A slider without a parameter has null here, which the comparison above has already
        // matched against the table. Its text colour is left unchecked.
        if (slider->parameter != nullptr)
        {
            EXPECT_EQ (slider->findColour (S::textBoxTextColourId), juce::Colour (control.textColour));
        }

        // Where the toolkit's slider layout puts knob and read-out is where
        // the picture has them.
        const auto sliderLayout = slider->getLookAndFeel().getSliderLayout (*slider);
        // The toolkit gives these rectangles relative to the slider, the layout table relative to
        // the window. Adding the slider's position brings both into window coordinates.
        EXPECT_EQ (sliderLayout.sliderBounds + slider->getPosition(), layout::toRectangle (control.knobArea()));
        if (control.hasTextField())
        {
            EXPECT_EQ (sliderLayout.textBoxBounds + slider->getPosition(), layout::toRectangle (control.textField()));
            EXPECT_FALSE (slider->isTextBoxEditable());
        }
    }

    for (auto& meter : e.meterSliders)
    {
        // Meters run from 0 to 10 where the level slider, for one, runs from 0 to 1, so a value
        // meant for one kind of slider can't be used unchanged on the other.
        EXPECT_EQ (meter.getMinimum(), 0.0);
        EXPECT_EQ (meter.getMaximum(), 10.0);
    }
}

//==============================================================================
TEST_F (EditorTest, ParameterChangedOutsideMovesItsControlAtTheNextTickWithoutBeingWrittenBack)
{
    auto& p = processor;
    auto& e = *editor;

    struct Binding
    {
        juce::AudioProcessorParameter* parameter;
        juce::Slider* slider;
        float value;
    };

    std::vector<Binding> bindings {
        { p.lowCutParam, &e.lowCutSlider, 0.31f },
        { p.highCutParam, &e.highCutSlider, 0.42f },
        { p.internalGainParam, &e.internalGainSlider, 0.77f },
    };
    // The offset gives the four bands different values for the same control, for example levels of
    // 0.11, 0.16, 0.21 and 0.26. A slider bound to the wrong band then shows the wrong number.
    for (size_t b = 0; b < 4; ++b)
    {
        const float offset = 0.05f * (float) b;
        // The mode values are whole ninths, 2/9, 3/9, 0 and 1/9 for bands 0 to 3, because the
        // selector snaps to ninths. Another value would be shown rounded and fail the comparison
        // with what was sent.
        bindings.insert (bindings.end(), { { p.levelParams[b], &e.levelSliders[b], 0.11f + offset },
                                           { p.driveParams[b], &e.driveSliders[b], 0.23f + offset },
                                           { p.frequencyParams[b], &e.frequencySliders[b], 0.64f + offset },
                                           { p.bandwidthParams[b], &e.bandwidthSliders[b], 0.18f + offset },
                                           { p.modeParams[b], &e.modeSliders[b], (float) ((b + 2) % 4) / 9.0f } });
    }

    std::vector<juce::AudioProcessorParameter*> all;
    for (const auto& binding : bindings)
    {
        setFromHost (binding.parameter, binding.value);  // as host automation does
        all.push_back (binding.parameter);
    }
    setFromHost (p.enableParam, 0.0f);
    for (auto* solo : p.soloParams)
        setFromHost (solo, 1.0f);
    all.push_back (p.enableParam);
    all.insert (all.end(), p.soloParams.begin(), p.soloParams.end());

    // The trace starts after the host's writes, so whatever it records comes from the editor's own
    // tick.
    const ParameterTrace trace (all);
    // Cleared after the writes above as well, so that a true flag at the end can only have been
    // set during the tick.
    p.recalcRequested = false;
    tick();

    for (const auto& binding : bindings)
    {
        // The slider holds a double and the binding a float, and the mode sliders also snap to a
        // step computed in double, so the comparison allows for rounding.
        EXPECT_NEAR (binding.slider->getValue(), binding.value, 1.0e-6) << binding.parameter->getName (40);
        EXPECT_FLOAT_EQ (valueOf (binding.parameter), binding.value);
    }
    EXPECT_FALSE (e.enableButton.getToggleState());
    for (auto& solo : e.soloButtons)
        EXPECT_TRUE (solo.getToggleState());

    // The tick must move the sliders without notifying their listeners. A notification would take
    // the path of a user's change: it would set the parameter again and ask for a recalculation,
    // echoing the host's automation back at it.
    EXPECT_TRUE (trace.values.empty()) << "the editor wrote a parameter back";
    EXPECT_FALSE (p.recalcRequested.load());
}

TEST_F (EditorTest, SwitchesShowOnFromHalfAndSelectorsSnapToTheNamedModes)
{
    struct Case
    {
        float value;
        bool on;
    };
    // On and off alternate, so each tick has a real change to show, and 0.49 against 0.5 fixes the
    // threshold with 0.5 itself counting as on.
    for (auto c : { Case { 0.5f, true }, Case { 0.49f, false }, Case { 1.0f, true }, Case { 0.0f, false } })
    {
        setFromHost (processor.enableParam, c.value);
        setFromHost (processor.soloParams[2], c.value);
        tick();
        EXPECT_EQ (editor->enableButton.getToggleState(), c.on) << c.value;
        EXPECT_EQ (editor->soloButtons[2].getToggleState(), c.on) << c.value;
    }

    setFromHost (processor.modeParams[0], 0.2f);
    tick();
    // In steps of 1/9, 0.2 is 1.8 steps, which rounds to 2 steps, or about 0.222.
    EXPECT_NEAR (editor->modeSliders[0].getValue(), 2.0 / 9.0, 1.0e-9);
    // Only the display snaps. The parameter keeps the exact 0.2 it was given, so opening the
    // editor does not alter a stored or automated value.
    EXPECT_FLOAT_EQ (valueOf (processor.modeParams[0]), 0.2f);
}

//==============================================================================
TEST_F (EditorTest, SliderChangeSetsItsParameterAndRequestsRecalculationWithoutGestures)
{
    // The second parameter belongs to another control and another band. The trace collects changes
    // of both in one list, so finding a single 0.75 in it shows that the frequency was left alone.
    const ParameterTrace trace ({ processor.levelParams[2], processor.frequencyParams[1] });
    processor.recalcRequested = false;

    // A synchronous notification runs the listeners before setValue returns, so the parameter can
    // be read on the next line without a tick or a message loop.
    editor->levelSliders[2].setValue (0.75, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (valueOf (processor.levelParams[2]), 0.75f);
    EXPECT_TRUE (processor.recalcRequested.load());
    EXPECT_EQ (trace.values, std::vector<float> { 0.75f });
    // A value set from code is not a drag, so no begin or end of a gesture is expected. The solo
    // test below shows the opposite for mouse clicks.
    EXPECT_EQ (trace.gestures, 0);

    // A meter is nobody's control: moving it writes nothing.
    processor.recalcRequested = false;
    editor->meterSliders[1].setValue (4.0, juce::sendNotificationSync);
    // The list still holds the one entry from the level change above; a second entry would mean
    // that the meter had written to a traced parameter.
    EXPECT_EQ (trace.values.size(), 1u);
    EXPECT_FALSE (processor.recalcRequested.load());
}

TEST_F (EditorTest, ClickingASoloWritesOneThenZero)
{
    const ParameterTrace trace ({ processor.soloParams[1] });

    processor.recalcRequested = false;
    click (editor->soloButtons[1]);
    EXPECT_TRUE (editor->soloButtons[1].getToggleState());
    EXPECT_EQ (valueOf (processor.soloParams[1]), 1.0f);
    EXPECT_TRUE (processor.recalcRequested.load());

    // Cleared between the clicks, so the second click has to raise the flag by itself.
    processor.recalcRequested = false;
    click (editor->soloButtons[1]);
    EXPECT_FALSE (editor->soloButtons[1].getToggleState());
    EXPECT_EQ (valueOf (processor.soloParams[1]), 0.0f);
    EXPECT_TRUE (processor.recalcRequested.load());

    EXPECT_EQ (trace.values, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_EQ (trace.gestures, 4) << "each click is a gesture: begin and end";

    click (editor->enableButton);
    EXPECT_EQ (valueOf (processor.enableParam), 0.0f);  // on by default, so a click turns it off
}

//==============================================================================
TEST_F (EditorTest, BoundSliderTakesRangeDefaultTextAndDragBehaviourFromItsParameter)
{
    auto& level = editor->levelSliders[0];
    auto* levelParam = processor.levelParams[0];

    EXPECT_EQ (level.getMinimum(), 0.0);
    EXPECT_EQ (level.getMaximum(), 1.0);
    // An interval of 0 means no steps: the slider must keep 0.123456 unrounded in the lines below.
    EXPECT_EQ (level.getInterval(), 0.0);
    level.setValue (0.123456, juce::dontSendNotification);
    EXPECT_EQ (level.getValue(), 0.123456);

    EXPECT_TRUE (level.isDoubleClickReturnEnabled());
    EXPECT_EQ (level.getDoubleClickReturnValue(), (double) levelParam->GetDefaultVal());
    EXPECT_FALSE (level.getVelocityBasedMode());
    EXPECT_FALSE (level.getVelocityModeIsSwappable());

    // The read-out must be the parameter's own text, so the expected strings are fetched from the
    // parameter and not written out here. The three sliders cover a filter, the gain and a band
    // control.
    for (auto* slider : { &editor->highCutSlider, &editor->internalGainSlider, &editor->bandwidthSliders[3] })
        for (double v : { 0.0, 0.5, 0.678, 1.0 })
            EXPECT_EQ (slider->getTextFromValue (v), juce::String (slider->parameter->GetValueAsText ((float) v)));

    // The mode slider covers only the lower third of the parameter's range. With a maximum of 1/3
    // and steps of 1/9 it has four positions: 0, 1/9, 2/9 and 3/9.
    auto& mode = editor->modeSliders[3];
    EXPECT_EQ (mode.getMinimum(), 0.0);
    EXPECT_NEAR (mode.getMaximum(), 1.0 / 3.0, 1.0e-12);
    EXPECT_NEAR (mode.getInterval(), 1.0 / 9.0, 1.0e-12);
    EXPECT_EQ (mode.getTextFromValue (1.0 / 9.0), juce::String ("Tube"));

    // Ctrl-click returns to the default and reaches the parameter.
    level.setValue (0.9, juce::sendNotificationSync);
    // The slider was moved to 0.9 first, so that coming back to 0.5 is a change that can be seen
    // in both the slider and the parameter.
    click (level, juce::ModifierKeys::ctrlModifier);
    EXPECT_DOUBLE_EQ (level.getValue(), 0.5);
    EXPECT_FLOAT_EQ (valueOf (levelParam), 0.5f);

    // Drag sensitivity is chosen when a drag starts: fine with Alt held.
    const auto saved = juce::ModifierKeys::currentModifiers;
    // The modifier state is shared by the whole process. It is replaced here to imitate a held Alt
    // key and put back at the end, or later tests would run with these modifiers.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    level.onDragStart();
    // Sensitivity is the mouse travel in pixels for the whole range, so the larger number is the
    // finer setting: 2500 against 250 makes a drag with Alt ten times slower.
    EXPECT_EQ (level.getMouseDragSensitivity(), 2500);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    level.onDragStart();
    EXPECT_EQ (level.getMouseDragSensitivity(), 250);
    juce::ModifierKeys::currentModifiers = saved;
}

//==============================================================================
TEST_F (EditorTest, EachTickShowsThirtyTimesTheRmsDeviationAndRestartsTheMeasurement)
{
    // Each case gives a summed energy and a sample count. The reading is 30 x sqrt (energy /
    // samples), limited to 10, and the frame is that reading times 10, rounded up.
    struct Case
    {
        float energy;
        uint32_t samples;
        double reading;
        int frame;
    };
    const Case cases[] = {
        { 0.01f, 100, 0.3, 3 },      // sqrt (0.01 / 100) = 0.01
        { 0.0001f, 0, 0.3, 3 },      // no samples: divide by 1
        { 25.0f, 100, 10.0, 100 },   // 15 clamps to the top of the range
        { 0.0f, 100, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        // A measurement that holds c.energy in every band after c.samples frames:
        // a reset frame with that deviation, then silent frames.
        auto& meters = processor.getDriveMeters();
        // The request is only a mark: the next frame added carries it out and starts the new sums.
        // That frame must therefore be the one that brings in the energy.
        meters.requestReset();
        // The second half of the pair is zero, so the energy is the square of the first: for 25
        // the deviation is 5.
        const auto deviation = korvane::makePair (std::sqrt (static_cast<double> (c.energy)), 0.0);
        meters.addFrame ({ deviation, deviation, deviation, deviation });

        // Silent frames raise the sample count and leave the energy as it is. For the first case
        // that gives 0.01 over 100 samples.
        for (uint32_t i = 0; i < c.samples; ++i)
            meters.addFrame ({});

        // Taking the root and squaring it again must give back the same float. If it does not, the
        // test stops here, before a wrong input can look like a wrong reading.
        ASSERT_EQ (meters.getEnergy (0), c.energy);

        tick();

        // The tick has read the meters and asked for a fresh measurement. The request stays
        // pending because no frame is added after it; while audio runs, the next frame would take
        // it up.
        EXPECT_TRUE (meters.isResetRequested());
        for (auto& meter : editor->meterSliders)
        {
            EXPECT_NEAR (meter.getValue(), c.reading, 1.0e-6) << c.energy << " / " << c.samples;
            // Checks the drawing as well as the value: the meter's pixels must equal those of its
            // frame in the picture, at the place the meter has in the window.
            const auto drawn = snapshot (meter, meter.getLocalBounds());
            EXPECT_EQ (differingPixels (drawn, *filmstrip, meter.getPosition(), c.frame), 0) << c.energy;
        }
    }
}

TEST_F (EditorTest, KnobsAndSwitchesCopyTheFrameOfTheirValueFromTheFilmstrip)
{
    ASSERT_TRUE (filmstrip->isValid());

    struct Case
    {
        juce::Slider* slider;
        double value;
        int frame;
    };
    auto& e = *editor;
    // The frame is the value's share of the slider's range times 100, rounded up, so any value
    // above the minimum leaves frame 0. 0.001 gives frame 1 and 0.505 gives 51. A mode slider ends
    // at 1/3, so 1/9 is 33.3 % and frame 34; a meter ends at 10, so 0.05 is 0.5 % and frame 1.
    const Case cases[] = {
        { &e.frequencySliders[2], 0.0, 0 },   { &e.frequencySliders[2], 0.001, 1 },
        { &e.frequencySliders[2], 0.5, 50 },  { &e.frequencySliders[2], 0.505, 51 },
        { &e.frequencySliders[2], 0.995, 100 }, { &e.frequencySliders[2], 1.0, 100 },
        { &e.lowCutSlider, 0.505, 51 },       { &e.driveSliders[1], 0.001, 1 },
        { &e.modeSliders[1], 1.0 / 9.0, 34 }, { &e.modeSliders[1], 2.0 / 9.0, 67 },
        { &e.modeSliders[1], 3.0 / 9.0, 100 }, { &e.meterSliders[3], 0.05, 1 },
        { &e.meterSliders[3], 10.0, 100 },
    };

    for (const auto& c : cases)
    {
        // Set without notification: the drawing depends on the slider's value alone, and the
        // parameters stay as they are.
        c.slider->setValue (c.value, juce::dontSendNotification);
        // The knob area: the slider less its text box.
        const auto knobArea = c.slider->getLookAndFeel().getSliderLayout (*c.slider).sliderBounds;
        // The text box is left out because the picture holds no read-outs; including it would make
        // the digits count as differing pixels.
        const auto drawn = snapshot (*c.slider, knobArea);
        EXPECT_EQ (differingPixels (drawn, *filmstrip, c.slider->getPosition(), c.frame), 0)
            << c.slider->getBounds().toString() << " at " << c.value;
    }

    // Switches: frame 0 off, 100 on, whatever the mouse does.
    for (auto* button : { &e.enableButton, &e.soloButtons[3] })
        for (bool on : { false, true })
        {
            button->setToggleState (on, juce::dontSendNotification);
            for (bool pressed : { false, true })
            {
                // A new transparent image for each drawing, so that nothing left from the previous
                // state can pass for a correct pixel.
                juce::Image drawn (juce::Image::ARGB, button->getWidth(), button->getHeight(), true);
                juce::Graphics g (drawn);
                // The look-and-feel is called directly, because its last two arguments, mouse over
                // and button down, can then be set without moving a real mouse.
                e.lookAndFeel.drawToggleButton (g, *button, pressed, pressed);
                EXPECT_EQ (differingPixels (drawn, *filmstrip, button->getPosition(), on ? 100 : 0), 0)
                    << button->getBounds().toString() << (on ? " on" : " off");
            }
        }
}

TEST_F (EditorTest, BackgroundIsFrameZeroUnderTheControls)
{
    juce::Image canvas (juce::Image::ARGB, 1280, 520, true);
    {
        juce::Graphics g (canvas);
        // Calling paint directly draws the editor without its children, so the background can be
        // compared alone, also where controls would cover it.
        editor->paint (g);
    }
    EXPECT_EQ (differingPixels (canvas, *filmstrip, {}, 0), 0);
}

//==============================================================================
TEST_F (EditorTest, SecondLoadImageChangesNothing)
{
    auto& lf = editor->lookAndFeel;
    // Remembers which pixel data the image refers to, not what it contains, so that a replacement
    // is noticed without comparing pixels.
    const auto* pixels = lf.image.getPixelData();

    juce::MemoryOutputStream otherPicture;
    juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 8, 8, true), otherPicture);
    // Size and frame count both differ from what is loaded, so a second load that took effect
    // would show in the pixel data, the height or numFrames.
    lf.LoadImage (otherPicture.getData(), (int) otherPicture.getDataSize(), 7);

    EXPECT_EQ (lf.image.getPixelData(), pixels);
    EXPECT_EQ (lf.image.getHeight(), 520);  // frame 0: the controls' frames are held apart
    EXPECT_EQ (lf.numFrames, 101);
}

// What the editor keeps of the picture is decoded by libjpeg-turbo; the
// fixture's whole picture by the toolkit's own decoder. Every pixel agrees.
TEST_F (EditorTest, PiecesOfThePictureHoldItsPixelsInEveryFrame)
{
    // Each entry names a rectangle within a frame and the frames in which it is needed; an empty
    // list stands for all frames.
    std::vector<korvane::gui::FilmstripPieces::Wanted> wanted;
    for (const auto& control : layout::controls)
        if (layout::isDrawnFromFilmstrip (control))
            wanted.push_back ({ layout::toRectangle (control.knobArea()), {} });
    // One rectangle in a few frames only, overlapping another.
    const juce::Rectangle<int> someFrames (40, 140, 60, 60);
    // The list has gaps on purpose: frames 1, 2 and 4 lie next to held ones, so an error of one in
    // finding a frame shows up below.
    wanted.push_back ({ someFrames, { 0, 3, 99 } });

    const auto pieces = korvane::gui::FilmstripPieces::decode (BinaryData::Orisanto_EQ_UI_jpg,
                                                               (size_t) BinaryData::Orisanto_EQ_UI_jpgSize, 101, wanted);
    ASSERT_NE (pieces, nullptr);
    const juce::Image::BitmapData whole (*filmstrip, juce::Image::BitmapData::readOnly);

    // Counts the rows of an area that differ. The origin is where the area begins in the held
    // image; in the whole picture the frames lie one below the other, so frame 3 starts at row 3 x
    // 520 = 1560. Rows are compared one at a time because the two images may have different line
    // lengths.
    auto differingRows = [&whole] (const juce::Image& image, juce::Point<int> origin, juce::Rectangle<int> area, int frame)
    {
        const juce::Image::BitmapData held (image, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            differing += std::memcmp (held.getPixelPointer (origin.x, origin.y + y),
                                      whole.getPixelPointer (area.getX(), area.getY() + y + layout::editorHeight * frame),
                                      (size_t) (area.getWidth() * whole.pixelStride))
                         != 0;
        return differing;
    };

    const auto& first = pieces->firstFrame();
    ASSERT_EQ (first.getBounds(), juce::Rectangle<int> (1280, 520));
    // The row comparison works on raw bytes, so it means something only when both images store
    // their pixels in the same format.
    ASSERT_EQ (first.getFormat(), filmstrip->getFormat());
    EXPECT_EQ (differingRows (first, {}, first.getBounds(), 0), 0);

    for (const auto& w : wanted)
        for (int frame = 0; frame < 101; ++frame)
        {
            // Pieces are asked for by rectangle and frame. The answer is an image and the point in
            // it where the rectangle begins, and the image may be larger than the rectangle.
            const auto [image, origin] = pieces->locate (w.area, frame);
            ASSERT_NE (image, nullptr);
            const bool held = w.frames.empty() || std::find (w.frames.begin(), w.frames.end(), frame) != w.frames.end();
            // A frame not held comes from frame 0.
            EXPECT_EQ (differingRows (*image, origin, w.area, held ? frame : 0), 0) << w.area.toString() << " frame " << frame;
        }
}

// Switches show frames 0 and 100, mode selectors 0, 34, 67 and 100: only
// those are kept of them.
TEST_F (EditorTest, TheEditorKeepsOfEachControlTheFramesItCanShow)
{
    for (const auto& w : KorvaneLookAndFeelBitmap::framesDrawn (101))
    {
        // A wanted piece carries only its rectangle, so the control it belongs to is found by its
        // knob area.
        const auto* control = std::find_if (layout::controls.begin(), layout::controls.end(), [&w] (const auto& c)
                                            { return layout::toRectangle (c.knobArea()) == w.area; });
        // Stops the test when no control matches; the end iterator must not be dereferenced below.
        ASSERT_NE (control, layout::controls.end()) << w.area.toString();
        // Stays empty for knobs and meters, which can show any frame. A mode selector has four
        // positions at thirds of its range, and 0, 33.3, 66.7 and 100 round up to the frames
        // listed.
        std::vector<int> expected;
        if (control->kind == layout::ControlKind::modeSelector)
            expected = { 0, 34, 67, 100 };
        else if (control->kind == layout::ControlKind::enableSwitch || control->kind == layout::ControlKind::soloSwitch)
            expected = { 0, 100 };
        EXPECT_EQ (w.frames, expected) << w.area.toString();
    }
}

// A picture without a restart marker at every frame (the toolkit's JPEG
// writer sets none) decodes in one go, to the same pieces.
TEST_F (EditorTest, PiecesOfAPictureWithoutRestartMarkersAreDecodedInOneGo)
{
    constexpr int frames = 5, width = 48, height = 16;
    juce::Image strip (juce::Image::RGB, width, height * frames, true);
    {
        juce::Graphics g (strip);
        for (int f = 0; f < frames; ++f)
        {
            // Colour and position both change with the frame: the circle moves 6 pixels to the
            // right each time, from x = 4 to x = 28. A piece taken from the wrong frame therefore
            // can't match.
            g.setColour (juce::Colour::fromHSV ((float) f / frames, 0.8f, 0.9f, 1.0f));
            g.fillEllipse (juce::Rectangle<float> (4.0f + 6.0f * f, 2.0f, 12.0f, 12.0f).translated (0.0f, (float) (height * f)));
        }
    }
    juce::MemoryOutputStream jpeg;
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (strip, jpeg));
    // JPEG loses detail, so the expected pixels come from decoding the written file with the
    // toolkit, not from the strip as it was drawn.
    const auto reference = juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getDataSize());
    ASSERT_TRUE (reference.isValid());

    // The area starts at row 4 of a 16-row frame and ends at row 12, so a piece has to be cut out
    // from within the frame at both ends.
    const juce::Rectangle<int> area (8, 4, 24, 8);
    const auto pieces = korvane::gui::FilmstripPieces::decode (jpeg.getData(), jpeg.getDataSize(), frames,
                                                               { { area, {} } });
    ASSERT_NE (pieces, nullptr);

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto [image, origin] = pieces->locate (area, frame);
        // Compared as colours, pixel by pixel, so the two images need not share a storage format
        // as they must in the row comparison above.
        int differing = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                differing += image->getPixelAt (origin.x + x, origin.y + y)
                             != reference.getPixelAt (area.getX() + x, area.getY() + y + height * frame);
        EXPECT_EQ (differing, 0) << "frame " << frame;
    }
}

TEST_F (EditorTest, PiecesOfAPictureThatIsNotAFilmstripAreNotMade)
{
    const char garbage[] = "\xff\xd8\xff\xe0 this is not a picture";
    struct Case
    {
        const char* what;
        const void* data;
        size_t size;
        int frames;
    };
    // Each case spoils one input. The "no bytes" case passes a valid pointer, so only the size
    // tells that there is nothing to read. The real picture has 101 x 520 = 52520 rows, which
    // leaves 6 over when divided by 7. Zero frames has to be refused before the height is divided
    // by it.
    const Case cases[] = {
        { "not a JPEG", garbage, sizeof (garbage), 101 },
        { "no bytes", BinaryData::Orisanto_EQ_UI_jpg, 0, 101 },
        { "a height that is no whole number of frames", BinaryData::Orisanto_EQ_UI_jpg,
          (size_t) BinaryData::Orisanto_EQ_UI_jpgSize, 7 },
        { "no frames", BinaryData::Orisanto_EQ_UI_jpg, (size_t) BinaryData::Orisanto_EQ_UI_jpgSize, 0 },
    };
    // The rectangle is the same in all cases and fits in a 1280 x 520 frame, so the null result
    // must come from the data, the size or the frame count.
    for (const auto& c : cases)
        EXPECT_EQ (korvane::gui::FilmstripPieces::decode (c.data, c.size, c.frames, { { { 46, 149, 100, 91 }, {} } }),
                   nullptr)
            << c.what;
}

TEST_F (EditorTest, WithoutAPictureOnlyTheTextsAreDrawn)
{
    const char garbage[] = "\xff\xd8\xff\xe0 this is not a picture";
    KorvaneLookAndFeelBitmap broken;
    broken.LoadImage (garbage, (int) sizeof (garbage), 101);
    ASSERT_FALSE (broken.image.isValid());

    // As an editor whose picture did not decode is built: nothing covers the
    // window, so it is not opaque.
    editor->lookAndFeel.image = broken.image;
    editor->setOpaque (false);
    // Brings the controls and their read-outs up to date without a picture; this must work too,
    // since the texts are all that the window shows then.
    editor->updateAllParameters();
    const auto drawn = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // Text boxes and the version label are the only things that draw.
    std::vector<juce::Rectangle<int>> texts { editor->versionLabel.getBounds() };
    // A slider's text box is its child, with bounds relative to the slider, so the slider's
    // position is added to get window coordinates. Children of the editor that have none of their
    // own add nothing to the list.
    for (auto* slider : editor->getChildren())
        for (auto* child : slider->getChildren())
            texts.push_back (child->getBoundsInParent() + slider->getPosition());

    int strayPixels = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            bool inText = false;
            for (auto r : texts)
                inText = inText || r.contains (x, y);
            // The conditional applies to the whole condition before it: a pixel counts as 1 when
            // it lies outside every text area and is not fully transparent.
            strayPixels += ! inText && drawn.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
        }
    EXPECT_EQ (strayPixels, 0);

    // An entirely empty drawing would pass the count above, so these two checks make sure that the
    // label and a read-out really are drawn.
    EXPECT_TRUE (anyPixelDrawn (drawn, editor->versionLabel.getBounds()));
    const auto bassLevel = layout::bandControl (layout::ControlKind::levelKnob, 0);
    EXPECT_TRUE (anyPixelDrawn (drawn, layout::toRectangle (bassLevel.textField())));
}
//==============================================================================
// What the editor asks to repaint, recorded where the toolkit collects it: the
// editor's cached-image hook sees every area invalidated in it or its children.
TEST_F (EditorTest, AtRestATickRepaintsNothing)
{
    RepaintRecorder recorder (*editor);
    // Thirty ticks are about half a second of running time, enough for a repaint that comes only
    // every few ticks to be recorded.
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_TRUE (recorder.areas.isEmpty()) << recorder.areas.getBounds().toString();
    EXPECT_TRUE (editor->isOpaque());
}

TEST_F (EditorTest, ATickRepaintsOnlyTheControlsThatChanged)
{
    auto& p = processor;
    auto& e = *editor;
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::vector<juce::Component*> repainted;
    };
    // The cases run one after another on the same editor, and the last relies on the third. A mode
    // value of 0.3 is 2.7 steps and snaps to 3; 0.31 is 2.79 steps and snaps to 3 again, so
    // nothing on screen changes.
    const Case cases[] = {
        { "frequency 2", [&] { setFromHost (p.frequencyParams[1], 0.8f); }, { &e.frequencySliders[1] } },
        { "solo 4", [&] { setFromHost (p.soloParams[3], 1.0f); }, { &e.soloButtons[3] } },
        { "mode 1 and low cut", [&] { setFromHost (p.modeParams[0], 0.3f); setFromHost (p.lowCutParam, 0.6f); },
          { &e.modeSliders[0], &e.lowCutSlider } },
        // A mode value that still snaps to the selector's current position.
        { "mode 1 within its step", [&] { setFromHost (p.modeParams[0], 0.31f); }, {} },
    };

    for (const auto& c : cases)
    {
        // Created anew for each case and before the change, so it holds only this case's areas,
        // including any repaint caused by the host's write itself.
        RepaintRecorder recorder (e);
        c.change();
        tick();

        juce::RectangleList<int> expected;
        for (auto* component : c.repainted)
            expected.add (component->getBounds());
        // Equal outer bounds show that each expected control was repainted. They would hide a
        // repaint in the space between two controls, so the loop below also requires each recorded
        // area to lie within the expected ones.
        EXPECT_EQ (recorder.areas.getBounds(), expected.getBounds()) << c.what;
        for (const auto& area : recorder.areas)
            EXPECT_TRUE (expected.containsRectangle (area)) << c.what << ": " << area.toString();
    }
}

TEST_F (EditorTest, AMeterRepaintsWhenItsFrameChangesOnly)
{
    auto& meters = processor.getDriveMeters();
    // No silent frames follow, so the sample count is 0 and the energy is divided by 1. The
    // reading is then simply 30 times the deviation passed in.
    auto measure = [&meters] (double rms)  // one frame of this deviation in every band
    {
        meters.requestReset();
        const auto deviation = korvane::makePair (rms, 0.0);
        meters.addFrame ({ deviation, deviation, deviation, deviation });
    };

    // The cases form a sequence: whether one repaints depends on the frame left by the case before
    // it, so they can't be reordered. 0.0095 gives 2.85 and rounds up to the 3 already shown,
    // while 0.0101 gives 3.03 and moves on to 4. The last case drops from frame 100 to 0.
    struct Case
    {
        double rms;
        bool repaints;
    };
    // 30 x rms is the reading; frames are ceil (10 x reading).
    const Case cases[] = {
        { 0.01, true },     // 0.3: frame 3
        { 0.0095, false },  // 0.285: frame 3 again
        { 0.0101, true },   // 0.303: frame 4
        { 0.5, true },      // 15 clamps to 10: frame 100
        { 0.9, false },     // still full
        { 0.0, true },
    };

    for (const auto& c : cases)
    {
        measure (c.rms);
        RepaintRecorder recorder (*editor);
        tick();
        // The four meters get the same measurement, so a repaint may touch any of them, but
        // nothing outside them.
        juce::RectangleList<int> meterAreas;
        for (auto& meter : editor->meterSliders)
            meterAreas.add (meter.getBounds());

        EXPECT_EQ (! recorder.areas.isEmpty(), c.repaints) << c.rms;
        for (const auto& area : recorder.areas)
            EXPECT_TRUE (meterAreas.containsRectangle (area)) << c.rms << ": " << area.toString();
    }
}
//==============================================================================
// The window scale: chosen in the panel's menu, kept in the saved state as
// "uiscale" only when it is not 100, and overruled by a scale the host sends.
std::string savedText (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    auto text = textOf (Bytes (data, data + block.getSize()));
    // The time stamp is the moment of saving.
    const auto date = text.find ("date_modified=\"");
    // 15 is the length of the attribute's name with its equals sign and opening quote, so the
    // search finds the closing quote of the value. The text up to that quote is removed and the
    // quote stays, which does no harm because both sides of a comparison are cut the same way.
    return date == std::string::npos ? text : text.erase (date, text.find ('"', date + 15) - date);
}

// The first matrix element is the horizontal scale, as long as the transform only scales and does
// not rotate or shear.
float transformScaleOf (const juce::Component& c) { return c.getTransform().mat00; }

struct MenuItem
{
    std::string text;
    bool enabled, ticked;
    int id;
};

// Copies what the tests need out of the menu. The menus passed in are mostly temporaries that are
// gone at the end of the statement, while the returned list can be kept.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    // The iterator starts in front of the first item, so next() has to be called before getItem().
    // Section titles count as items too, which is why a title stands at index 0 in the tests
    // below.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text.toStdString(), item.isEnabled, item.isTicked, item.itemID });
    }
    return items;
}

TEST_F (EditorTest, PanelMenuOffersTheScalesAndTicksTheCurrentOne)
{
    const auto items = itemsOf (editor->buildPanelMenu().getMenu());
    // At least six: the title and five scales. More may follow, because other sections share the
    // menu, but the indices used below must exist.
    ASSERT_GE (items.size(), 6u);
    EXPECT_EQ (items[0].text, "Window scale");
    const char* const scales[] = { "100 %", "125 %", "150 %", "175 %", "200 %" };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (items[i + 1].text, scales[i]);
        EXPECT_TRUE (items[i + 1].enabled) << scales[i];
        EXPECT_EQ (items[i + 1].ticked, i == 0) << scales[i];
    }

    // The id is read from one menu and chosen in another that is built afterwards, so an item must
    // keep its id from one build to the next.
    editor->buildPanelMenu().choose (items[4].id);  // 175 %
    EXPECT_EQ (editor->getWindowScalePercent(), 175);
    EXPECT_FLOAT_EQ (transformScaleOf (*editor), 1.75f);
    EXPECT_TRUE (itemsOf (editor->buildPanelMenu().getMenu())[4].ticked);
    EXPECT_FALSE (itemsOf (editor->buildPanelMenu().getMenu())[1].ticked);
}

// The oversampling follows the scales in the same menu: the factor chosen is
// the processor's, saved in the state, and where the host's rate holds the
// internal rate to 384 kHz the title says which factor runs.
TEST_F (EditorTest, PanelMenuOffersTheOversamplingAndSaysWhatRuns)
{
    // Builds the menu again on each call, since ticks and title are fixed when it is built. The
    // first six items, the scale section, are skipped.
    const auto oversamplingItems = [this] {
        const auto items = itemsOf (editor->buildPanelMenu().getMenu());
        return std::vector<MenuItem> (items.begin() + 6, items.end());
    };

    auto items = oversamplingItems();
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items[0].text, "Oversampling");
    const char* const factors[] = { "1x", "2x", "4x", "8x" };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (items[i + 1].text, factors[i]);
        EXPECT_EQ (items[i + 1].ticked, i == 0) << factors[i];
    }

    editor->buildPanelMenu().choose (items[4].id); // 8x
    EXPECT_EQ (processor.getOversampling(), 8);
    EXPECT_NE (savedText (processor).find ("oversampling=\"8\""), std::string::npos);
    EXPECT_TRUE (oversamplingItems()[4].ticked);

    struct Case
    {
        double rate;
        const char* title;
    };
    // 8 x 48 kHz is the most that fits; 96 kHz runs 4x, 192 kHz 2x.
    for (auto c : { Case { 48000.0, "Oversampling" }, Case { 96000.0, "Oversampling (4x in force at 96 kHz)" },
                    Case { 192000.0, "Oversampling (2x in force at 192 kHz)" } })
    {
        // Sets the rate the processor reports without preparing it for playing. The chosen factor
        // stays 8 throughout; only the title of the next menu built follows the rate: 8 x 96 kHz
        // would be 768 kHz, so 4x runs there.
        processor.setRateAndBufferSizeDetails (c.rate, 512);
        EXPECT_EQ (oversamplingItems()[0].text, c.title) << c.rate;
    }

    editor->buildPanelMenu().choose (oversamplingItems()[1].id); // 1x
    EXPECT_EQ (processor.getOversampling(), 1);
    // Like the window scale, the factor is left out of the state when it has its default value.
    EXPECT_EQ (savedText (processor).find ("oversampling="), std::string::npos);
}

// What the LV2 wrapper listens for before it asks the host to resize the
// window: the editor's last reported size, transformed, is the window's.
TEST_F (EditorTest, AChosenScaleIsReportedAsAResize)
{
    // Measures the size as a wrapper would: the editor's own bounds carried into the parent's
    // coordinates, which applies the scale transform. It needs a parent for this, hence the
    // wrapper component below.
    struct ResizeListener : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            if (wasResized)
                lastSize = c.getParentComponent()->getLocalArea (&c, c.getLocalBounds()).getBottomRight();
        }
        juce::Point<int> lastSize;
    } listener;

    juce::Component wrapper;
    wrapper.addAndMakeVisible (*editor);
    // Attached after the editor has been added to the wrapper, so the size recorded is the one
    // reported by the change of scale.
    editor->addComponentListener (&listener);
    editor->setWindowScalePercent (150);
    // 1280 x 1.5 = 1920 and 520 x 1.5 = 780. The editor's own bounds, checked next, stay at 1280 x
    // 520: the scale lives in the transform alone, and the layout's coordinates hold at any scale.
    EXPECT_EQ (listener.lastSize, juce::Point<int> (1920, 780));
    EXPECT_EQ (editor->getBounds().getBottomRight(), juce::Point<int> (1280, 520));
    // The editor belongs to the fixture and outlives this test's locals, so the listener and the
    // wrapper are detached before they are destroyed.
    editor->removeComponentListener (&listener);
    wrapper.removeChildComponent (editor.get());
}

TEST_F (EditorTest, ChosenScaleIsSavedOnlyWhenNotOneHundredAndReopensWithTheEditor)
{
    const auto untouched = savedText (processor);
    ASSERT_EQ (untouched.find ("uiscale"), std::string::npos);

    struct Case
    {
        int percent;
        const char* attribute;  // nullptr: none in the state
    };
    // 100 comes last, so it shows that going back removes the attribute again and not just that it
    // is missing before a first choice.
    for (auto c : { Case { 150, " uiscale=\"150\"" }, Case { 200, " uiscale=\"200\"" }, Case { 100, nullptr } })
    {
        editor->setWindowScalePercent (c.percent);
        const auto text = savedText (processor);
        if (c.attribute == nullptr)
            EXPECT_EQ (text, untouched);  // byte for byte, as before any choice
        else
            EXPECT_NE (text.find (c.attribute), std::string::npos) << text;
    }

    // A state that carries a scale opens the next editor at it; a state without one, at 100 %.
    editor->setWindowScalePercent (125);
    juce::MemoryBlock withScale;
    processor.getStateInformation (withScale);
    // Closes the first editor after its state has been saved. The reopened one belongs to another
    // processor, so the saved block is the only way the scale can reach it.
    editor.reset();

    OrisantoEqAudioProcessor other;
    other.setStateInformation (withScale.getData(), (int) withScale.getSize());
    OrisantoEqAudioProcessorEditor reopened (other);
    EXPECT_EQ (reopened.getWindowScalePercent(), 125);
    EXPECT_FLOAT_EQ (transformScaleOf (reopened), 1.25f);
    // Bounds in the parent include the transform: 1280 x 1.25 = 1600 and 520 x 1.25 = 650.
    EXPECT_EQ (reopened.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1600, 650));
}

TEST_F (EditorTest, AStateLoadedWhileTheEditorIsOpenBringsItsScale)
{
    struct Case
    {
        const char* extra;  // attributes of the loaded state besides a parameter
        int percent;
    };
    // The order matters: each state replaces the scale left by the one before. After 175 a state
    // without the attribute must go back to 100 and not keep 175, and after 125 a scale that is
    // not offered must do the same.
    for (auto c : { Case { " uiscale=\"175\"", 175 }, Case { "", 100 }, Case { " uiscale=\"125\"", 125 },
                    Case { " uiscale=\"999\"", 100 } })
    {
        const auto block = settingsBlock (std::string (" level1=\"0.2500\"") + c.extra);
        processor.setStateInformation (block.data(), (int) block.size());
        // The editor takes up the loaded scale at its next tick, together with the parameters.
        tick();
        EXPECT_EQ (editor->getWindowScalePercent(), c.percent) << c.extra;
        EXPECT_FLOAT_EQ (transformScaleOf (*editor), (float) c.percent / 100.0f) << c.extra;
        // Shows that the rest of the state was loaded too, also in the case whose scale is
        // refused.
        EXPECT_DOUBLE_EQ (editor->levelSliders[0].getValue(), 0.25);
    }
}

TEST_F (EditorTest, SavedScalesThatAreNotOfferedOpenAtOneHundred)
{
    struct Case
    {
        const char* saved;
        int percent;
    };
    // Only a whole number from the menu is accepted: 150.5 is not cut to 150, and -125 is not read
    // as 125. A leading space is tolerated.
    const Case cases[] = { { "175", 175 }, { "300", 100 }, { "150.5", 100 }, { "abc", 100 }, { "-125", 100 },
                           { "", 100 }, { " 200", 200 } };
    for (const auto& c : cases)
    {
        processor.SetStateAttribute ("uiscale", c.saved);
        // Checks the conversion by itself first and then, through a newly opened editor, that the
        // editor uses it on the saved attribute.
        EXPECT_EQ (korvane::gui::windowScalePercentFrom (c.saved), c.percent) << '"' << c.saved << '"';
        OrisantoEqAudioProcessorEditor opened (processor);
        EXPECT_EQ (opened.getWindowScalePercent(), c.percent) << '"' << c.saved << '"';
    }
}

TEST_F (EditorTest, AScaleFromTheHostWinsOverTheChosenOne)
{
    // This choice stays remembered while the host's scale is in force, which is why the last case
    // below shows 1.5 and not 1.
    editor->setWindowScalePercent (150);

    struct Case
    {
        float fromHost;
        float shown;
        bool menuEnabled;
    };
    // The wrappers pass 1 when the host sends no scale.
    for (auto c : { Case { 2.0f, 2.0f, false }, Case { 1.25f, 1.25f, false }, Case { 1.0f, 1.5f, true } })
    {
        editor->setScaleFactor (c.fromHost);
        EXPECT_FLOAT_EQ (transformScaleOf (*editor), c.shown) << c.fromHost;
        const auto items = itemsOf (editor->buildPanelMenu().getMenu());
        // While the host sets the scale, the menu's choices would have no effect, so they are
        // disabled; they come back once the host passes 1.
        EXPECT_EQ (items[1].enabled, c.menuEnabled) << c.fromHost;
    }

    editor->setScaleFactor (2.0f);
    editor->buildPanelMenu().choose (itemsOf (editor->buildPanelMenu().getMenu())[5].id);
    EXPECT_FLOAT_EQ (transformScaleOf (*editor), 2.0f);
}

//==============================================================================
// Drawn at another density, the panel is painted anew: sharp, and the same
// picture as the filmstrip's frames.
TEST_F (EditorTest, AtTwiceTheDensityTheControlsAreDrawnInTheirFilmstripFrames)
{
    struct Case
    {
        juce::Slider* slider;
        double value;
        int frame;    // of the picture to compare with
        bool same;    // false: a frame the control does not show, which must be told apart
    };
    auto& e = *editor;
    // The rows marked false compare a control with a frame near the one it shows, such as 45 when
    // 50 is drawn. They prove that the tolerance is narrow enough to tell such frames apart;
    // without them a tolerance that accepts everything would pass too.
    const Case cases[] = {
        { &e.frequencySliders[2], 0.0, 0, true },  { &e.frequencySliders[2], 0.5, 50, true },
        { &e.frequencySliders[2], 1.0, 100, true }, { &e.lowCutSlider, 0.505, 51, true },
        { &e.modeSliders[1], 1.0 / 9.0, 34, true }, { &e.modeSliders[1], 3.0 / 9.0, 100, true },
        { &e.meterSliders[3], 5.0, 50, true },
        { &e.frequencySliders[2], 0.5, 45, false }, { &e.modeSliders[1], 1.0 / 9.0, 67, false },
        { &e.meterSliders[3], 5.0, 42, false },
    };
    // The band's drive read-out lies over its meter; the picture has no text.
    e.driveSliders[3].setVisible (false);
    // The mode names are text inside the selector's area, which the toolkit
    // hints differently at each size.
    auto tolerance = [&e] (const juce::Slider* s) { return s == &e.modeSliders[1] ? 0.03 : 0.005; };

    // The tolerance is a share of the knob area's pixels: at 0.005, an area of 100 x 91 pixels may
    // have up to 45 that are far off.
    for (const auto& c : cases)
    {
        c.slider->setValue (c.value, juce::dontSendNotification);
        const auto knobArea = c.slider->getLookAndFeel().getSliderLayout (*c.slider).sliderBounds;
        // The window's drawing there: its background, then the control.
        const auto drawn = e.createComponentSnapshot (knobArea + c.slider->getPosition(), true, 2.0f);
        // The pixel loop reads a 2 x 2 block for each picture pixel, so the drawing must really
        // have twice the size before it is read.
        ASSERT_EQ (drawn.getWidth(), 2 * knobArea.getWidth());

        // Halved, the drawing stays within JPEG's and anti-aliasing's
        // differences of the picture's frame: few pixels are far off.
        int far = 0;
        for (int y = 0; y < knobArea.getHeight(); ++y)
            for (int x = 0; x < knobArea.getWidth(); ++x)
            {
                const auto expected = filmstrip->getPixelAt (c.slider->getX() + x,
                                                             c.slider->getY() + layout::editorHeight * c.frame + y);
                // Compares one pixel of the picture with the matching 2 x 2 block of the drawing
                // and adds 1 when the worst difference is above the limit.
                far += halvedDifference (drawn, x, y, expected).worst > farOff;
            }
        const double farShare = (double) far / (knobArea.getWidth() * knobArea.getHeight());
        // Both sides are booleans, so a row marked false fails when the drawing is too close to a
        // frame it should not resemble.
        EXPECT_EQ (farShare < tolerance (c.slider), c.same)
            << c.slider->getBounds().toString() << " at " << c.value << " against frame " << c.frame << ": "
            << farShare;
    }
}

TEST_F (EditorTest, AtTwiceTheDensityTheWindowIsSharp)
{
    // Moves a knob and switches a solo on, so the snapshot also contains controls away from their
    // starting state.
    setFromHost (processor.levelParams[0], 0.8f);
    setFromHost (processor.soloParams[2], 1.0f);
    tick();

    // Enlarged from the picture, 99 % of the 2 x 2 blocks are uniform.
    const auto drawn = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    ASSERT_EQ (drawn.getWidth(), 2560);
    // In a picture enlarged twice nearly every 2 x 2 block has a single colour, while a panel
    // painted at full density has edges and shading inside the blocks. The limit lies well below
    // the 99 % of an enlarged picture.
    EXPECT_LT (uniformBlockShare (drawn), 0.93);
}
} // namespace
