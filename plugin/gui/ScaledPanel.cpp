/*
 * Paints the panel from one painter and one cached background image. The painter is built by
 * whichever call needs it first. The background is rendered again only when the density changes,
 * and drawControl adds a control's moving parts over it.
 */
#include "gui/ScaledPanel.h"

namespace korvane::gui
{
float ScaledPanel::densityOf (const juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

const filmstrip::PanelPainter& ScaledPanel::painter()
{
    if (! painterAtFirstUse)
        painterAtFirstUse.emplace();
    return *painterAtFirstUse;
}

bool ScaledPanel::canDraw() { return painter().isReady(); }

void ScaledPanel::drawBackground (juce::Graphics& g, float density)
{
    // Rendered once per density: the same pixels every paint, copied 1:1 to the device.
    if (! background.isValid() || ! juce::approximatelyEqual (density, backgroundDensity))
    {
        background = painter().renderBackground (density);
        backgroundDensity = density;
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // At density 1.5 the image has 1.5 pixels to the panel's pixel, so a scale of 1 / 1.5 cancels
    // the context's own.
    g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / density));
}

void ScaledPanel::drawControl (juce::Graphics& g, juce::Point<int> controlPosition, juce::Rectangle<int> knobArea,
                               int frame, int lastFrame)
{
    // The editor has painted the background under the control already.
    const juce::Graphics::ScopedSaveState saved (g);
    // Still in the control's coordinates: an area at x 110 of a control at x 100 clips at 10. The
    // translation below then moves to panel coordinates.
    g.reduceClipRegion (knobArea - controlPosition);
    g.addTransform (juce::AffineTransform::translation (-controlPosition.toFloat()));

    for (const auto& area : areas)
        if (area.bounds == knobArea)
            painter().drawControlFrame (g, area, (float) frame / (float) lastFrame);
}
} // namespace korvane::gui
