/*
 * Turns the editor's layout table into the geometry that the panel picture is painted from.
 * controlAreas and valueFields filter that one table, so their rectangles follow the editor's own,
 * while caption positions are numbers kept here, shifted per band. blockInterior works apart from
 * the table and shrinks a rectangle to whole JPEG blocks. The lists are built afresh on each call
 * and no state is kept.
 */
#include "gui/PanelLayout.h"

#include "ParameterTable.h"

namespace filmstrip
{
namespace
{
namespace layout = korvane::layout;

constexpr int bandCount = layout::numBands;
constexpr int driveColumnOffset = layout::rightColumnOffset;

// 13 gives (13 + 7) / 8 * 8 = 16, and 16 stays 16. Integer division truncates toward zero, so both
// helpers expect coordinates that are not negative.
int roundUpToBlock (int v)   { return (v + jpegBlockSize - 1) / jpegBlockSize * jpegBlockSize; }
int roundDownToBlock (int v) { return v / jpegBlockSize * jpegBlockSize; }

ControlStyle styleOf (layout::ControlKind kind)
{
    switch (kind)
    {
        case layout::ControlKind::enableSwitch:     return ControlStyle::enableSwitch;
        case layout::ControlKind::lowCutKnob:
        case layout::ControlKind::highCutKnob:      return ControlStyle::smallKnob;
        case layout::ControlKind::internalGainKnob: return ControlStyle::bipolarSmallKnob;
        case layout::ControlKind::levelKnob:        return ControlStyle::bipolarKnob;
        case layout::ControlKind::driveMeter:       return ControlStyle::driveMeter;
        case layout::ControlKind::driveKnob:
        case layout::ControlKind::frequencyKnob:
        case layout::ControlKind::bandwidthKnob:    return ControlStyle::knob;
        case layout::ControlKind::modeSelector:     return ControlStyle::modeSelector;
        case layout::ControlKind::soloSwitch:       return ControlStyle::soloSwitch;
        case layout::ControlKind::versionLabel:     break;
    }
    jassertfalse;  // the version label's text is the toolkit's, not the picture's
    return ControlStyle::knob;
}
} // namespace

juce::String bandName (int band)
{
    return korvane::bandNames[static_cast<size_t> (band)];
}

// In the editor's stacking order: where two areas overlap (a meter and the
// drive knob above it), the later one is painted last.
std::vector<ControlArea> controlAreas()
{
    std::vector<ControlArea> areas;
    // The result keeps the table's order, so moving an entry there changes which control is
    // painted last. styleOf has no style for the version label, hence the filter comes first.
    for (const auto& control : layout::controls)
        if (layout::isDrawnFromFilmstrip (control))
            areas.push_back ({ layout::toRectangle (control.knobArea()), styleOf (control.kind) });
    return areas;
}

std::vector<juce::Rectangle<int>> valueFields()
{
    std::vector<juce::Rectangle<int>> fields;
    for (const auto& control : layout::controls)
        if (control.hasTextField())
            fields.push_back (layout::toRectangle (control.textField()));
    return fields;
}

std::vector<Caption> controlCaptions()
{
    // Header captions sit above knob and read-out together.
    std::vector<Caption> captions {
        { "Low cut", { 568, 14, 130, 18 } },
        { "High cut", { 800, 14, 130, 18 } },
        { "Int. gain", { 1034, 14, 130, 18 } },
        { "Enable", { 1180, 14, 71, 18 } },
    };

    for (int band = 0; band < bandCount; ++band)
    {
        const int x = bandX (band);
        const int xd = x + driveColumnOffset;
        captions.push_back ({ "Level", { x, 131, 100, 16 } });
        captions.push_back ({ "Drive", { xd, 131, 100, 16 } });
        captions.push_back ({ "Frequency", { x, 290, 100, 16 } });
        captions.push_back ({ "Bandwidth", { xd, 290, 100, 16 } });
        // drawCaptions left-aligns the caption whose text is exactly this one, so a new wording
        // has to be made there too.
        captions.push_back ({ "Solo", { xd + 34, 459, 60, 16 } });
    }

    return captions;
}

juce::Rectangle<int> blockInterior (juce::Rectangle<int> r)
{
    const int left = roundUpToBlock (r.getX());
    const int top = roundUpToBlock (r.getY());
    const int right = roundDownToBlock (r.getRight());
    const int bottom = roundDownToBlock (r.getBottom());
    // An x range of 13 to 113 becomes 16 to 112. One too narrow to hold a block, such as 9 to 15,
    // gives 16 and 8; jmax turns the width of -8 into 0.
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}
} // namespace filmstrip
