/*
 * Paints the panel in two layers. renderBackground draws what does not depend on a control's
 * state, from the panel's gradient up to the captions, and drawControlFrame adds the parts of one
 * control that move or light up for a travel from 0 to 1. Both layers take their positions from
 * the same geometry constants, which is what keeps a pointer, arc or lit lamp exactly on its base.
 * The constructor loads the two typefaces that the text is drawn with, and the drawing methods
 * keep no state between calls.
 */
#include "gui/PanelPainter.h"

namespace filmstrip
{
namespace
{
using juce::Colour;
using juce::Point;
using juce::Rectangle;

const juce::String fontFamily { "Liberation Sans" };

// Rotary travel: 270 degrees, from lower left through the top to lower right.
constexpr float startAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float endAngle = 0.75f * juce::MathConstants<float>::pi;

float angleAt (float travel) { return startAngle + travel * (endAngle - startAngle); }

namespace palette
{
const Colour panelTop { 0xff34373d };
const Colour panelBottom { 0xff25272c };
const Colour headerTop { 0xff1d1f23 };
const Colour headerBottom { 0xff141518 };
const Colour columnTop { 0xff3d4148 };
const Colour columnBottom { 0xff2f3237 };
const Colour edgeLight { 0x30ffffff };
const Colour edgeDark { 0xa0000000 };
const Colour field { 0xff0a0a0c };
const Colour caption { 0xffc5cad2 };
const Colour dimText { 0xff8a9099 };
const Colour title { 0xffeceff3 };
const Colour brand { 0xff2fa8a6 };
const Colour accent { 0xffff6a2a };
const Colour track { 0xff141518 };
const Colour tick { 0xff9aa0a8 };
const Colour pointer { 0xfff2f2f2 };
const Colour enableLit { 0xff2ee872 };
const Colour enableOff { 0xff12281a };
const Colour soloLit { 0xffffbf2e };
const Colour soloOff { 0xff3a2c10 };
const Colour meterGreen { 0xff45e07a };
const Colour meterAmber { 0xffffbe34 };
const Colour meterRed { 0xffff4a2a };
} // namespace palette

// Sizes are in frame pixels and the radii count from the knob's centre. The base uses the tick,
// track and body values, the state uses the track and pointer values, so a changed track moves
// both layers together.
struct KnobGeometry
{
    Point<float> centreOffset;  // from the control rectangle's top left
    float tickRadius;           // 0: no scale
    float trackRadius;
    float trackWidth;
    float bodyRadius;
    float pointerInner;
    float pointerOuter;
    float pointerWidth;
};

// Both sizes keep their moving parts (value arc, pointer) well inside the
// block interior of every instance: the band knobs inside 39 px of the centre,
// the header knobs inside 18 px.
const KnobGeometry bandKnob { { 50.0f, 43.5f }, 41.0f, 34.0f, 4.5f, 25.0f, 8.0f, 20.5f, 3.0f };
// The tick radius of 0 makes drawKnobBase leave out the dots around the header knobs.
const KnobGeometry headerKnob { { 30.0f, 23.0f }, 0.0f, 16.0f, 3.0f, 12.0f, 3.0f, 10.0f, 2.2f };

bool isHeaderKnob (ControlStyle s) { return s == ControlStyle::smallKnob || s == ControlStyle::bipolarSmallKnob; }
bool isBipolar (ControlStyle s)    { return s == ControlStyle::bipolarKnob || s == ControlStyle::bipolarSmallKnob; }
bool isKnob (ControlStyle s)
{
    return s == ControlStyle::knob || s == ControlStyle::bipolarKnob || isHeaderKnob (s);
}

// Any style that is no header knob gets the band geometry, so the result means something only
// where isKnob holds.
const KnobGeometry& geometryFor (ControlStyle s) { return isHeaderKnob (s) ? headerKnob : bandKnob; }

// A band knob whose rectangle starts at (100, 150) has its centre at (150, 193.5). Base and state
// both ask here, so they cannot drift apart.
Point<float> knobCentre (const ControlArea& c)
{
    return c.bounds.getPosition().toFloat() + geometryFor (c.style).centreOffset;
}

// Mode selector: a small rotary switch with a lamp at each of its four positions.
const Point<float> selectorCentreOffset { 50.0f, 24.0f };
constexpr float selectorBodyRadius = 12.5f;
// With its 1 px dark ring a lamp reaches inwards to 19 - 3.6 = 15.4, and with the lit halo to
// 14.8, so both stay clear of the knob body's radius of 12.5.
constexpr float selectorLampRadius = 19.0f;
constexpr float selectorLampSize = 2.6f;
constexpr int modeCount = 4;
// Indexed by mode, in the order of the positions from lower left clockwise. Raising modeCount
// without adding names would leave null pointers at the end of this table.
const char* const modeNames[modeCount] = { "Transistor", "Tube", "Comp. fast", "Comp. slow" };

// Drive meter: a row of segments along the bottom of the drive read-out.
constexpr int meterSegments = 12;
// Pitch less width leaves a gap of 2 px. The twelfth segment starts at 9 + 11 * 7 = 86 and ends 91
// px from the control's left edge, which the rectangle has to have room for.
constexpr float meterSegmentPitch = 7.0f;
constexpr float meterSegmentWidth = 5.0f;
const Rectangle<float> meterFirstSegment { 9.0f, 25.0f, meterSegmentWidth, 5.0f };

// Lamps: the glass radius and the bezel radius, centred in the switch.
struct LampGeometry
{
    Point<float> centreOffset;
    float glassRadius;
    float bezelRadius;
    Colour lit, off;
};

const LampGeometry enableLamp { { 17.5f, 17.0f }, 9.5f, 15.5f, palette::enableLit, palette::enableOff };
const LampGeometry soloLamp { { 15.0f, 15.0f }, 6.5f, 12.0f, palette::soloLit, palette::soloOff };

// Styles other than enableSwitch get the solo lamp, so callers sort out knobs, selector and meter
// beforehand.
const LampGeometry& lampFor (ControlStyle s) { return s == ControlStyle::enableSwitch ? enableLamp : soloLamp; }

Point<float> polar (Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference (radius, angle);
}

juce::Path arcPath (Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    // The last argument starts a new sub-path. Without it a straight line would join the path's
    // previous position to the start of the arc.
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return p;
}

void fillCircle (juce::Graphics& g, Point<float> centre, float radius)
{
    g.fillEllipse (Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
}

void drawCircle (juce::Graphics& g, Point<float> centre, float radius, float thickness)
{
    g.drawEllipse (Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre), thickness);
}

void drawSoftShadow (juce::Graphics& g, Point<float> centre, float radius, float drop)
{
    juce::Path disc;
    disc.addEllipse (Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    // DropShadow takes whole pixels, hence the rounding. A body radius of 25 gives a blur of 9 and
    // a drop of 3, a radius of 12 a blur of 4 and a drop of 1.
    juce::DropShadow (juce::Colours::black.withAlpha (0.65f), juce::roundToInt (radius * 0.35f),
                      { 0, juce::roundToInt (drop) })
        .drawForPath (g, disc);
}

// A raised metal cap: light from the top left.
void drawKnobBody (juce::Graphics& g, Point<float> centre, float radius)
{
    // The shadow also falls under the disc itself, so it has to be painted before the body covers
    // it.
    drawSoftShadow (g, centre, radius, radius * 0.12f);

    g.setGradientFill ({ Colour (0xff6b7079), centre.x - radius, centre.y - radius,
                         Colour (0xff1e2024), centre.x + radius * 0.7f, centre.y + radius, false });
    fillCircle (g, centre, radius);

    // The cap leaves a rim of the first gradient visible: for a radius of 25 the cap has 21 and
    // the rim is 4 px wide.
    const float capRadius = radius * 0.84f;
    g.setGradientFill ({ Colour (0xff50545b), centre.x, centre.y - capRadius,
                         Colour (0xff33363b), centre.x, centre.y + capRadius, false });
    fillCircle (g, centre, capRadius);

    g.setColour (juce::Colours::white.withAlpha (0.10f));
    // Pulling the radius in by half the line width keeps the 1 px outline inside the cap; the
    // rim's outline below does the same.
    drawCircle (g, centre, capRadius - 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    drawCircle (g, centre, radius - 0.5f, 1.0f);
}

void drawPointer (juce::Graphics& g, Point<float> centre, float inner, float outer, float width, float angle)
{
    const juce::Line<float> line (polar (centre, inner, angle), polar (centre, outer, angle));
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The dark line is 1.5 px wider than the pointer, so 0.75 px of it shows along each side and
    // separates the pointer from the cap.
    g.drawLine (line, width + 1.5f);
    g.setColour (palette::pointer);
    g.drawLine (line, width);
}

Colour meterColourFor (int segment)
{
    // The tests run from the top of the scale down, so their order matters: of 12 segments 10 and
    // 11 are red, 8 and 9 amber, and 0 to 7 green.
    if (segment >= meterSegments - 2)
        return palette::meterRed;
    if (segment >= meterSegments - 4)
        return palette::meterAmber;
    return palette::meterGreen;
}

// For an area at (200, 150), segment 3 starts at x = 200 + 9 + 3 * 7 = 230 and y = 175.
Rectangle<float> meterSegment (Rectangle<int> area, int segment)
{
    return meterFirstSegment.translated ((float) area.getX() + meterSegmentPitch * (float) segment,
                                         (float) area.getY());
}

Point<float> selectorLampPosition (Point<float> centre, int mode)
{
    // The four modes sit at travel 0, 1/3, 2/3 and 1, that is at -135, -45, 45 and 135 degrees.
    // Dividing by modeCount - 1 puts the last mode at the very end of the travel.
    return polar (centre, selectorLampRadius, angleAt ((float) mode / (float) (modeCount - 1)));
}
} // namespace

//==============================================================================
PanelPainter::PanelPainter()
{
    // A missing family would be replaced silently by another face, so ask
    // the installed fonts first.
    const auto styles = juce::Font::findAllTypefaceStyles (fontFamily);
    ready = juce::Font::findAllTypefaceNames().contains (fontFamily) && styles.contains ("Regular")
            && styles.contains ("Bold");

    // The faces are created whatever the check above found, so with a missing font they may be
    // substitutes and only `ready` tells. The height of 12 has no effect on later text, since
    // font() sets its own.
    regularFace = juce::Font (fontFamily, "Regular", 12.0f).getTypefacePtr();
    boldFace = juce::Font (fontFamily, "Bold", 12.0f).getTypefacePtr();
}

juce::String PanelPainter::describeFonts() const
{
    return juce::Font::findAllTypefaceStyles (fontFamily).joinIntoString (", ");
}

juce::Font PanelPainter::font (float height, bool bold) const
{
    return juce::Font (bold ? boldFace : regularFace).withHeight (height);
}

juce::Image PanelPainter::renderBackground (float scale) const
{
    // The size is rounded to whole pixels, and the image is RGB because the panel covers it
    // completely. At scale 2 a panel of 1280 x 520 gives 2560 x 1040.
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) panelWidth * scale),
                       juce::roundToInt ((float) frameHeight * scale), true);
    juce::Graphics g (image);
    // The methods below draw in frame coordinates at any scale; this transform alone enlarges
    // them.
    if (! juce::approximatelyEqual (scale, 1.0f))
        g.addTransform (juce::AffineTransform::scale (scale));

    // This fills the whole image, so it has to come first; the later steps then paint over one
    // another on purpose.
    drawPanel (g);
    drawHeader (g);
    // The number of bands is written out here, so a change in the layout's band count has to be
    // made here as well.
    for (int band = 0; band < 4; ++band)
        drawBandColumn (g, band);
    // The fields go under the control bases: the drive meter's segments lie on the drive read-out,
    // whose fill would hide them if it were painted later.
    for (auto field : valueFields())
        drawValueField (g, field);
    for (const auto& control : controlAreas())
        drawControlBase (g, control);
    drawCaptions (g);
    return image;
}

void PanelPainter::drawPanel (juce::Graphics& g) const
{
    g.setGradientFill ({ palette::panelTop, 0.0f, 0.0f, palette::panelBottom, 0.0f, (float) frameHeight, false });
    g.fillAll();
}

void PanelPainter::drawHeader (juce::Graphics& g) const
{
    const Rectangle<float> header (0.0f, 0.0f, (float) panelWidth, 96.0f);
    g.setGradientFill ({ palette::headerTop, 0.0f, 0.0f, palette::headerBottom, 0.0f, header.getBottom(), false });
    g.fillRect (header);
    g.setColour (juce::Colours::black);
    // A black line at y = 96 with a faint light one at 97 gives the header's lower edge its depth.
    // The divider in drawBandColumn uses the same pair.
    g.fillRect (0.0f, header.getBottom(), (float) panelWidth, 1.0f);
    g.setColour (palette::edgeLight);
    g.fillRect (0.0f, header.getBottom() + 1.0f, (float) panelWidth, 1.0f);

    // Product name, on the baseline of the version text that the editor
    // writes right after it.
    constexpr float nameX = 46.0f;
    constexpr float baseline = 64.0f;
    const auto maker = font (31.0f);
    const auto product = font (31.0f, true);
    const juce::String makerText ("Korvane ");
    const juce::String productText ("Orisanto EQ");

    g.setFont (maker);
    g.setColour (palette::brand);
    g.drawSingleLineText (makerText, juce::roundToInt (nameX), juce::roundToInt (baseline));
    g.setFont (product);
    g.setColour (palette::title);
    // The product name starts where the maker's text ends. The gap between them is the trailing
    // space in makerText, which is measured along with it.
    g.drawSingleLineText (productText, juce::roundToInt (nameX + maker.getStringWidthFloat (makerText)),
                          juce::roundToInt (baseline));

    g.setFont (font (11.0f));
    g.setColour (palette::dimText);
    g.drawSingleLineText ("FOUR-BAND  DRIVE  EQUALISER", juce::roundToInt (nameX + 1.0f), 84);

    // Recessed strip that carries the global controls.
    const Rectangle<float> strip (548.0f, 9.0f, 708.0f, 79.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (strip, 6.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (strip.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (palette::edgeLight.withMultipliedAlpha (0.5f));
    // The light line lies just below the strip and stops 6 px short at each end, because the
    // corners are rounded with that radius.
    g.drawLine (strip.getX() + 6.0f, strip.getBottom() + 0.5f, strip.getRight() - 6.0f, strip.getBottom() + 0.5f, 1.0f);
}

void PanelPainter::drawBandColumn (juce::Graphics& g, int band) const
{
    const float x = (float) bandX (band);
    // The column reaches from 30 px left of the band's x to 266 px right of it, and from y = 104
    // to 510, which leaves a margin below the header and above the frame's end.
    const Rectangle<float> column (x - 30.0f, 104.0f, 296.0f, 406.0f);

    juce::Path outline;
    outline.addRoundedRectangle (column, 8.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 10, { 0, 3 }).drawForPath (g, outline);

    g.setGradientFill ({ palette::columnTop, 0.0f, column.getY(), palette::columnBottom, 0.0f, column.getBottom(), false });
    g.fillPath (outline);
    g.setColour (palette::edgeLight);
    g.drawRoundedRectangle (column.reduced (0.5f), 8.0f, 1.0f);

    // Title bar with the band's name over both knob columns.
    const Rectangle<float> titleBar (column.getX(), column.getY(), column.getWidth(), 24.0f);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    // The negative trim gives back the pixel that reduced() took from the bottom. The bar runs
    // from y = 105 to 128 and so meets the dark line drawn at 128 without a gap.
    g.fillRoundedRectangle (titleBar.reduced (1.0f, 1.0f).withTrimmedBottom (-1.0f), 7.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (titleBar.getX() + 1.0f, titleBar.getBottom(), titleBar.getWidth() - 2.0f, 1.0f);

    g.setFont (font (15.0f, true));
    g.setColour (palette::title);
    g.drawText (bandName (band), Rectangle<float> (x, titleBar.getY(), 237.0f, titleBar.getHeight()),
                juce::Justification::centred, false);

    // Divider between the knob rows and the mode row.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (column.getX() + 12.0f, 435.0f, column.getWidth() - 24.0f, 1.0f);
    g.setColour (palette::edgeLight.withMultipliedAlpha (0.6f));
    g.fillRect (column.getX() + 12.0f, 436.0f, column.getWidth() - 24.0f, 1.0f);
}

void PanelPainter::drawCaptions (juce::Graphics& g) const
{
    g.setFont (font (13.0f));
    g.setColour (palette::caption);
    for (const auto& caption : controlCaptions())
    {
        // The choice goes by the caption's text, which has to match the entry in controlCaptions
        // exactly.
        const bool leftAligned = caption.text == "Solo";
        g.drawText (caption.text, caption.area,
                    leftAligned ? juce::Justification::centredLeft : juce::Justification::centred, false);
    }
}

void PanelPainter::drawValueField (juce::Graphics& g, Rectangle<int> field) const
{
    const auto f = field.toFloat();
    g.setColour (palette::edgeLight.withMultipliedAlpha (0.8f));
    // A light copy one pixel lower is then covered by the field itself, so only a thin lip shows
    // along the bottom and the field looks sunk into the panel.
    g.fillRoundedRectangle (f.translated (0.0f, 1.0f), 3.5f);
    g.setColour (palette::field);
    g.fillRoundedRectangle (f, 3.5f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (f.reduced (0.5f), 3.5f, 1.0f);
}

void PanelPainter::drawControlBase (juce::Graphics& g, const ControlArea& control) const
{
    // The last branch takes whatever is left, today the two switches. A new style needs a branch
    // here and in drawControlState, or it would be drawn as a lamp.
    if (isKnob (control.style))
        drawKnobBase (g, control);
    else if (control.style == ControlStyle::modeSelector)
        drawModeSelectorBase (g, control.bounds);
    else if (control.style == ControlStyle::driveMeter)
        drawMeterBase (g, control.bounds);
    else
        drawLampBase (g, control);
}

void PanelPainter::drawKnobBase (juce::Graphics& g, const ControlArea& control) const
{
    const auto& k = geometryFor (control.style);
    const auto centre = knobCentre (control);

    if (k.tickRadius > 0.0f)
    {
        g.setColour (palette::tick);
        constexpr int ticks = 11;
        for (int i = 0; i < ticks; ++i)
        {
            // Eleven dots make ten steps of 27 degrees. The sixth, i = 5, sits exactly at the top
            // because the count is odd; it is enlarged only on bipolar knobs, whose arc starts
            // there.
            const bool major = i == 0 || i == ticks - 1 || (i == ticks / 2 && isBipolar (control.style));
            fillCircle (g, polar (centre, k.tickRadius, angleAt ((float) i / (float) (ticks - 1))), major ? 1.6f : 1.1f);
        }
    }

    g.setColour (palette::track);
    // The empty track spans the full travel. Its inner edge lies at 34 - 2.25 = 31.75 on a band
    // knob, outside the body of radius 25 that is drawn next.
    g.strokePath (arcPath (centre, k.trackRadius, startAngle, endAngle),
                  juce::PathStrokeType (k.trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    drawKnobBody (g, centre, k.bodyRadius);
}

void PanelPainter::drawModeSelectorBase (juce::Graphics& g, Rectangle<int> area) const
{
    const auto centre = area.getPosition().toFloat() + selectorCentreOffset;

    for (int mode = 0; mode < modeCount; ++mode)
    {
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        // The larger dark disc stays visible as a ring of 1 px around the unlit lamp.
        fillCircle (g, selectorLampPosition (centre, mode), selectorLampSize + 1.0f);
        g.setColour (Colour (0xff4a3024));
        fillCircle (g, selectorLampPosition (centre, mode), selectorLampSize);
    }

    drawKnobBody (g, centre, selectorBodyRadius);

    // Names beside their positions: left column right-aligned, right column
    // left-aligned, on the heights of the lamps.
    g.setFont (font (12.0f));
    g.setColour (palette::caption);
    for (int mode = 0; mode < modeCount; ++mode)
    {
        const auto lamp = selectorLampPosition (centre, mode);
        // Modes 0 and 1 lie left of the centre and 2 and 3 right of it. Each box ends or begins 8
        // px from its lamp, and the text is aligned towards the lamp.
        const bool leftSide = lamp.x < centre.x;
        const Rectangle<float> box = leftSide ? Rectangle<float> (lamp.x - 88.0f, lamp.y - 8.0f, 80.0f, 16.0f)
                                              : Rectangle<float> (lamp.x + 8.0f, lamp.y - 8.0f, 80.0f, 16.0f);
        g.drawText (modeNames[mode], box,
                    leftSide ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
    }

    g.setFont (font (10.5f));
    g.setColour (palette::dimText);
    // This heading lies below the control's rectangle, outside the clip of drawControlFrame, so it
    // belongs to the background alone. Its 100 px are centred on the dial, which sits at an offset
    // of 50.
    g.drawText ("DRIVE MODE", Rectangle<float> ((float) area.getX(), (float) area.getBottom() + 2.0f, 100.0f, 12.0f),
                juce::Justification::centred, false);
}

void PanelPainter::drawMeterBase (juce::Graphics& g, Rectangle<int> area) const
{
    for (int i = 0; i < meterSegments; ++i)
    {
        // Unlit segments keep a dark, duller trace of their own colour. drawMeterState later
        // paints over the very same rectangles.
        g.setColour (meterColourFor (i).withMultipliedBrightness (0.22f).withMultipliedSaturation (0.6f));
        g.fillRoundedRectangle (meterSegment (area, i), 1.0f);
    }
}

void PanelPainter::drawLampBase (juce::Graphics& g, const ControlArea& control) const
{
    const auto& lamp = lampFor (control.style);
    const auto centre = control.bounds.getPosition().toFloat() + lamp.centreOffset;

    drawSoftShadow (g, centre, lamp.bezelRadius, 2.0f);
    g.setGradientFill ({ Colour (0xff757a83), centre.x, centre.y - lamp.bezelRadius,
                         Colour (0xff202226), centre.x, centre.y + lamp.bezelRadius, false });
    fillCircle (g, centre, lamp.bezelRadius);
    // This gradient runs the other way from the bezel's, dark at the top, so the ring around the
    // glass looks recessed. On the enable lamp the radii are 15.5 for the bezel, 11 for the ring
    // and 9.5 for the glass.
    g.setGradientFill ({ Colour (0xff17181b), centre.x, centre.y - lamp.glassRadius,
                         Colour (0xff4a4e55), centre.x, centre.y + lamp.glassRadius, false });
    fillCircle (g, centre, lamp.glassRadius + 1.5f);
    g.setColour (lamp.off);
    fillCircle (g, centre, lamp.glassRadius);
}

//==============================================================================
void PanelPainter::drawControlFrame (juce::Graphics& g, const ControlArea& control, float travel) const
{
    // Moving parts stay inside whole JPEG blocks of the control's rectangle,
    // so all other pixels code identically in every frame.
    const juce::Graphics::ScopedSaveState saved (g);
    // The saved state lifts this clip on return, so the next control is not limited by it. A
    // rectangle that holds no whole block gives an empty clip, and nothing is drawn.
    g.reduceClipRegion (blockInterior (control.bounds));
    drawControlState (g, control, travel);
}

void PanelPainter::drawControlState (juce::Graphics& g, const ControlArea& control, float travel) const
{
    // Draws on top of whatever is there and erases nothing. The control's base has to be in place
    // already, and a second state over a first would show both pointers.
    if (isKnob (control.style))
        drawKnobState (g, control, travel);
    else if (control.style == ControlStyle::modeSelector)
        drawModeSelectorState (g, control.bounds, travel);
    else if (control.style == ControlStyle::driveMeter)
        drawMeterState (g, control.bounds, travel);
    else
        drawLampState (g, control, travel);
}

void PanelPainter::drawKnobState (juce::Graphics& g, const ControlArea& control, float travel) const
{
    const auto& k = geometryFor (control.style);
    const auto centre = knobCentre (control);
    const float angle = angleAt (travel);
    // Angle 0 is the top, so a bipolar arc grows from the centre to either side.
    const float arcStart = isBipolar (control.style) ? 0.0f : startAngle;

    // At rest, which is travel 0 or 0.5 for a bipolar knob, there is no arc to draw. The tolerance
    // absorbs rounding in angleAt.
    if (std::abs (angle - arcStart) > 1.0e-4f)
    {
        // A bipolar knob below its centre has its angle before arcStart, so the two are put in
        // order: travel 0.25 gives an arc from -67.5 degrees to 0.
        const auto arc = arcPath (centre, k.trackRadius, juce::jmin (arcStart, angle), juce::jmax (arcStart, angle));
        g.setColour (palette::accent.withAlpha (0.28f));
        // The translucent halo is wider than the track: on a band knob 6.5 px, reaching 34 + 3.25
        // = 37.25 px from the centre. The solid arc on top is 1 px narrower than the track.
        g.strokePath (arc, juce::PathStrokeType (k.trackWidth + 2.0f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
        g.setColour (palette::accent);
        g.strokePath (arc, juce::PathStrokeType (k.trackWidth - 1.0f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }

    drawPointer (g, centre, k.pointerInner, k.pointerOuter, k.pointerWidth, angle);
}

void PanelPainter::drawModeSelectorState (juce::Graphics& g, Rectangle<int> area, float travel) const
{
    const auto centre = area.getPosition().toFloat() + selectorCentreOffset;
    // The lamp snaps to the nearest mode while the pointer below follows the travel itself. Travel
    // 0.33 gives 0.99 and thus mode 1 at -45 degrees, with the pointer at -45.9.
    const int selected = juce::roundToInt (travel * (float) (modeCount - 1));
    const auto lamp = selectorLampPosition (centre, selected);

    g.setColour (palette::accent.withAlpha (0.35f));
    fillCircle (g, lamp, selectorLampSize + 1.6f);
    g.setColour (palette::accent);
    fillCircle (g, lamp, selectorLampSize);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    fillCircle (g, lamp.translated (-0.6f, -0.6f), selectorLampSize * 0.4f);

    drawPointer (g, centre, 2.5f, selectorBodyRadius - 2.5f, 2.5f, angleAt (travel));
}

void PanelPainter::drawMeterState (juce::Graphics& g, Rectangle<int> area, float travel) const
{
    // Travel 0.3 gives 3.6: segments 0 to 2 are fully lit, segment 3 gets an amount of 0.6 and so
    // an alpha of 0.7, and the rest stay as the base drew them.
    const float lit = travel * (float) meterSegments;
    for (int i = 0; i < meterSegments; ++i)
    {
        const float amount = juce::jlimit (0.0f, 1.0f, lit - (float) i);
        // The amount only falls from one segment to the next, so the first that is dark ends the
        // row. At travel 0 nothing is painted.
        if (amount <= 0.0f)
            break;
        g.setColour (meterColourFor (i).withAlpha (0.25f + 0.75f * amount));
        g.fillRoundedRectangle (meterSegment (area, i), 1.0f);
    }
}

void PanelPainter::drawLampState (juce::Graphics& g, const ControlArea& control, float travel) const
{
    const auto& lamp = lampFor (control.style);
    const auto centre = control.bounds.getPosition().toFloat() + lamp.centreOffset;
    const float r = lamp.glassRadius;

    // Light spilling into the bezel's dark ring.
    g.setColour (lamp.lit.withAlpha (0.45f * travel));
    fillCircle (g, centre, r + 1.5f);

    const auto glass = lamp.off.interpolatedWith (lamp.lit, travel);
    // The centre is mixed with 8 % white when off and 50 % when fully lit. It lies slightly above
    // the middle of the glass, and the gradient is radial with its end at the lower edge.
    juce::ColourGradient shading (glass.interpolatedWith (juce::Colours::white, 0.08f + 0.42f * travel),
                                  centre.x, centre.y - 0.15f * r,
                                  glass.darker (0.35f), centre.x, centre.y + r, true);
    // The pure glass colour sits at 55 % of the gradient's length of 1.15 r, about 6 px out on the
    // enable lamp; beyond it the glass darkens.
    shading.addColour (0.55, glass);
    g.setGradientFill (shading);
    fillCircle (g, centre, r);

    // Specular highlight of the glass dome.
    g.setColour (juce::Colours::white.withAlpha (0.16f + 0.24f * travel));
    // The ellipse is shifted up and to the left, matching the light on the knobs, and at these
    // proportions stays inside the glass.
    g.fillEllipse (Rectangle<float> (r * 0.95f, r * 0.5f).withCentre (centre.translated (-0.2f * r, -0.52f * r)));
}
} // namespace filmstrip
