#pragma once

// How the LV2 build shows a parameter on its input control port: as a plain
// value in the parameter's own unit (Hz, dB, %, a mode index), which LV2 hosts
// show, type and automate, while the processor keeps the normalised 0..1 value
// that the VST3's hosts and the saved state see. Plain data and <cmath> only.

#include "ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace korvane
{

enum class PortCurve
{
    linear,      // plain = minimum + (maximum - minimum) * normalised
    logarithmic, // plain = minimum * (maximum / minimum) ^ normalised
    modeIndex,   // plain = the mode index, 0 .. maximum (the named modes)
    toggle       // plain = 0 or 1
};

/** The LV2 unit of a port (http://lv2plug.in/ns/extensions/units#). */
enum class PortUnit
{
    none,
    hertz,
    decibel,
    percent
};

struct PortScale
{
    PortCurve curve = PortCurve::linear;
    float minimum = 0.0f; // plain value at normalised 0
    float maximum = 1.0f; // plain value at normalised 1; the last named mode for a selector
    PortUnit unit = PortUnit::none;
    int modeSteps = 0; // a selector's positions on 0..1 (the mode index k sits at k / (modeSteps - 1))

    /** The port value of a normalised value. A selector's position past the
        last named mode shows as the last name. Computed in double precision and
        rounded once, so that toNormalised gives the value back within a float's
        precision. */
    float toPlain (float normalised) const noexcept
    {
        const auto x = static_cast<double> (normalised);

        switch (curve)
        {
            case PortCurve::logarithmic:
                return static_cast<float> (minimum * std::exp (x * std::log (static_cast<double> (maximum) / minimum)));
            case PortCurve::modeIndex:
                return std::min (static_cast<float> (modeIndexOf (normalised)), maximum);
            case PortCurve::toggle:
                return normalised >= 0.5f ? 1.0f : 0.0f;
            case PortCurve::linear:
                break;
        }

        return static_cast<float> (minimum + (static_cast<double> (maximum) - minimum) * x);
    }

    /** The normalised value of a port value, clamped to 0..1; a selector's
        value is taken to the nearest named mode. */
    float toNormalised (float plain) const noexcept
    {
        if (std::isnan (plain))
            return 0.0f;

        const auto p = static_cast<double> (std::clamp (plain, minimum, maximum));

        switch (curve)
        {
            case PortCurve::logarithmic:
                return clamped (std::log (p / minimum) / std::log (static_cast<double> (maximum) / minimum));
            case PortCurve::modeIndex:
                return modeSteps >= 2 ? static_cast<float> (std::round (p)) / static_cast<float> (modeSteps - 1) : 0.0f;
            case PortCurve::toggle:
                return p >= 0.5 ? 1.0f : 0.0f;
            case PortCurve::linear:
                break;
        }

        return clamped ((p - minimum) / (static_cast<double> (maximum) - minimum));
    }

private:
    static float clamped (double normalised) noexcept
    {
        return static_cast<float> (std::clamp (normalised, 0.0, 1.0));
    }

    /** The selector's index at a normalised value: rounded, halves away from zero. */
    int modeIndexOf (float normalised) const noexcept
    {
        return modeSteps >= 2 ? static_cast<int> (std::round (static_cast<float> (modeSteps - 1) * normalised)) : 0;
    }
};

/** The port scale of a parameter of the table. */
constexpr PortScale portScaleOf (const ParameterSpec& spec) noexcept
{
    switch (spec.role)
    {
        case ParameterRole::enable:
        case ParameterRole::solo:
            return { PortCurve::toggle, 0.0f, 1.0f, PortUnit::none, 0 };
        case ParameterRole::lowCut:
        case ParameterRole::highCut:
        case ParameterRole::frequency:
            return { PortCurve::logarithmic, spec.minimum, spec.maximum, PortUnit::hertz, 0 };
        case ParameterRole::bandwidth:
            return { PortCurve::logarithmic, spec.minimum, spec.maximum, PortUnit::none, 0 };
        case ParameterRole::internalGain:
        case ParameterRole::level:
            return { PortCurve::linear, spec.minimum, spec.maximum, PortUnit::decibel, 0 };
        case ParameterRole::drive:
            // The value text shows the normalised value as a percentage.
            return { PortCurve::linear, 0.0f, 100.0f, PortUnit::percent, 0 };
        case ParameterRole::mode:
            return { PortCurve::modeIndex, 0.0f, static_cast<float> (driveModeNames.size() - 1), PortUnit::none,
                     driveModeSteps };
    }

    return {};
}

} // namespace korvane
