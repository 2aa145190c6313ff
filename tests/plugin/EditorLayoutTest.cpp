// The layout table that the editor and the picture renderer share, against
// the panel's measures written out by hand.

#include "gui/EditorLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
namespace layout = korvane::layout;
using Kind = layout::ControlKind;
using layout::Box;

// One expected entry, found by kind and band; band is -1 for the header controls. The knob area is
// the bounds less the text field. A level knob 121 high with a 30 high field below leaves 91, so
// its field starts at 149 + 91 = 240. A header knob 130 wide with a 70 wide field leaves 60.
struct Row
{
    Kind kind;
    int band;
    Box bounds, knobArea, textField;  // textField empty where there is none
    uint32_t textColour;
};

// At least one row per kind, spread over the bands.
const Row rows[] = {
    { Kind::versionLabel, -1, { 347, 37, 130, 46 }, { 347, 37, 130, 46 }, {}, 0xff207878 },
    { Kind::enableSwitch, -1, { 1198, 43, 35, 35 }, { 1198, 43, 35, 35 }, {}, 0 },
    { Kind::lowCutKnob, -1, { 568, 37, 130, 46 }, { 568, 37, 60, 46 }, { 628, 46, 70, 28 }, 0xffb03010 },
    { Kind::highCutKnob, -1, { 800, 37, 130, 46 }, { 800, 37, 60, 46 }, { 860, 46, 70, 28 }, 0xffb03010 },
    { Kind::internalGainKnob, -1, { 1034, 37, 130, 46 }, { 1034, 37, 60, 46 }, { 1094, 46, 70, 28 }, 0xffb03010 },
    { Kind::levelKnob, 0, { 46, 149, 100, 121 }, { 46, 149, 100, 91 }, { 46, 240, 100, 30 }, 0xffff4018 },
    { Kind::driveKnob, 1, { 500, 149, 100, 121 }, { 500, 149, 100, 91 }, { 500, 240, 100, 30 }, 0xffff4018 },
    { Kind::driveMeter, 2, { 817, 238, 100, 36 }, { 817, 238, 100, 36 }, {}, 0 },
    { Kind::frequencyKnob, 3, { 997, 308, 100, 121 }, { 997, 308, 100, 91 }, { 997, 399, 100, 30 }, 0xffff4018 },
    { Kind::bandwidthKnob, 0, { 183, 308, 100, 121 }, { 183, 308, 100, 91 }, { 183, 399, 100, 30 }, 0xffff4018 },
    { Kind::modeSelector, 1, { 363, 444, 100, 48 }, { 363, 444, 100, 48 }, {}, 0xffff4018 },
    { Kind::soloSwitch, 3, { 1134, 452, 30, 30 }, { 1134, 452, 30, 30 }, {}, 0 },
};

// Boxes are compared as text so that a failure prints all four numbers, such as "46, 149, 100,
// 121".
std::string describe (Box b)
{
    return std::to_string (b.x) + ", " + std::to_string (b.y) + ", " + std::to_string (b.width) + ", "
           + std::to_string (b.height);
}

TEST (EditorLayout, ControlsHaveThePanelsRectanglesTextFieldsAndColours)
{
    for (const auto& row : rows)
    {
        // Looked up by kind and band, not by index, so this test does not depend on the order of
        // the table.
        const auto found = std::find_if (layout::controls.begin(), layout::controls.end(), [&row] (const auto& c)
                                         { return c.kind == row.kind && c.band == row.band; });
        // This has to stop the test, because found is dereferenced below.
        ASSERT_NE (found, layout::controls.end()) << describe (row.bounds);
        SCOPED_TRACE (describe (row.bounds));

        EXPECT_EQ (describe (found->bounds), describe (row.bounds));
        EXPECT_EQ (describe (found->knobArea()), describe (row.knobArea));
        // A default Box in the row stands for no text field.
        EXPECT_EQ (found->hasTextField(), row.textField != Box {});
        if (found->hasTextField())
        {
            EXPECT_EQ (describe (found->textField()), describe (row.textField));
        }
        EXPECT_EQ (found->textColour, row.textColour);
    }
}

TEST (EditorLayout, BandsRepeatEvery317PixelsWithTheRightColumn137FurtherRight)
{
    // The left edges are written out, not computed, so a wrong step in the table cannot repeat
    // itself here. Band 2 starts at 46 + 2 * 317 = 680 and its right column at 680 + 137 = 817.
    const int lefts[] = { 46, 363, 680, 997 };
    for (int band = 0; band < layout::numBands; ++band)
    {
        const int x = lefts[band];
        EXPECT_EQ (layout::bandControl (Kind::levelKnob, band).bounds.x, x);
        EXPECT_EQ (layout::bandControl (Kind::modeSelector, band).bounds.x, x);
        EXPECT_EQ (layout::bandControl (Kind::soloSwitch, band).bounds.x, x + 137);
        EXPECT_EQ (layout::bandControl (Kind::driveMeter, band).bounds.x, x + 137);
    }
}

TEST (EditorLayout, ListsEveryControlOnceInTheEditorsStackingOrderInsideTheWindow)
{
    // Version label, enable, three header knobs, then seven controls per band.
    ASSERT_EQ (layout::controls.size(), 33u);
    EXPECT_EQ (layout::controls[0].kind, Kind::versionLabel);
    EXPECT_EQ (layout::controls[4].kind, Kind::internalGainKnob);

    // The order matters where controls overlap: the meter spans y 238 to 274 and the drive knob in
    // the same column 149 to 270, so the knob has to come after the meter.
    const Kind bandOrder[] = { Kind::levelKnob,     Kind::driveMeter,   Kind::driveKnob, Kind::frequencyKnob,
                               Kind::bandwidthKnob, Kind::modeSelector, Kind::soloSwitch };
    // Five header entries come first. Index 12 gives (12 - 5) % 7 = 0 and 7 / 7 = 1, the level
    // knob of band 1.
    for (size_t i = 5; i < layout::controls.size(); ++i)
    {
        EXPECT_EQ (layout::controls[i].kind, bandOrder[(i - 5) % 7]) << i;
        EXPECT_EQ (layout::controls[i].band, (int) (i - 5) / 7) << i;
    }

    int textFields = 0;
    for (const auto& c : layout::controls)
    {
        EXPECT_GE (c.bounds.x, 0);
        EXPECT_GE (c.bounds.y, 0);
        EXPECT_LE (c.bounds.getRight(), 1280) << describe (c.bounds);
        EXPECT_LE (c.bounds.getBottom(), 520) << describe (c.bounds);
        textFields += c.hasTextField() ? 1 : 0;
    }
    // Three header knobs, then level, drive, frequency and bandwidth in each of four bands, make
    // 19.
    EXPECT_EQ (textFields, 3 + 4 * 4);
}
} // namespace
