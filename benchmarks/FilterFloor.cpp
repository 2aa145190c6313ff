/*
 * Runs a snapshot of the equaliser's coefficients, sample by sample, through second-order sections
 * in series, then the low cut and high cut. The constructor reads the core once, so later changes
 * to it never reach process, which carries each channel's history from call to call.
 */
#include "FilterFloor.h"

#include "dsp/EqualiserCore.h"

FilterFloor::FilterFloor (const korvane::EqualiserCore& core)
{
    // The signal path's order: treble first, each band's isolation then its gain section.
    size_t index = 0;

    // Counts down to band 0 without unsigned wrap-around in the body. Two sections per band go in
    // unchecked, so numBands may be at most 8 / 2 = 4.
    for (size_t band = korvane::EqualiserCore::numBands; band-- > 0;)
        for (const auto* filter : { &core.getIsolationSection (band), &core.getGainSection (band) })
        {
            const auto& k = filter->getCoefficients();
            sections[index++] = { k.b0 / k.a0, k.b1 / k.a0, k.b2 / k.a0, k.a1 / k.a0, k.a2 / k.a0 };
        }

    lowCutB0 = core.getLowCut().b0;
    lowCutB1 = core.getLowCut().b1;
    lowCutFeedback = core.getLowCut().feedback;
    highCutCoefficient = core.getHighCut().coefficient;
    highCutComplement = core.getHighCut().complement;
}

void FilterFloor::process (float* line, int numFrames, int channel) noexcept
{
    auto& state = channels[static_cast<size_t> (channel)];

    for (int i = 0; i < numFrames; ++i)
    {
        double x = line[i];

        for (int k = 0; k < numSections; ++k)
        {
            const auto& c = sections[static_cast<size_t> (k)];
            auto& s = state.sections[static_cast<size_t> (k)];
            const double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
            // Shift the older sample first, or x2 would receive the current input.
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            x = y;
        }

        const double y = lowCutB0 * x + lowCutB1 * state.lowCutX1 + lowCutFeedback * state.lowCutY1;
        state.lowCutX1 = x;
        state.lowCutY1 = y;
        state.highCut = highCutComplement * state.highCut + highCutCoefficient * y;
        // Only the output is rounded to float; the feedback state stays double.
        line[i] = static_cast<float> (state.highCut);
    }
}
