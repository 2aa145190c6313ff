#include "FilterFloor.h"

#include "PluginProcessor.h"

FilterFloor::FilterFloor (const OrisantoEqAudioProcessor& processor)
{
    // The processor's order: treble first, each band's isolation then its gain section.
    int index = 0;

    for (int band = OrisantoEqAudioProcessor::numBands - 1; band >= 0; --band)
        for (const auto* filter : { processor.isolationFilters[static_cast<size_t> (band)].get(),
                                    processor.gainFilters[static_cast<size_t> (band)].get() })
            sections[static_cast<size_t> (index++)] = { filter->b0 / filter->a0, filter->b1 / filter->a0, filter->b2 / filter->a0,
                                                        filter->a1 / filter->a0, filter->a2 / filter->a0 };

    lowCutB0 = processor.lowCutFilter->b0;
    lowCutB1 = processor.lowCutFilter->b1;
    lowCutFeedback = processor.lowCutFilter->feedback;
    highCutCoefficient = processor.highCutFilter->coefficient;
    highCutComplement = processor.highCutFilter->complement;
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
        line[i] = static_cast<float> (state.highCut);
    }
}
