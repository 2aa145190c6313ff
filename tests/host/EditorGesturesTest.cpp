// What a DAW hears from the editor while the user works it: the plug-in's
// editor opened through raw VST3, as a Linux DAW opens it (component handler,
// embedded X window, the host's run loop), worked with real X input events,
// and the controller's beginEdit, performEdit and endEdit recorded in order.

#include "XTestInput.h"

#include "korvane/host/vst3/Vst3Instance.h"

#include "ParameterTable.h"
#include "gui/EditorLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace korvane::host::test
{
namespace
{
namespace layout = korvane::layout;
using Kind = ControllerEdit::Kind;

// Time for the plug-in to take in an event and answer it.
constexpr int settleMs = 60;

size_t indexOf (const char* id)
{
    for (size_t i = 0; i < korvane::parameterTable.size(); ++i)
        if (std::string (korvane::parameterTable[i].id) == id)
            return i;
    throw std::logic_error (std::string ("no parameter ") + id);
}

std::string describe (const std::vector<ControllerEdit>& edits)
{
    std::string text;
    for (const auto& e : edits)
        text += (e.kind == Kind::begin ? "begin " : e.kind == Kind::end ? "end " : "perform ") + std::to_string (e.id)
                + (e.kind == Kind::perform ? "=" + std::to_string (e.value) : "") + "; ";
    return text;
}

/** Begin, one or more performs, end: all of one parameter. */
void expectOneGesture (const std::vector<ControllerEdit>& edits, std::uint32_t id)
{
    ASSERT_GE (edits.size(), 3u) << describe (edits);
    EXPECT_EQ (edits.front().kind, Kind::begin) << describe (edits);
    EXPECT_EQ (edits.back().kind, Kind::end) << describe (edits);
    for (size_t i = 0; i < edits.size(); ++i)
    {
        EXPECT_EQ (edits[i].id, id) << describe (edits);
        if (i > 0 && i + 1 < edits.size())
        {
            EXPECT_EQ (edits[i].kind, Kind::perform) << describe (edits);
        }
    }
}

class EditorGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! input.available())
            GTEST_SKIP() << "no X display with the XTEST extension (run under xvfb-run)";

        auto loaded = Vst3Instance::load (juce::File (KORVANE_TEST_BUNDLE));
        ASSERT_TRUE (loaded.ok()) << loaded.error();
        instance = std::move (*loaded);
        ids = instance->parameterIds();

        auto opened = instance->openEditor();
        ASSERT_TRUE (opened.ok()) << opened.error();
        editor = std::move (*opened);
        editor->runFor (500);
        origin = input.screenBoundsOf (editor->window());
        editor->takeEdits();
    }

    void TearDown() override
    {
        editor = nullptr;
        instance = nullptr;
    }

    std::uint32_t idOf (const char* parameter) const { return ids.at (indexOf (parameter)); }

    void moveTo (juce::Point<int> inEditor)
    {
        input.moveTo (origin.x + inEditor.x, origin.y + inEditor.y);
        editor->runFor (settleMs);
    }

    void click (juce::Point<int> inEditor, int button = 1)
    {
        moveTo (inEditor);
        input.press (button);
        editor->runFor (settleMs);
        input.release (button);
        editor->runFor (settleMs);
    }

    static juce::Point<int> centreOf (layout::Box b) { return layout::toRectangle (b).getCentre(); }

    XTestInput input;
    std::unique_ptr<Vst3Instance> instance;
    std::unique_ptr<Vst3Editor> editor;
    std::vector<std::uint32_t> ids;
    ScreenRect origin;
};

TEST_F (EditorGestures, DraggingAKnobIsOneGestureOfRisingValues)
{
    EXPECT_EQ (editor->width(), layout::editorWidth);
    EXPECT_EQ (editor->height(), layout::editorHeight);

    const auto knob = centreOf (layout::bandControl (layout::ControlKind::levelKnob, 1).knobArea());
    moveTo (knob);
    input.press (1);
    editor->runFor (settleMs);
    for (int step = 1; step <= 10; ++step)
        moveTo (knob.translated (0, -5 * step));
    input.release (1);
    editor->runFor (settleMs);

    const auto edits = editor->takeEdits();
    expectOneGesture (edits, idOf ("level2"));
    for (size_t i = 2; i + 1 < edits.size(); ++i)
        EXPECT_GT (edits[i].value, edits[i - 1].value) << describe (edits);
    // 50 px of the 250 that cover the range, from the default 0.5.
    EXPECT_NEAR (edits[edits.size() - 2].value, 0.5 + 50.0 / 250.0, 0.02);
}

TEST_F (EditorGestures, ClickingASwitchOrAModeIsOneGesture)
{
    click (centreOf (layout::bandControl (layout::ControlKind::soloSwitch, 2).bounds));
    auto edits = editor->takeEdits();
    expectOneGesture (edits, idOf ("solo3"));
    EXPECT_EQ (edits.size(), 3u) << describe (edits);
    EXPECT_EQ (edits[1].value, 1.0);

    // The "Comp. fast" lamp of the bass band (at 45 degrees, 19 px from the
    // switch's centre); the toolkit brackets the press inside the selector
    // with an empty gesture first.
    const auto selector = layout::bandControl (layout::ControlKind::modeSelector, 0).bounds;
    click ({ selector.x + 63, selector.y + 11 });
    edits = editor->takeEdits();
    ASSERT_EQ (edits.size(), 5u) << describe (edits);
    EXPECT_EQ (edits[0].kind, Kind::begin);
    EXPECT_EQ (edits[1].kind, Kind::end);
    expectOneGesture ({ edits.begin() + 2, edits.end() }, idOf ("mode1"));
    EXPECT_NEAR (edits[3].value, 2.0 / 9.0, 1.0e-6);
}

// Right-click, "Enter value...", type, Return: one gesture with the typed value.
TEST_F (EditorGestures, ATypedValueIsOneGesture)
{
    const auto knob = centreOf (layout::bandControl (layout::ControlKind::frequencyKnob, 2).knobArea());
    click (knob, 3);

    const auto menus = input.popupWindows();
    ASSERT_EQ (menus.size(), 1u) << "the control's menu is open";
    const auto menu = menus.front();
    EXPECT_TRUE (editor->takeEdits().empty()) << "the right button edits nothing";

    // Two items of equal height: "Reset to default", "Enter value...". The
    // toolkit's menu takes a click only a while after it opened, on the item
    // the pointer has rested on.
    const juce::Point<int> item { menu.x + menu.width / 2 - origin.x, menu.y + menu.height * 3 / 4 - origin.y };
    editor->runFor (400);
    moveTo (item);
    editor->runFor (200);
    click (item);
    EXPECT_TRUE (input.popupWindows().empty()) << "the menu has closed";

    input.type ("1200");
    input.key ("Return");
    editor->runFor (4 * settleMs);

    const auto edits = editor->takeEdits();
    expectOneGesture (edits, idOf ("freq3"));
    ASSERT_EQ (edits.size(), 3u) << describe (edits);
    // The value that shows "1.2 kHz" on 300 Hz .. 6.7 kHz.
    const double hertz = 300.0 * std::pow (6700.0 / 300.0, edits[1].value);
    EXPECT_GE (hertz, 1150.0);
    EXPECT_LT (hertz, 1250.0);
}
// A host that offers items of its own for the parameter: they come last in
// the control's menu, and choosing one reaches the host's target.
TEST_F (EditorGestures, TheHostsOwnItemsEndTheControlsMenu)
{
    editor->setHostMenuItems ({ "Show automation lane" });
    const auto knob = centreOf (layout::bandControl (layout::ControlKind::driveKnob, 3).knobArea());
    click (knob, 3);

    EXPECT_EQ (editor->takeHostMenuRequests(), std::vector<std::uint32_t> { idOf ("drive4") });
    const auto menus = input.popupWindows();
    ASSERT_EQ (menus.size(), 1u) << "the control's menu is open";
    const auto menu = menus.front();

    // The host's item is the bottom one, an item's height (about 22 px) above the menu's edge.
    const juce::Point<int> item { menu.x + menu.width / 2 - origin.x, menu.y + menu.height - 13 - origin.y };
    editor->runFor (400);
    moveTo (item);
    editor->runFor (200);
    click (item);

    EXPECT_EQ (editor->takeChosenHostMenuItems(), std::vector<std::string> { "Show automation lane" });
    EXPECT_TRUE (editor->takeEdits().empty()) << "the host's item edits nothing of the plug-in's";
}
// A host may answer the request for its menu with none: the control's own
// menu opens all the same.
TEST_F (EditorGestures, AHostThatGivesNoMenuGetsTheControlsOwn)
{
    editor->refuseHostMenus();
    click (centreOf (layout::bandControl (layout::ControlKind::soloSwitch, 1).bounds), 3);

    EXPECT_EQ (editor->takeHostMenuRequests(), std::vector<std::uint32_t> { idOf ("solo2") });
    EXPECT_EQ (input.popupWindows().size(), 1u) << "the switch's menu is open";
    EXPECT_TRUE (editor->takeEdits().empty());
}
} // namespace
} // namespace korvane::host::test
