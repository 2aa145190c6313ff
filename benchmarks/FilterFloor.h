#pragma once

// The cost floor of the signal path: the same eight peaking sections, the
// first-order low cut and the one-pole high cut that the equaliser runs, as a
// plain double-precision loop with nothing else around it.

#include <array>

namespace korvane
{
class EqualiserCore;
}

class FilterFloor
{
public:
    /** Takes the signal path's current coefficients (its sections must all be active). */
    explicit FilterFloor (const korvane::EqualiserCore& core);

    /** Filters one channel in place. */
    void process (float* line, int numFrames, int channel) noexcept;

    static constexpr int numSections = 8;

private:
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };

    struct SectionState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    struct ChannelState
    {
        std::array<SectionState, numSections> sections {};
        double lowCutX1 = 0.0, lowCutY1 = 0.0, highCut = 0.0;
    };

    std::array<Section, numSections> sections {};
    double lowCutB0 = 0.0, lowCutB1 = 0.0, lowCutFeedback = 0.0;
    double highCutCoefficient = 1.0, highCutComplement = 0.0;
    std::array<ChannelState, 2> channels {};
};
