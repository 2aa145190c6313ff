/*
 * Reads WAV files into memory, writes buffers as 32-bit float WAV, and generates sine, noise and
 * sweep test signals. Errors come back as a Result or Status with a message for the user. Reading
 * and validation share one limit on frames per channel, which keeps later conversions to int in
 * range. generateSignal has no error path, so validateSignal must accept the same spec and sample
 * rate first.
 */
#include "korvane/host/measurement/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace korvane::host
{
namespace
{

// About 23 minutes at 192 kHz or 93 at 48 kHz; keeps a corrupt header or a
// typing slip from asking for an absurd allocation.
constexpr std::int64_t maximumFrames = std::int64_t { 1 } << 28;

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

} // namespace

std::int64_t framesFor (double seconds, double sampleRate)
{
    return static_cast<std::int64_t> (std::llround (seconds * sampleRate));
}

Result<AudioClip> readWavFile (const juce::File& file)
{
    using R = Result<AudioClip>;

    if (! file.existsAsFile())
        return R::failure ("cannot read input file " + pathOf (file));

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return R::failure ("cannot read input file " + pathOf (file));

    juce::WavAudioFormat wav;
    // The reader takes over the stream; the true argument has it deleted as well when the data is
    // not WAV, so nothing is left to free here.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return R::failure ("not a WAV file: " + pathOf (file));

    const auto frames = reader->lengthInSamples;
    const auto channels = static_cast<int> (reader->numChannels);

    // Has to come before the casts and the allocation below, as the length is a 64-bit value from
    // the file. The negated comparison also refuses a NaN rate. Zero frames pass and give an empty
    // clip.
    if (channels < 1 || frames < 0 || frames > maximumFrames || ! (reader->sampleRate > 0.0))
        return R::failure ("unusable WAV header in " + pathOf (file));

    AudioClip clip;
    clip.sampleRate = reader->sampleRate;
    clip.samples.setSize (channels, static_cast<int> (frames));

    if (! reader->read (&clip.samples, 0, static_cast<int> (frames), 0, true, true))
        return R::failure ("cannot read the samples of " + pathOf (file));

    return clip;
}

Status writeFloatWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const auto failed = [&file] { return Status::failure ("cannot write output file " + pathOf (file)); };

    // Checked before deleteFile, so a bad path is refused before anything on disk is touched.
    if (file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return failed();

    // A JUCE output stream opens an existing file at its end, so without the deletion the new WAV
    // data would be appended to the old.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return failed();

    juce::WavAudioFormat wav;
    // 32 bits per sample selects floating point in JUCE's WAV format, so values beyond +/-1 are
    // kept. The writer owns the stream only if it was created; until then the unique_ptr still
    // frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), 32, {}, 0));

    if (writer == nullptr)
        return failed();

    stream.release();   // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
        return failed();

    writer.reset();     // flushes the header
    return Status::success();
}

// Checks just the frequencies the chosen kind uses, so a bad sweep limit does not stop a sine. The
// amplitude may be zero or negative, giving silence or inverted polarity.
Status validateSignal (const SignalSpec& spec, double sampleRate)
{
    const auto positive = [] (double v) { return std::isfinite (v) && v > 0.0; };

    if (! positive (sampleRate))
        return Status::failure ("sample rate must be above 0");

    if (! positive (spec.seconds))
        return Status::failure ("duration must be above 0 seconds");

    if (! std::isfinite (spec.amplitude))
        return Status::failure ("amplitude must be a finite number");

    if (spec.kind == SignalKind::sine && ! positive (spec.frequency))
        return Status::failure ("sine frequency must be above 0 Hz");

    if (spec.kind == SignalKind::sweep && (! positive (spec.startFrequency) || ! positive (spec.endFrequency)))
        return Status::failure ("sweep frequencies must be above 0 Hz");

    // Compared as a double, before any conversion to an integer could overflow. At 48 kHz, 5592 s
    // is 268416000 frames and passes; 5593 s is 268464000 and exceeds 2^28.
    const auto frames = spec.seconds * sampleRate;

    if (frames > static_cast<double> (maximumFrames))
        return Status::failure ("signal too long");

    return Status::success();
}

juce::AudioBuffer<float> generateSignal (const SignalSpec& spec, double sampleRate, int channels)
{
    const auto frames = static_cast<int> (framesFor (spec.seconds, sampleRate));
    // The buffer starts with undefined contents; each case below writes every sample of every
    // channel.
    juce::AudioBuffer<float> out (channels, frames);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    switch (spec.kind)
    {
        case SignalKind::sine:
            for (int i = 0; i < frames; ++i)
            {
                // The phase is computed from the index rather than accumulated, so rounding errors
                // do not build up over long signals.
                const auto v = spec.amplitude * std::sin (twoPi * spec.frequency * i / sampleRate);

                for (int c = 0; c < channels; ++c)
                    out.setSample (c, i, static_cast<float> (v));
            }
            break;

        case SignalKind::noise:
        {
            // The same seed and channel count repeat the same noise. Draws go frame by frame
            // across the channels, so in stereo the left channel takes draws 0, 2, 4 and the right
            // 1, 3, 5; a mono run therefore differs from the left channel.
            juce::Random random (spec.seed);

            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    out.setSample (c, i, static_cast<float> (spec.amplitude * (2.0 * random.nextDouble() - 1.0)));
            break;
        }

        case SignalKind::sweep:
        {
            // Instantaneous frequency f1 * (f2 / f1)^(t / T); its phase is the integral.
            const auto f1 = spec.startFrequency;
            // For 20 Hz to 20 kHz this is ln 1000, about 6.91; halfway through, the frequency is
            // 20 * sqrt(1000), about 632 Hz.
            const auto ratio = std::log (spec.endFrequency / f1);
            const auto duration = spec.seconds;

            for (int i = 0; i < frames; ++i)
            {
                const auto t = i / sampleRate;
                // Equal start and end frequencies make ratio zero and the general formula 0 / 0,
                // so that case uses the phase of a constant tone.
                const auto phase = std::abs (ratio) < 1.0e-12
                                       ? twoPi * f1 * t
                                       : twoPi * f1 * duration / ratio * (std::exp (t / duration * ratio) - 1.0);
                const auto v = spec.amplitude * std::sin (phase);

                for (int c = 0; c < channels; ++c)
                    out.setSample (c, i, static_cast<float> (v));
            }
            break;
        }
    }

    return out;
}

} // namespace korvane::host
