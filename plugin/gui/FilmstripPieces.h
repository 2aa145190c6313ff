#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <utility>
#include <vector>

namespace korvane::gui
{
/** What the editor ever draws of its filmstrip: frame 0 whole (the
    background) and each control's rectangle in every frame. Decoded
    straight from the JPEG, row by row, so the whole picture (1280 x 52,520,
    202 MB) never exists in memory; rows that no control needs are skipped
    without being converted. */
class FilmstripPieces
{
public:
    /** Decodes the pieces; null when the bytes are no baseline JPEG whose
        height holds frameCount frames. The rectangles are in frame
        coordinates. */
    static std::shared_ptr<const FilmstripPieces> decode (const void* data, size_t size, int frameCount,
                                                         const std::vector<juce::Rectangle<int>>& rectangles);

    /** The pieces of this picture for every editor that is open: decoded
        when the first opens, freed when the last closes. Message thread only. */
    static std::shared_ptr<const FilmstripPieces> shared (const void* data, size_t size, int frameCount,
                                                         const std::vector<juce::Rectangle<int>>& rectangles);

    const juce::Image& firstFrame() const { return frameZero; }
    int getFrameCount() const { return frameCount; }

    /** Where `area` of frame `frame` is held: the image and the area's
        position in it. Frame 0, and any area that is not one of the
        rectangles, comes from the first frame. */
    std::pair<const juce::Image*, juce::Point<int>> locate (juce::Rectangle<int> area, int frame) const;

private:
    struct Piece
    {
        juce::Rectangle<int> area;
        juce::Image frames;  // area's width, frameCount x its height: frame k below frame k - 1
    };

    FilmstripPieces() = default;
    bool read (const void* data, size_t size);
    void takeRow (int y, const juce::uint8* pixels);

    int frameCount = 0, frameHeight = 0;
    juce::Image frameZero;
    std::vector<Piece> pieces;
    std::vector<bool> rowNeeded;  // by row of a frame: whether a piece holds it
};
} // namespace korvane::gui
