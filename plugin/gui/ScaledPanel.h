#pragma once

#include "gui/PanelPainter.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <optional>
#include <vector>

namespace korvane::gui
{
/** The panel drawn at a pixel density other than the picture's (a window
    scale, or a screen of another scale): the painter that renders the
    filmstrip paints it again at the density of the device, so strokes and
    text come out sharp instead of the picture's pixels being enlarged. */
class ScaledPanel
{
public:
    /** Device pixels per panel pixel where `g` draws. */
    static float densityOf (const juce::Graphics& g);

    /** At the picture's own density the picture itself is drawn. */
    static bool isPictureDensity (float density) { return std::abs (density - 1.0f) < 1.0e-3f; }

    /** Whether the panel's font is installed; without it the picture is drawn, enlarged. */
    bool canDraw();

    /** The background (frame 0 without its moving parts) over the whole panel. */
    void drawBackground (juce::Graphics& g, float density);

    /** The moving parts of one control at `frame` of the filmstrip, over the
        background the editor has painted. `g` draws in the control's own
        coordinates; `knobArea` is the part of the control the picture would
        be copied to, in panel coordinates. */
    void drawControl (juce::Graphics& g, juce::Point<int> controlPosition, juce::Rectangle<int> knobArea, int frame,
                      int lastFrame);

private:
    const filmstrip::PanelPainter& painter();

    std::optional<filmstrip::PanelPainter> painterAtFirstUse;  // looking up the fonts is slow: only when needed
    const std::vector<filmstrip::ControlArea> areas = filmstrip::controlAreas();
    juce::Image background;
    float backgroundDensity = 0.0f;
};
} // namespace korvane::gui
