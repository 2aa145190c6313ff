#pragma once

#include "gui/EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Geometry of the editor panel in frame coordinates. The controls' rectangles
// come from the editor's own layout table (plugin/gui/EditorLayout.h): the
// editor copies each control's knob area out of the frame that matches the
// control's value and everything else out of frame 0.
namespace filmstrip
{
constexpr int panelWidth = korvane::layout::editorWidth;
constexpr int frameHeight = korvane::layout::editorHeight;
constexpr int frameCount = korvane::layout::filmstripFrames;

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

constexpr int bandX (int band) { return korvane::layout::bandX (band); }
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
