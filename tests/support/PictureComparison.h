#pragma once

// Measures of a picture drawn at twice the density of another: how much of
// it is merely enlarged, and how far it lies from the other once halved.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>

namespace korvane::test
{
/** The share of the picture's 2 x 2 pixel blocks whose four pixels are alike:
    near 1 for a picture enlarged from half its size. */
inline double uniformBlockShare (const juce::Image& picture)
{
    int uniform = 0, blocks = 0;
    for (int y = 0; y + 1 < picture.getHeight(); y += 2)
        for (int x = 0; x + 1 < picture.getWidth(); x += 2, ++blocks)
        {
            const auto c = picture.getPixelAt (x, y);
            uniform += c == picture.getPixelAt (x + 1, y) && c == picture.getPixelAt (x, y + 1)
                       && c == picture.getPixelAt (x + 1, y + 1);
        }
    return (double) uniform / blocks;
}

/** How far the 2 x 2 block of `large` at (2x, 2y), averaged, lies from
    `expected`: the sum over the three colour channels and the largest. */
struct HalvedDifference
{
    int sum = 0, worst = 0;
};

inline HalvedDifference halvedDifference (const juce::Image& large, int x, int y, juce::Colour expected)
{
    HalvedDifference d;
    for (auto channel : { &juce::Colour::getRed, &juce::Colour::getGreen, &juce::Colour::getBlue })
    {
        int sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += (large.getPixelAt (2 * x + i % 2, 2 * y + i / 2).*channel)();
        const int difference = std::abs (sum / 4 - (expected.*channel)());
        d.sum += difference;
        d.worst = std::max (d.worst, difference);
    }
    return d;
}

/** A difference past which a pixel is no longer the same picture, whatever
    anti-aliasing and JPEG change. */
constexpr int farOff = 48;
} // namespace korvane::test
