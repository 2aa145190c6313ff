#pragma once

#include "gui/PanelLayout.h"

// Paints the editor panel: the static artwork that every frame shares, and the
// parts of each control that move with its state.
namespace filmstrip
{
class PanelPainter
{
public:
    // Fails (returns false from isReady) when the panel's font family is not
    // installed: a substitute face would silently change the picture.
    PanelPainter();

    bool isReady() const { return ready; }

    // The installed styles of the panel's font family, for the error message.
    juce::String describeFonts() const;

    // Panel, captions, value fields and every control's parts that never
    // move, `scale` device pixels to the panel's pixel.
    juce::Image renderBackground (float scale = 1.0f) const;

    // Paints one control at `travel` (0 .. 1) of its range over the
    // background, inside the control's block interior, as frame
    // travel x 100 of the filmstrip shows it.
    void drawControlFrame (juce::Graphics& g, const ControlArea& control, float travel) const;

    // Paints one control at `travel` of its range over the background.
    // The caller clips to the control's block interior.
    void drawControlState (juce::Graphics& g, const ControlArea& control, float travel) const;

private:
    juce::Font font (float height, bool bold = false) const;

    void drawPanel (juce::Graphics& g) const;
    void drawHeader (juce::Graphics& g) const;
    void drawBandColumn (juce::Graphics& g, int band) const;
    void drawCaptions (juce::Graphics& g) const;
    void drawValueField (juce::Graphics& g, juce::Rectangle<int> field) const;
    void drawControlBase (juce::Graphics& g, const ControlArea& control) const;
    void drawKnobBase (juce::Graphics& g, const ControlArea& control) const;
    void drawModeSelectorBase (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawMeterBase (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawLampBase (juce::Graphics& g, const ControlArea& control) const;

    void drawKnobState (juce::Graphics& g, const ControlArea& control, float travel) const;
    void drawModeSelectorState (juce::Graphics& g, juce::Rectangle<int> area, float travel) const;
    void drawMeterState (juce::Graphics& g, juce::Rectangle<int> area, float travel) const;
    void drawLampState (juce::Graphics& g, const ControlArea& control, float travel) const;

    juce::Typeface::Ptr regularFace, boldFace;
    bool ready = false;
};
} // namespace filmstrip
