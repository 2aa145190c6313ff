#include "EqualiserCore.h"

namespace korvane
{

namespace
{
/** The isolation section's fixed gain: it lifts the band 12 dB out of the signal. */
constexpr double isolationGainDb = 12.0;

/** Per-band compressor constants; each band down the list gets half the
    thresholds and exponents 0.06 smaller, all in single precision. */
struct CompressorConstants
{
    float fastThreshold = 0.1f, fastAttackExponent = 0.75f, fastReleaseExponent = 0.65f;
    float slowThreshold = 0.05f, slowAttackExponent = 0.85f, slowReleaseExponent = 0.6f;

    void advanceToNextBand() noexcept
    {
        fastThreshold *= 0.5f;
        slowThreshold *= 0.5f;
        fastAttackExponent -= 0.06f;
        fastReleaseExponent -= 0.06f;
        slowAttackExponent -= 0.06f;
        slowReleaseExponent -= 0.06f;
    }
};
} // namespace

void EqualiserCore::reset() noexcept
{
    for (auto& band : bands)
    {
        band.isolation.reset();
        band.gain.reset();
        band.fastCompressor.reset();
        band.slowCompressor.reset();
    }

    lowCut.reset();
    highCut.reset();
    chain.reset();
}

void EqualiserCore::update (const EqualiserSettings& settings) noexcept
{
    const double roundedRate = static_cast<double> (static_cast<float> (rate));
    CompressorConstants constants;

    for (size_t b = 0; b < numBands; ++b)
    {
        const auto& s = settings.bands[b];
        auto& band = bands[b];

        // The gain section takes the +12 dB band to its level; at +12 dB it has nothing to do.
        band.isolation.design (rate, s.frequency, isolationGainDb, s.bandwidth);
        band.gain.design (rate, s.frequency, static_cast<double> (s.levelDb - 12.0f), s.bandwidth);

        band.fastCompressor.configure (constants.fastThreshold, constants.fastAttackExponent,
                                       constants.fastReleaseExponent, roundedRate);
        band.slowCompressor.configure (constants.slowThreshold, constants.slowAttackExponent,
                                       constants.slowReleaseExponent, roundedRate);
        constants.advanceToNextBand();

        band.mode = s.mode;
        band.soloed = s.soloed;

        const auto w = static_cast<double> (s.drive);
        band.driveSquared = w * w;
        band.driveComplement = 1.0 - w * w;
    }

    lowCut.design (settings.lowCut, rate);
    highCut.design (settings.highCut, rate);
    enabled = settings.enabled;

    if (pipelined)
        chain.update (bands, lowCut, highCut);
}

//==============================================================================
void EqualiserCore::setPipelined (bool shouldPipeline, PipelinedChain::Isa isa) noexcept
{
    pipelined = shouldPipeline;
    chain.setIsa (isa);

    if (pipelined)
        chain.update (bands, lowCut, highCut);
}

int EqualiserCore::processRun (ChainRun run) noexcept
{
    auto metering = meters.beginRun();

    if (metering.maxFrames < static_cast<uint32_t> (run.numFrames))
        run.numFrames = static_cast<int> (metering.maxFrames);

    run.meterAccumulates = metering.accumulates;
    run.meterEnergy = metering.energy.data();

    // The compressor objects keep the running gains; the run moves them on in place.
    for (size_t b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        auto& compressor = band.mode == slowCompressorMode ? band.slowCompressor : band.fastCompressor;
        run.compressorGains[b] = drive::isCompressor (band.mode) ? &compressor.gainLeft : nullptr; // gainRight follows
    }

    const int done = chain.process (run);
    meters.endRun (metering, static_cast<uint32_t> (done));
    return done;
}

} // namespace korvane
