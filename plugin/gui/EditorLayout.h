#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>

/** Where every control of the editor sits, in editor pixels, and what it shows.

    The editor places its controls from this table, and tools/filmstrip paints
    each control's states into the same rectangles of its picture. The editor
    copies a control's knob area out of the frame that matches the control's
    value and everything else out of frame 0, so the two must agree to the
    pixel: both read them from here.
*/
namespace korvane::layout
{
/** A rectangle that can live in a constexpr table (juce::Rectangle cannot). */
struct Box
{
    int x = 0, y = 0, width = 0, height = 0;

    constexpr int getRight() const noexcept { return x + width; }
    constexpr int getBottom() const noexcept { return y + height; }

    constexpr bool operator== (const Box& other) const noexcept
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }

    constexpr bool operator!= (const Box& other) const noexcept { return ! operator== (other); }
};

inline juce::Rectangle<int> toRectangle (Box b) { return { b.x, b.y, b.width, b.height }; }

constexpr int editorWidth = 1280;
constexpr int editorHeight = 520;

/** The picture stacks this many complete renderings of the editor; frame k
    shows every control at k / 100 of its travel. */
constexpr int filmstripFrames = 101;

constexpr int numBands = 4;

/** Band b's left column (level, frequency, mode) starts here; its right
    column (drive, meter, bandwidth, solo) starts rightColumnOffset further. */
constexpr int bandX (int band) noexcept { return 46 + 317 * band; }
constexpr int rightColumnOffset = 137;

enum class ControlKind
{
    versionLabel,
    enableSwitch,
    lowCutKnob,
    highCutKnob,
    internalGainKnob,
    levelKnob,
    driveMeter,
    driveKnob,
    frequencyKnob,
    bandwidthKnob,
    modeSelector,
    soloSwitch
};

/** Where a slider's read-out goes, relative to the slider's bounds. */
enum class TextBoxPlace
{
    none,
    right,
    below
};

struct TextBox
{
    TextBoxPlace place = TextBoxPlace::none;
    int width = 0, height = 0;
};

/** Text colours, ARGB. */
constexpr uint32_t versionTextColour = 0xff207878;
constexpr uint32_t headerTextColour = 0xffb03010;
constexpr uint32_t bandTextColour = 0xffff4018;

/** The version label's font height, before the look-and-feel scales it. */
constexpr float versionFontHeight = 10.3f;

struct Control
{
    ControlKind kind;
    int band;             // 0 to 3; -1 for the header's controls
    Box bounds;
    TextBox textBox;
    uint32_t textColour;  // 0 where the control has no text colour of its own

    /** The part of the bounds the knob is drawn in: the bounds less the text box. */
    constexpr Box knobArea() const noexcept
    {
        switch (textBox.place)
        {
            case TextBoxPlace::right: return { bounds.x, bounds.y, bounds.width - textBox.width, bounds.height };
            case TextBoxPlace::below: return { bounds.x, bounds.y, bounds.width, bounds.height - textBox.height };
            case TextBoxPlace::none:  break;
        }
        return bounds;
    }

    /** Where the toolkit's slider layout puts the read-out: beside the knob
        and centred vertically, or below it and centred horizontally. Empty
        without a text box. */
    constexpr Box textField() const noexcept
    {
        switch (textBox.place)
        {
            case TextBoxPlace::right:
                return { bounds.getRight() - textBox.width, bounds.y + (bounds.height - textBox.height) / 2,
                         textBox.width, textBox.height };
            case TextBoxPlace::below:
                return { bounds.x + (bounds.width - textBox.width) / 2, bounds.getBottom() - textBox.height,
                         textBox.width, textBox.height };
            case TextBoxPlace::none:
                break;
        }
        return {};
    }

    constexpr bool hasTextField() const noexcept { return textBox.place != TextBoxPlace::none; }
};

namespace detail
{
constexpr TextBox headerTextBox { TextBoxPlace::right, 70, 28 };
constexpr TextBox bandTextBox { TextBoxPlace::below, 100, 30 };
constexpr TextBox noTextBox {};
} // namespace detail

/** The controls of the window's header strip. */
constexpr Control versionLabel { ControlKind::versionLabel, -1, { 347, 37, 130, 46 }, detail::noTextBox, versionTextColour };
constexpr Control enableSwitch { ControlKind::enableSwitch, -1, { 1198, 43, 35, 35 }, detail::noTextBox, 0 };
constexpr Control lowCutKnob { ControlKind::lowCutKnob, -1, { 568, 37, 130, 46 }, detail::headerTextBox, headerTextColour };
constexpr Control highCutKnob { ControlKind::highCutKnob, -1, { 800, 37, 130, 46 }, detail::headerTextBox, headerTextColour };
constexpr Control internalGainKnob { ControlKind::internalGainKnob, -1, { 1034, 37, 130, 46 }, detail::headerTextBox,
                                     headerTextColour };

/** The controls of one band, in the order the editor adds them: a band's drive
    knob and its read-out lie over the band's meter. */
constexpr std::array<ControlKind, 7> bandControlKinds { ControlKind::levelKnob,     ControlKind::driveMeter,
                                                        ControlKind::driveKnob,     ControlKind::frequencyKnob,
                                                        ControlKind::bandwidthKnob, ControlKind::modeSelector,
                                                        ControlKind::soloSwitch };

/** Band b's control of the given kind. */
constexpr Control bandControl (ControlKind kind, int band) noexcept
{
    const int left = bandX (band);
    const int right = left + rightColumnOffset;

    switch (kind)
    {
        case ControlKind::levelKnob:     return { kind, band, { left, 149, 100, 121 }, detail::bandTextBox, bandTextColour };
        case ControlKind::driveMeter:    return { kind, band, { right, 238, 100, 36 }, detail::noTextBox, 0 };
        case ControlKind::driveKnob:     return { kind, band, { right, 149, 100, 121 }, detail::bandTextBox, bandTextColour };
        case ControlKind::frequencyKnob: return { kind, band, { left, 308, 100, 121 }, detail::bandTextBox, bandTextColour };
        case ControlKind::bandwidthKnob: return { kind, band, { right, 308, 100, 121 }, detail::bandTextBox, bandTextColour };
        case ControlKind::modeSelector:  return { kind, band, { left, 444, 100, 48 }, detail::noTextBox, bandTextColour };
        case ControlKind::soloSwitch:    return { kind, band, { right, 452, 30, 30 }, detail::noTextBox, 0 };
        case ControlKind::versionLabel:
        case ControlKind::enableSwitch:
        case ControlKind::lowCutKnob:
        case ControlKind::highCutKnob:
        case ControlKind::internalGainKnob:
            break;
    }
    return { kind, band, {}, detail::noTextBox, 0 };
}

constexpr size_t numControls = 5 + bandControlKinds.size() * numBands;

/** Every control, in the order the editor adds them (later ones lie above
    earlier ones): the version label, the enable switch, the three header
    knobs, then band by band. */
constexpr std::array<Control, numControls> allControls() noexcept
{
    std::array<Control, numControls> table {};
    size_t i = 0;

    for (const auto& header : { versionLabel, enableSwitch, lowCutKnob, highCutKnob, internalGainKnob })
        table[i++] = header;

    for (int band = 0; band < numBands; ++band)
        for (auto kind : bandControlKinds)
            table[i++] = bandControl (kind, band);

    return table;
}

constexpr auto controls = allControls();

/** Where a mode selector shows its four modes, relative to its top left: each
    mode's lamp on a circle of 19 px around the switch's centre (50, 24) at
    -135, -45, 45 and 135 degrees (lower left, upper left, upper right, lower
    right), and its name in 12 px type beside the lamp, away from the switch:
    the left names end 8 px left of their lamps, the right names begin 8 px
    right of theirs. Lamp centres are in tenths of a pixel. */
namespace detail
{
struct ModeSpot
{
    int lampX10, lampY10;
    Box name;
};

constexpr int modeLampHitRadius10 = 60; // 6 px: clear of the switch's body (12.5 px) and of the other lamps
constexpr std::array<ModeSpot, 4> modeSpots { {
    { 366, 374, { -36, 29, 65, 17 } },
    { 366, 106, { -36, 2, 65, 17 } },
    { 634, 106, { 71, 2, 65, 17 } },
    { 634, 374, { 71, 29, 65, 17 } },
} };

constexpr bool contains (Box b, int x, int y) noexcept
{
    return x >= b.x && y >= b.y && x < b.getRight() && y < b.getBottom();
}
} // namespace detail

constexpr int numDriveModes = (int) detail::modeSpots.size();

/** The drive mode whose lamp or name lies under the pixel (x, y), given
    relative to a mode selector's top left; -1 for none. */
constexpr int modeAt (int x, int y) noexcept
{
    for (int mode = 0; mode < numDriveModes; ++mode)
    {
        const auto& spot = detail::modeSpots[(size_t) mode];
        const int dx = 10 * x + 5 - spot.lampX10, dy = 10 * y + 5 - spot.lampY10;

        if (dx * dx + dy * dy <= detail::modeLampHitRadius10 * detail::modeLampHitRadius10
            || detail::contains (spot.name, x, y))
            return mode;
    }
    return -1;
}

/** The rectangle of a mode's name, relative to its selector's top left. */
constexpr Box modeNameBox (int mode) noexcept { return detail::modeSpots[(size_t) mode].name; }

/** Whether the control's rectangle changes with its state in the picture:
    everything but the version label, whose text the toolkit writes. */
constexpr bool isDrawnFromFilmstrip (const Control& c) noexcept { return c.kind != ControlKind::versionLabel; }
} // namespace korvane::layout
