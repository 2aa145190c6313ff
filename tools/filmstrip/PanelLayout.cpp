/*
 * Lays out the panel as lists of pixel rectangles and trims a rectangle to whole JPEG blocks. Each
 * list starts with the header's entries and then repeats one set of offsets for the four bands,
 * counted from bandX and from a second column 137 px to its right. PanelPainter takes its fields,
 * controls and captions from these lists, which are built anew on every call. Their coordinates
 * are separate literals, so moving a knob means moving its read-out and caption as well.
 */
#include "PanelLayout.h"

#include "ParameterTable.h"

namespace filmstrip
{
namespace
{
constexpr int bandCount = 4;
constexpr int driveColumnOffset = 137;

int roundUpToBlock (int v)   { return (v + jpegBlockSize - 1) / jpegBlockSize * jpegBlockSize; }
int roundDownToBlock (int v) { return v / jpegBlockSize * jpegBlockSize; }
} // namespace

int bandX (int band) { return 46 + 317 * band; }

juce::String bandName (int band)
{
    return korvane::bandNames[static_cast<size_t> (band)];
}

std::vector<ControlArea> controlAreas()
{
    std::vector<ControlArea> areas {
        { { 1198, 43, 35, 35 }, ControlStyle::enableSwitch },
        { { 568, 37, 60, 46 }, ControlStyle::smallKnob },
        { { 800, 37, 60, 46 }, ControlStyle::smallKnob },
        { { 1034, 37, 60, 46 }, ControlStyle::bipolarSmallKnob },
    };

    for (int band = 0; band < bandCount; ++band)
    {
        const int x = bandX (band);
        const int xd = x + driveColumnOffset;
        areas.push_back ({ { x, 149, 100, 91 }, ControlStyle::bipolarKnob });   // level
        areas.push_back ({ { xd, 238, 100, 36 }, ControlStyle::driveMeter });
        areas.push_back ({ { xd, 149, 100, 91 }, ControlStyle::knob });         // drive
        areas.push_back ({ { x, 308, 100, 91 }, ControlStyle::knob });          // frequency
        areas.push_back ({ { xd, 308, 100, 91 }, ControlStyle::knob });         // bandwidth
        areas.push_back ({ { x, 444, 100, 48 }, ControlStyle::modeSelector });
        areas.push_back ({ { xd, 452, 30, 30 }, ControlStyle::soloSwitch });
    }

    return areas;
}

std::vector<juce::Rectangle<int>> valueFields()
{
    // Each header field begins where its knob's rectangle ends, as in 568 + 60 = 628. The band
    // fields do the same downwards: 149 + 91 = 240 and 308 + 91 = 399.
    std::vector<juce::Rectangle<int>> fields { { 628, 46, 70, 28 }, { 860, 46, 70, 28 }, { 1094, 46, 70, 28 } };

    for (int band = 0; band < bandCount; ++band)
    {
        const int x = bandX (band);
        for (int y : { 240, 399 })
        {
            fields.push_back ({ x, y, 100, 30 });
            fields.push_back ({ x + driveColumnOffset, y, 100, 30 });
        }
    }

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
        captions.push_back ({ "Solo", { xd + 34, 459, 60, 16 } });
    }

    return captions;
}

// Rounds the near edges up and the far edges down: { 46, 149, 100, 91 } ends at 146 and 240 and
// becomes { 48, 152, 96, 88 }. A span without a whole block, such as 9 to 15, gives 16 and 8, and
// jmax turns the resulting -8 into an empty size.
juce::Rectangle<int> blockInterior (juce::Rectangle<int> r)
{
    const int left = roundUpToBlock (r.getX());
    const int top = roundUpToBlock (r.getY());
    const int right = roundDownToBlock (r.getRight());
    const int bottom = roundDownToBlock (r.getBottom());
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}
} // namespace filmstrip
