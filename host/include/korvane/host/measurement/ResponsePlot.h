#pragma once

#include "korvane/host/session/PluginSession.h"
#include "korvane/host/measurement/ResponseMeasurement.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvane::host
{

/** Where a response plot puts frequencies and levels: a logarithmic frequency
    axis from 10 Hz to 24 kHz, and a dB axis of at least -12 to +12 dB,
    widened in 6 dB steps until every point fits. */
struct PlotGeometry
{
    int width = 1200;
    int height = 640;
    juce::Rectangle<float> area;   // the plotting area inside the labels
    double lowestFrequency = 10.0;
    double highestFrequency = 24000.0;
    double lowestDb = -12.0;
    double highestDb = 12.0;

    float xForFrequency (double frequency) const;
    float yForDb (double db) const;
};

PlotGeometry plotGeometryFor (const std::vector<ResponsePoint>& points, int width = 1200, int height = 640);

/** The colour the response curve is drawn in. */
juce::Colour responseCurveColour();

/** Draws the response: grid, labelled axes, the curve, and a title of one or
    more lines (the first in bold). */
juce::Image renderResponsePlot (const std::vector<ResponsePoint>& points, const juce::StringArray& title,
                                const PlotGeometry& geometry);

/** The parameters that differ from their defaults, as the plug-in names and
    shows them ("Bass level +6.0 dB"), joined into lines of at most
    `lineLength` characters. "Defaults" when nothing differs. */
juce::StringArray describeChangedParameters (const std::vector<ParameterInfo>& parameters, int lineLength = 120);

} // namespace korvane::host
