#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <memory>

// Streams an RGB picture into a baseline JFIF JPEG: 8-bit samples, three
// components, no chroma subsampling, so the codec works in 8 x 8 blocks on
// all three components and any 8 x 8-aligned region is coded independently of
// what lies beside it.
class BaselineJpegWriter
{
public:
    // restartRows (a multiple of 8, or 0 for none): a restart marker every
    // so many rows, where a decoder can start afresh.
    BaselineJpegWriter (std::FILE* output, int width, int height, int quality, int restartRows = 0);
    ~BaselineJpegWriter();

    BaselineJpegWriter (const BaselineJpegWriter&) = delete;
    BaselineJpegWriter& operator= (const BaselineJpegWriter&) = delete;

    // Appends all rows of `image`, which must be as wide as the picture.
    void writeRows (const juce::Image& image);

    // Completes the file; every row must have been written.
    void finish();

private:
    struct Codec;
    std::unique_ptr<Codec> codec;
};
