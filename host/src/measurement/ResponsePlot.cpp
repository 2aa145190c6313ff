/*
 * Draws a magnitude response into an image, with a logarithmic frequency axis and a linear decibel
 * axis, and turns a parameter list into lines of text. The caller first has a PlotGeometry fitted
 * to its points, then passes points, title and that geometry to the renderer. The drawing helpers
 * place everything through the same geometry, which keeps grid, labels and curve aligned. Painting
 * goes from back to front: level grid, frequency grid, frame, curve, title.
 */
#include "korvane/host/measurement/ResponsePlot.h"

#include <algorithm>
#include <cmath>

namespace korvane::host
{
namespace
{
const juce::Colour background (0xffffffff);
const juce::Colour minorGrid (0xffeceff2);
const juce::Colour majorGrid (0xffc5cbd3);
const juce::Colour zeroLine (0xff7d8794);
const juce::Colour text (0xff2b2f36);

juce::Font plotFont (float height, int style = juce::Font::plain)
{
    return juce::Font ("Liberation Sans", height, style);
}

juce::String frequencyLabel (double frequency)
{
    return frequency >= 1000.0 ? juce::String (frequency / 1000.0, 0) + " kHz" : juce::String (frequency, 0) + " Hz";
}

juce::String decibelLabel (double db)
{
    // Rounding comes before the sign test, so 0.3 and -0.3 both read "0 dB" without a sign.
    // Negative numbers bring their own minus.
    const auto whole = static_cast<int> (std::lround (db));
    return (whole > 0 ? "+" : "") + juce::String (whole) + " dB";
}

void drawFrequencyGrid (juce::Graphics& g, const PlotGeometry& geometry)
{
    const auto& area = geometry.area;

    // Steps through 1, 10, 100 and so on, times 1 to 9, and drops what lies outside the axis. For
    // an axis from 20 to 20000, decade 10 contributes 20 to 90 and decade 10000 contributes 10000
    // and 20000.
    for (double decade = 1.0; decade < geometry.highestFrequency; decade *= 10.0)
    {
        for (int multiple = 1; multiple <= 9; ++multiple)
        {
            const double f = decade * multiple;

            if (f < geometry.lowestFrequency || f > geometry.highestFrequency)
                continue;

            const float x = geometry.xForFrequency (f);
            g.setColour (multiple == 1 ? majorGrid : minorGrid);
            g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());

            if (multiple == 1)
            {
                g.setColour (text);
                g.setFont (plotFont (15.0f));
                // The box is 80 wide and starts 40 left of the line, which centres the label under
                // it.
                g.drawText (frequencyLabel (f), juce::Rectangle<float> (x - 40.0f, area.getBottom() + 6.0f, 80.0f, 20.0f),
                            juce::Justification::centredTop);
            }
        }
    }

    g.setColour (text);
    g.setFont (plotFont (15.0f));
    g.drawText ("Frequency", juce::Rectangle<float> (area.getX(), area.getBottom() + 30.0f, area.getWidth(), 20.0f),
                juce::Justification::centredTop);
}

void drawLevelGrid (juce::Graphics& g, const PlotGeometry& geometry)
{
    const auto& area = geometry.area;
    const double span = geometry.highestDb - geometry.lowestDb;
    const double step = span <= 36.0 ? 3.0 : 6.0;

    for (double db = geometry.lowestDb; db <= geometry.highestDb + 1.0e-9; db += step)
    {
        const float y = geometry.yForDb (db);
        // fmod keeps the sign of its first argument, so without abs a level of -9 would give -3
        // and pass the test. With abs, -12 and -6 are labelled and -9 is not.
        const bool labelled = std::fmod (std::abs (db), 6.0) < 1.0e-9;
        g.setColour (std::abs (db) < 1.0e-9 ? zeroLine : (labelled ? majorGrid : minorGrid));
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());

        if (labelled)
        {
            g.setColour (text);
            g.setFont (plotFont (15.0f));
            g.drawText (decibelLabel (db), juce::Rectangle<float> (0.0f, y - 10.0f, area.getX() - 8.0f, 20.0f),
                        juce::Justification::centredRight);
        }
    }
}

void drawCurve (juce::Graphics& g, const std::vector<ResponsePoint>& points, const PlotGeometry& geometry)
{
    if (points.empty())
        return;

    juce::Path curve;
    // A path's first lineTo would otherwise start at the origin and draw a stray line from the
    // image corner.
    curve.startNewSubPath (geometry.xForFrequency (points.front().frequency), geometry.yForDb (points.front().magnitudeDb));

    for (const auto& p : points)
        curve.lineTo (geometry.xForFrequency (p.frequency), geometry.yForDb (p.magnitudeDb));

    juce::Graphics::ScopedSaveState clip (g);
    // Levels beyond the axis map to places outside the frame, and the clip cuts them there. The
    // saved state ends with this function; otherwise the title, drawn later above the area, would
    // be clipped away.
    g.reduceClipRegion (geometry.area.toNearestInt());
    g.setColour (responseCurveColour());
    g.strokePath (curve, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawTitle (juce::Graphics& g, const juce::StringArray& title, const PlotGeometry& geometry)
{
    float y = 14.0f;

    for (int i = 0; i < title.size(); ++i)
    {
        // Starting at 14, the heading ends at 40 and each further line takes 20. In the area set
        // by plotGeometryFor(), whose top is 100, three further lines fit above the plot.
        const float lineHeight = i == 0 ? 26.0f : 20.0f;
        g.setColour (text);
        g.setFont (i == 0 ? plotFont (22.0f, juce::Font::bold) : plotFont (16.0f));
        g.drawText (title[i], juce::Rectangle<float> (geometry.area.getX(), y, geometry.area.getWidth(), lineHeight),
                    juce::Justification::centredLeft);
        y += lineHeight;
    }
}

} // namespace

float PlotGeometry::xForFrequency (double frequency) const
{
    // The position is 0 at the lowest frequency and 1 at the highest. From 20 to 20000, 200 lies
    // at log 10 / log 1000, a third of the width. Frequencies must be above zero; those outside
    // the range are not clamped.
    const double position = std::log (frequency / lowestFrequency) / std::log (highestFrequency / lowestFrequency);
    return area.getX() + static_cast<float> (position) * area.getWidth();
}

float PlotGeometry::yForDb (double db) const
{
    // Measured down from the top because y grows downwards: between 12 and -12 dB, a level of 6
    // lies a quarter of the way down.
    const double position = (highestDb - db) / (highestDb - lowestDb);
    return area.getY() + static_cast<float> (position) * area.getHeight();
}

PlotGeometry plotGeometryFor (const std::vector<ResponsePoint>& points, int width, int height)
{
    PlotGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    // Leaves 80 on the left for level labels, 30 on the right, 100 above for the title and 60
    // below for frequency labels and the axis name. An 800 by 500 image gets an area of 690 by
    // 340.
    geometry.area = juce::Rectangle<float> (80.0f, 100.0f, static_cast<float> (width) - 110.0f, static_cast<float> (height) - 160.0f);

    for (const auto& p : points)
    {
        // Deep notches would squash everything else; the curve runs off the bottom instead.
        const double db = std::max (p.magnitudeDb, -48.0);

        // The range only grows, in steps of 6 that keep the edges on the grid's rhythm, until the
        // level is at least 1 dB inside. With a top of 12, a level of 11.5 raises it to 18.
        while (db > geometry.highestDb - 1.0)
            geometry.highestDb += 6.0;

        while (db < geometry.lowestDb + 1.0)
            geometry.lowestDb -= 6.0;
    }

    return geometry;
}

juce::Colour responseCurveColour()
{
    return juce::Colour (0xffd4541c);
}

juce::Image renderResponsePlot (const std::vector<ResponsePoint>& points, const juce::StringArray& title,
                                const PlotGeometry& geometry)
{
    juce::Image image (juce::Image::RGB, geometry.width, geometry.height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    drawLevelGrid (g, geometry);
    drawFrequencyGrid (g, geometry);
    g.setColour (majorGrid);
    g.drawRect (geometry.area, 1.0f);
    drawCurve (g, points, geometry);
    drawTitle (g, title, geometry);
    return image;
}

juce::StringArray describeChangedParameters (const std::vector<ParameterInfo>& parameters, int lineLength)
{
    juce::StringArray items;

    for (const auto& p : parameters)
    {
        if (std::abs (p.value - p.defaultValue) < 1.0e-6f)
            continue;

        auto item = p.name + " " + p.text.trim();

        if (p.label.isNotEmpty())
            item << " " << p.label;

        items.add (item);
    }

    if (items.isEmpty())
        return { "Defaults" };

    juce::StringArray lines;
    juce::String line;

    for (const auto& item : items)
    {
        // The 2 stands for the ", " between items. With a limit of 20, a line of 12 takes an item
        // of 6 but not one of 7. The comma closing a broken line is not counted, and an item
        // longer than the limit gets its own line unsplit.
        if (line.isNotEmpty() && line.length() + 2 + item.length() > lineLength)
        {
            lines.add (line + ",");
            line.clear();
        }

        line << (line.isEmpty() ? "" : ", ") << item;
    }

    lines.add (line);
    return lines;
}

} // namespace korvane::host
