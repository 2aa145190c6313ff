// How the editor handles the mouse and the keyboard: gestures around every
// edit, fine dragging, clicks on the drive modes, the controls' menu and typed
// values. The mouse events go in through the window's peer, as the windowing
// system delivers them, so the toolkit's hit testing, drag detection and mouse
// listeners all take part.

#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace korvane::test
{
void ignoreXErrors(); // XErrorsIgnored.cpp
}

namespace juce
{
// The toolkit's own step of its message loop (juce_linux_Messaging.cpp): the
// tests run without modal loops, so they dispatch what is pending this way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace korvane::test;

/** What reaches a parameter's listeners (the host among them), in order:
    "begin", "end", or the value written. */
struct GestureTrace : juce::AudioProcessorParameter::Listener
{
    explicit GestureTrace (juce::AudioProcessorParameter* p) : parameter (p) { parameter->addListener (this); }
    ~GestureTrace() override { parameter->removeListener (this); }

    void parameterValueChanged (int, float value) override { events.push_back (juce::String (value, 6).toStdString()); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    /** The events with every value replaced by "set": the order alone. */
    std::vector<std::string> order() const
    {
        std::vector<std::string> shape;
        for (const auto& e : events)
            shape.push_back (e == "begin" || e == "end" ? e : "set");
        return shape;
    }

    juce::AudioProcessorParameter* parameter;
    std::vector<std::string> events;
};

using Order = std::vector<std::string>;
const Order oneEdit { "begin", "set", "end" };

/** Mouse events through the editor's window, as the windowing system sends them. */
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& windowIn) : window (windowIn) {}

    void press (juce::Point<float> at, juce::ModifierKeys keys = {}, juce::ModifierKeys button = left)
    {
        send (at, keys.withFlags (button.getRawFlags()));
    }
    void moveTo (juce::Point<float> at, juce::ModifierKeys keys = {}, juce::ModifierKeys button = left)
    {
        send (at, keys.withFlags (button.getRawFlags()));
    }
    void release (juce::Point<float> at, juce::ModifierKeys keys = {}) { send (at, keys); }

    void click (juce::Point<float> at, juce::ModifierKeys keys = {}, juce::ModifierKeys button = left)
    {
        pause();
        send (at, keys);
        press (at, keys, button);
        release (at, keys);
    }

    /** A vertical drag in steps of a few pixels, upwards for a positive distance. */
    void drag (juce::Point<float> from, float upwards, juce::ModifierKeys keys = {})
    {
        pause();
        send (from, keys);
        press (from, keys);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i)
            moveTo (from.translated (0.0f, -upwards * (float) i / (float) steps), keys);
        release (from.translated (0.0f, -upwards), keys);
    }

    /** Time enough since the last event that the next press is a new click, not a double-click. */
    void pause() { time += 1000; }

    static inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    static inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

private:
    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        time += 10;
        juce::ModifierKeys::currentModifiers = mods;
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, time);
        juce::ModifierKeys::currentModifiers = {};
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** Delivers the messages the toolkit has posted (a text field's Return key and focus loss arrive so). */
void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

juce::Point<float> centreOf (const juce::Component& c, const juce::Component& window)
{
    return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}

/** Where the knob of a slider with a read-out is, in the window. */
juce::Point<float> knobOf (const ParameterSlider& s, const juce::Component& window)
{
    const auto knob = s.getLookAndFeel().getSliderLayout (const_cast<ParameterSlider&> (s)).sliderBounds;
    return window.getLocalPoint (&s, knob.getCentre()).toFloat();
}

/** The editor in a window of its own on the display. With no window manager
    some of the window's properties name atoms the display lacks: a host
    ignores such errors, and so do these tests, where Xlib would end the run. */
class EditorHandlingTest : public EditorFixture
{
protected:
    static void SetUpTestSuite()
    {
        EditorFixture::SetUpTestSuite();
        ignoreXErrors();
    }

    void SetUp() override
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void TearDown() override { juce::PopupMenu::dismissAllActiveMenus(); }

    PeerMouse mouse { *editor };
};

//==============================================================================
TEST_F (EditorHandlingTest, EveryMouseEditOfASliderIsOneGesture)
{
    auto& level = editor->levelSliders[1];
    const auto knob = knobOf (level, *editor);

    struct Case
    {
        const char* what;
        std::function<void()> act;
        Order expected;
    };
    const Case cases[] = {
        { "drag", [&] { mouse.drag (knob, 50.0f); }, {} },
        { "wheel", [&]
          {
              juce::MouseWheelDetails wheel { 0.0f, 0.5f, false, false, false };
              editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, knob,
                                                   juce::Time::currentTimeMillis() + 5000, wheel);
          }, oneEdit },
        { "Ctrl-click", [&] { mouse.click (knob, juce::ModifierKeys::ctrlModifier); }, oneEdit },
    };

    for (const auto& c : cases)
    {
        level.setValue (0.2, juce::sendNotificationSync);
        const GestureTrace trace (processor.levelParams[1]);
        c.act();

        const auto order = trace.order();
        ASSERT_GE (order.size(), 3u) << c.what;
        EXPECT_EQ (order.front(), "begin") << c.what;
        EXPECT_EQ (order.back(), "end") << c.what;
        EXPECT_EQ (std::count (order.begin(), order.end(), "begin"), 1) << c.what;
        EXPECT_EQ (std::count (order.begin(), order.end(), "end"), 1) << c.what;
        if (! c.expected.empty())
        {
            EXPECT_EQ (order, c.expected) << c.what;
        }
        EXPECT_NE (valueOf (processor.levelParams[1]), 0.2f) << c.what << " changed the value";
    }

    // A double-click resets inside a gesture of its own, after the two clicks' empty ones.
    level.setValue (0.9, juce::sendNotificationSync);
    const GestureTrace trace (processor.levelParams[1]);
    mouse.click (knob);
    mouse.press (knob);
    mouse.release (knob);
    EXPECT_EQ (trace.order(), (Order { "begin", "end", "begin", "end", "begin", "set", "end" }));
    EXPECT_FLOAT_EQ (valueOf (processor.levelParams[1]), 0.5f);
}

TEST_F (EditorHandlingTest, ClickingASwitchIsOneGesture)
{
    for (auto* button : { &editor->enableButton, &editor->soloButtons[2] })
    {
        auto* parameter = button == &editor->enableButton ? (juce::AudioProcessorParameter*) processor.enableParam
                                                          : processor.soloParams[2];
        const GestureTrace trace (parameter);
        const float before = valueOf (parameter);

        mouse.click (centreOf (*button, *editor));

        EXPECT_EQ (trace.order(), oneEdit);
        EXPECT_EQ (valueOf (parameter), 1.0f - before);
    }
}

// Fine dragging with Shift as with Alt: the same 50 px move goes a tenth as far.
TEST_F (EditorHandlingTest, ShiftOrAltDragIsTenTimesFiner)
{
    auto& drive = editor->driveSliders[0];
    const auto knob = knobOf (drive, *editor);

    struct Case
    {
        const char* keys;
        juce::ModifierKeys mods;
        double travel; // of the range, for 50 px
    };
    for (const auto& c : { Case { "none", {}, 50.0 / 250.0 },
                           Case { "Shift", juce::ModifierKeys::shiftModifier, 50.0 / 2500.0 },
                           Case { "Alt", juce::ModifierKeys::altModifier, 50.0 / 2500.0 } })
    {
        drive.setValue (0.3, juce::sendNotificationSync);
        mouse.drag (knob, 50.0f, c.mods);
        EXPECT_NEAR (drive.getValue() - 0.3, c.travel, 0.1 * c.travel) << c.keys;
        EXPECT_NEAR (valueOf (processor.driveParams[0]), drive.getValue(), 1.0e-6) << c.keys;
    }
}

//==============================================================================
// Every band's four modes, by a click on the lamp and on the name; the names
// lie partly outside the selector, on the panel.
TEST_F (EditorHandlingTest, ClickingAModesLampOrNameSelectsIt)
{
    for (int band = 0; band < layout::numBands; ++band)
    {
        auto& selector = editor->modeSliders[(size_t) band];
        const auto origin = selector.getPosition().toFloat();

        for (int mode = 0; mode < layout::numDriveModes; ++mode)
        {
            const auto name = layout::toRectangle (layout::modeNameBox (mode)).toFloat();
            // The name's far end lies outside the selector, its near end inside it for the left names.
            const auto farEnd = mode < 2 ? name.getCentre().withX (name.getX() + 4.0f) : name.getCentre().withX (name.getRight() - 4.0f);
            const juce::Point<float> lamp[] = { { 36.6f, 37.4f }, { 36.6f, 10.6f }, { 63.4f, 10.6f }, { 63.4f, 37.4f } };

            for (auto spot : { lamp[mode], farEnd })
            {
                const int other = (mode + 2) % layout::numDriveModes;
                selector.setValue (other / 9.0, juce::sendNotificationSync);
                const GestureTrace trace (processor.modeParams[(size_t) band]);

                mouse.click (origin + spot);

                SCOPED_TRACE ("band " + std::to_string (band) + " mode " + std::to_string (mode) + " at "
                              + spot.toString().toStdString());
                EXPECT_EQ (processor.modeParams[(size_t) band]->GetMode(), mode);
                EXPECT_EQ (selector.getTextFromValue (selector.getValue()),
                           juce::String (korvane::driveModeNames[(size_t) mode]));
                // Inside the selector the toolkit brackets the press with an empty gesture first.
                const auto order = trace.order();
                ASSERT_GE (order.size(), 3u);
                EXPECT_EQ (Order (order.end() - 3, order.end()), oneEdit);
            }
        }
    }
}

// The spots that select a mode are where the picture shows its lamp and its
// name: the lamp lights there in the mode's frame, and the name's letters lie
// inside its box.
TEST_F (EditorHandlingTest, ModeSpotsAreWhereThePictureShowsLampsAndNames)
{
    const auto& strip = *filmstrip;
    const auto pixel = [&] (int frame, int x, int y) { return strip.getPixelAt (x, y + layout::editorHeight * frame); };
    const auto lit = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 170 && c.getBlue() < 120; };
    // The names are light grey (0xc5cad2); the caption below them is dimmer (0x8a9099).
    const auto letter = [] (juce::Colour c) { return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 165; };
    const juce::Point<int> lampCentres[] = { { 37, 37 }, { 37, 11 }, { 63, 11 }, { 63, 37 } };
    // The lit lamp's highlight is as bright as the letters.
    const auto nearALamp = [&] (int x, int y)
    {
        return std::any_of (std::begin (lampCentres), std::end (lampCentres),
                            [&] (juce::Point<int> c) { return c.getDistanceFrom ({ x, y }) <= 7; });
    };

    for (int band = 0; band < layout::numBands; ++band)
    {
        const auto selector = layout::bandControl (layout::ControlKind::modeSelector, band).bounds;

        for (int mode = 0; mode < layout::numDriveModes; ++mode)
        {
            SCOPED_TRACE ("band " + std::to_string (band) + " mode " + std::to_string (mode));
            const auto lamp = lampCentres[mode];
            const int frame = (int) std::ceil (100.0 * mode / 3.0);
            const int otherFrame = (int) std::ceil (100.0 * ((mode + 2) % 4) / 3.0);

            EXPECT_EQ (layout::modeAt (lamp.x, lamp.y), mode);
            EXPECT_TRUE (lit (pixel (frame, selector.x + lamp.x, selector.y + lamp.y)));
            EXPECT_FALSE (lit (pixel (otherFrame, selector.x + lamp.x, selector.y + lamp.y)));

            // The letters near the name's box, in frame 0.
            const auto box = layout::toRectangle (layout::modeNameBox (mode)).translated (selector.x, selector.y);
            juce::Rectangle<int> letters;
            const auto around = box.expanded (8).getIntersection ({ 0, 0, layout::editorWidth, layout::editorHeight });
            for (int y = around.getY(); y < around.getBottom(); ++y)
                for (int x = around.getX(); x < around.getRight(); ++x)
                    if (letter (pixel (0, x, y)) && ! nearALamp (x - selector.x, y - selector.y))
                        letters = letters.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : letters.getUnion ({ x, y, 1, 1 });

            EXPECT_GT (letters.getWidth(), 20) << "a word";
            EXPECT_TRUE (box.expanded (1).contains (letters)) << letters.toString() << " in " << box.toString();
            EXPECT_EQ (layout::modeAt (letters.getCentreX() - selector.x, letters.getCentreY() - selector.y), mode);
        }
    }
}

// A double-click on a lamp selects its mode, without passing by the default
// (the audio would hear it), while one on the switch's body still returns
// to the default.
TEST_F (EditorHandlingTest, DoubleClickingALampSelectsItsMode)
{
    auto& selector = editor->modeSliders[2];
    const auto origin = selector.getPosition().toFloat();
    const auto doubleClick = [&] (juce::Point<float> at)
    {
        mouse.click (at);
        mouse.press (at);
        mouse.release (at);
    };

    selector.setValue (0.0, juce::sendNotificationSync);
    const GestureTrace trace (processor.modeParams[2]);
    doubleClick (origin + juce::Point<float> { 63.4f, 37.4f }); // Comp. slow
    EXPECT_EQ (processor.modeParams[2]->GetMode(), 3);
    for (const auto& e : trace.events)
        EXPECT_NE (e, juce::String (1.0f / 9.0f, 6).toStdString()) << "the default (Tube) was never set";

    doubleClick (origin + juce::Point<float> { 50.0f, 24.0f });
    EXPECT_EQ (processor.modeParams[2]->GetMode(), 1) << "the body: back to the default";
}

TEST_F (EditorHandlingTest, OnlyAPlainClickOnAModeSelectsIt)
{
    auto& selector = editor->modeSliders[1];
    const auto origin = selector.getPosition().toFloat();
    const juce::Point<float> tubeLamp { 36.6f, 10.6f }, body { 50.0f, 24.0f }, between { 50.0f, 3.0f };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        int mode; // the mode afterwards, from Comp. slow
    };
    const Case cases[] = {
        { "body", [&] { mouse.click (origin + body); }, 3 },
        { "between two lamps", [&] { mouse.click (origin + between); }, 3 },
        { "right button", [&] { mouse.click (origin + tubeLamp, {}, PeerMouse::right); }, 3 },
        { "Ctrl: back to the default", [&] { mouse.click (origin + tubeLamp, juce::ModifierKeys::ctrlModifier); }, 1 },
        { "drag from a lamp", [&] { mouse.drag (origin + juce::Point<float> { 63.4f, 37.4f }, -250.0f); }, 0 },
    };

    for (const auto& c : cases)
    {
        selector.setValue (3.0 / 9.0, juce::sendNotificationSync);
        c.act();
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_EQ (processor.modeParams[1]->GetMode(), c.mode) << c.what;
    }
}

//==============================================================================
/** A host that offers one item of its own for every parameter. */
struct FakeHostContext : juce::AudioProcessorEditorHostContext
{
    struct Menu : juce::HostProvidedContextMenu
    {
        explicit Menu (int& c) : chosen (c) {}
        // The items outlive this object, as a host's items do.
        juce::PopupMenu getEquivalentPopupMenu() const override
        {
            juce::PopupMenu m;
            m.addItem ("Show automation", [&count = chosen] { ++count; });
            return m;
        }
        void showNativeMenu (juce::Point<int>) const override {}
        int& chosen;
    };

    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        asked = p;
        return std::make_unique<Menu> (chosen);
    }

    mutable const juce::AudioProcessorParameter* asked = nullptr;
    mutable int chosen = 0;
};

std::vector<juce::String> itemTexts (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.push_back (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);
    return texts;
}

/** Runs the action of the menu item with this text. */
void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
        {
            ASSERT_TRUE (it.getItem().action != nullptr) << text;
            it.getItem().action();
            return;
        }
    FAIL() << "no item " << text;
}

TEST_F (EditorHandlingTest, AControlsMenuResetsEntersAndCarriesTheHostsItems)
{
    auto& frequency = editor->frequencySliders[2];
    const std::vector<juce::String> ours { "Reset to default", "Enter value..." };

    EXPECT_EQ (itemTexts (frequency.createContextMenu()), ours) << "no host context: our items alone";

    FakeHostContext host;
    editor->setHostContext (&host);
    const auto menu = frequency.createContextMenu();
    EXPECT_EQ (itemTexts (menu), (std::vector<juce::String> { ours[0], ours[1], "---", "Show automation" }));
    EXPECT_EQ (host.asked, processor.frequencyParams[2]);
    choose (menu, "Show automation");
    EXPECT_EQ (host.chosen, 1);

    frequency.setValue (0.9, juce::sendNotificationSync);
    const GestureTrace trace (processor.frequencyParams[2]);
    choose (menu, "Reset to default");
    EXPECT_EQ (trace.order(), oneEdit);
    EXPECT_FLOAT_EQ (valueOf (processor.frequencyParams[2]), 0.5f);

    choose (menu, "Enter value...");
    ASSERT_NE (frequency.getValueEntry(), nullptr);
    EXPECT_TRUE (frequency.getValueEntry()->isVisible());
    EXPECT_EQ (frequency.getValueEntry()->getText(), juce::String ("1.4 kHz")) << "the read-out's text, trimmed";
    editor->setHostContext (nullptr);
}

TEST_F (EditorHandlingTest, ASwitchsMenuResetsItAndTheRightButtonNeverToggles)
{
    FakeHostContext host;
    editor->setHostContext (&host);

    struct Case
    {
        ParameterSwitch* button;
        juce::AudioProcessorParameter* parameter;
        float changed; // a value away from the default
        float defaultValue;
    };
    for (const auto& c : { Case { &editor->soloButtons[0], processor.soloParams[0], 1.0f, 0.0f },
                           Case { &editor->enableButton, processor.enableParam, 0.0f, 1.0f } })
    {
        SCOPED_TRACE (c.parameter->getName (64).toStdString());
        c.button->setToggleState (c.changed >= 0.5f, juce::sendNotificationSync);
        ASSERT_EQ (valueOf (c.parameter), c.changed);

        const GestureTrace trace (c.parameter);
        mouse.click (centreOf (*c.button, *editor), {}, PeerMouse::right);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "its menu opened";
        dispatchPendingMessages();
        EXPECT_TRUE (trace.events.empty()) << "and nothing toggled";
        EXPECT_EQ (valueOf (c.parameter), c.changed);

        const auto menu = c.button->createContextMenu();
        EXPECT_EQ (itemTexts (menu), (std::vector<juce::String> { "Reset to default", "---", "Show automation" }));
        EXPECT_EQ (host.asked, c.parameter);
        choose (menu, "Reset to default");
        EXPECT_EQ (trace.order(), oneEdit);
        EXPECT_EQ (valueOf (c.parameter), c.defaultValue);
    }
    editor->setHostContext (nullptr);
}

// The right button opens the menu and does nothing else: no drag, no gesture.
TEST_F (EditorHandlingTest, RightButtonOpensTheMenuWithoutMovingTheControl)
{
    // A meter belongs to no parameter: no menu. Its bottom edge is all of it
    // that the drive knob above it leaves uncovered.
    const auto& meter = editor->meterSliders[0];
    ASSERT_EQ (editor->getComponentAt (meter.getBounds().getCentreX(), meter.getBottom() - 2), &meter);
    mouse.click (juce::Point<int> (meter.getBounds().getCentreX(), meter.getBottom() - 2).toFloat(), {}, PeerMouse::right);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    auto& level = editor->levelSliders[3];
    const auto knob = knobOf (level, *editor);
    level.setValue (0.3, juce::sendNotificationSync);
    const GestureTrace trace (processor.levelParams[3]);

    mouse.pause();
    mouse.press (knob, {}, PeerMouse::right);
    for (int i = 1; i <= 5; ++i)
        mouse.moveTo (knob.translated (0.0f, -10.0f * (float) i), {}, PeerMouse::right);
    mouse.release (knob.translated (0.0f, -50.0f));

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    EXPECT_TRUE (trace.events.empty());
    EXPECT_DOUBLE_EQ (level.getValue(), 0.3);
}

//==============================================================================
/** Types into the open value field and presses a key, as the keyboard would. */
void typeInto (ParameterSlider& slider, const juce::String& text, const juce::KeyPress& key)
{
    auto* field = slider.getValueEntry();
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (field->isVisible());
    field->setText (text, true);
    field->keyPressed (key);
    dispatchPendingMessages();
}

TEST_F (EditorHandlingTest, TypedValuesAreOneGestureAndUnreadableOnesChangeNothing)
{
    const juce::KeyPress enter (juce::KeyPress::returnKey), escape (juce::KeyPress::escapeKey);

    struct Case
    {
        ParameterSlider* slider;
        const char* typed;
        juce::KeyPress key;
        const char* shownAfter; // the read-out afterwards, where the value was entered
        bool edited;
    };
    const Case cases[] = {
        { &editor->frequencySliders[0], "120 Hz", enter, "120 Hz", true },
        { &editor->frequencySliders[2], "1.2 kHz", enter, "1.2 kHz", true },
        { &editor->levelSliders[1], "-3", enter, "-3 ", true },
        { &editor->modeSliders[3], "Tube", enter, "Tube", true },
        { &editor->internalGainSlider, "+40 dB", enter, "+20 dB", true },   // clamped
        { &editor->lowCutSlider, "30.0 Hz", enter, "30.0 Hz", true },       // a rounding edge
        { &editor->levelSliders[2], "loud", enter, nullptr, false },         // unreadable: refused
        { &editor->driveSliders[1], "80 %", escape, nullptr, false },        // Escape: nothing entered
    };

    for (const auto& c : cases)
    {
        auto& slider = *c.slider;
        slider.setValue (0.7083333, juce::sendNotificationSync); // +5 on a level knob
        const auto before = slider.getTextFromValue (slider.getValue());
        const auto valueBefore = valueOf (slider.parameter);
        const GestureTrace trace (slider.parameter);

        slider.showValueEntry();
        typeInto (slider, c.typed, c.key);

        SCOPED_TRACE (std::string (c.typed) + " on " + slider.parameter->paramID.toStdString());
        EXPECT_FALSE (slider.getValueEntry()->isVisible()) << "the field closes";
        // ... and no switch takes the focus, where the next Space or Return meant for the host would toggle it.
        EXPECT_EQ (dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent()), nullptr);
        if (c.edited)
        {
            EXPECT_EQ (trace.order(), oneEdit);
            EXPECT_EQ (slider.getTextFromValue (slider.getValue()), juce::String (c.shownAfter));
            EXPECT_FLOAT_EQ (valueOf (slider.parameter), (float) slider.getValue()) << "the host has the value shown";
        }
        else
        {
            EXPECT_TRUE (trace.events.empty());
            EXPECT_EQ (slider.getTextFromValue (slider.getValue()), before);
            EXPECT_EQ (valueOf (slider.parameter), valueBefore);
        }
    }
}

// The field sits over the read-out, or across a selector, and leaves no trace when closed.
TEST_F (EditorHandlingTest, ValueFieldCoversTheReadOutAndGoesWhenFocusMoves)
{
    auto& level = editor->levelSliders[0];
    level.showValueEntry();
    const auto readOut = layout::bandControl (layout::ControlKind::levelKnob, 0).textField();
    EXPECT_EQ (level.getValueEntry()->getBounds().translated (level.getX(), level.getY()), layout::toRectangle (readOut));
    EXPECT_TRUE (level.getValueEntry()->hasKeyboardFocus (false));

    auto& mode = editor->modeSliders[0];
    mode.showValueEntry();
    dispatchPendingMessages();
    EXPECT_FALSE (level.getValueEntry()->isVisible()) << "another field took the focus";
    EXPECT_EQ (mode.getValueEntry()->getBounds().getCentre(), mode.getLocalBounds().getCentre());
    EXPECT_EQ (mode.getValueEntry()->getWidth(), mode.getWidth());
}
} // namespace
