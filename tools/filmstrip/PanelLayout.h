#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Geometry of the editor panel: where every control sits, in frame coordinates.
// The editor copies each control's rectangle out of the frame that matches the
// control's value and everything else out of frame 0, so these rectangles must
// agree exactly with the editor's control bounds (less their text boxes).
namespace filmstrip
{
constexpr int panelWidth = 1280;
constexpr int frameHeight = 520;
constexpr int frameCount = 101;

// JPEG codes the picture in 8 x 8 blocks (no chroma subsampling), and 520 is a
// multiple of 8, so every frame starts on a block row.
constexpr int jpegBlockSize = 8;

enum class ControlStyle
{
    knob,              // band knob, value arc grows from the minimum
    bipolarKnob,       // band knob, value arc grows from the centre
    smallKnob,         // header knob, arc from the minimum
    bipolarSmallKnob,  // header knob, arc from the centre
    modeSelector,      // four-position rotary switch
    driveMeter,        // row of segments lighting left to right
    enableSwitch,      // green lamp
    soloSwitch         // amber lamp
};

struct ControlArea
{
    juce::Rectangle<int> bounds;
    ControlStyle style;
};

struct Caption
{
    juce::String text;
    juce::Rectangle<int> area;
};

int bandX (int band);
juce::String bandName (int band);

// Every rectangle that shows a control's state (frame k for state k/100).
std::vector<ControlArea> controlAreas();

// Dark fields where the editor writes value texts.
std::vector<juce::Rectangle<int>> valueFields();

// Control captions, placed next to their controls.
std::vector<Caption> controlCaptions();

// The largest rectangle of whole 8 x 8 JPEG blocks inside r. Pixels that
// change from frame to frame must stay in here: a block that straddles r's
// edge would otherwise change pixels outside r, which the editor reads from
// frame 0.
juce::Rectangle<int> blockInterior (juce::Rectangle<int> r);
} // namespace filmstrip
