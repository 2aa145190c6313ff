#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace korvane::gui
{
/** What the editor ever draws of its filmstrip: frame 0 whole (the
    background) and each control's rectangle in every frame. Decoded
    straight from the JPEG, row by row, so the whole picture (1280 x 52,520,
    202 MB) never exists in memory; rows that no control needs are skipped
    without being converted, and where the picture has a restart marker at
    every frame, groups of frames decode on threads of their own. */
class FilmstripPieces
{
public:
    /** A rectangle of the frames, in frame coordinates, and the frames in
        which it is drawn; none listed: every frame. */
    struct Wanted
    {
        juce::Rectangle<int> area;
        std::vector<int> frames;
    };

    /** Decodes the pieces; null when the bytes are no baseline JPEG whose
        height holds frameCount frames. */
    static std::shared_ptr<const FilmstripPieces> decode (const void* data, size_t size, int frameCount,
                                                         const std::vector<Wanted>& wanted);

    /** The pieces of this picture for every editor that is open: decoded
        when the first opens, freed when the last closes. Message thread only. */
    static std::shared_ptr<const FilmstripPieces> shared (const void* data, size_t size, int frameCount,
                                                         const std::vector<Wanted>& wanted);

    const juce::Image& firstFrame() const { return frameZero; }
    int getFrameCount() const { return frameCount; }

    /** Where `area` of frame `frame` is held: the image and the area's
        position in it. Frame 0, and an area or frame that was not wanted,
        comes from the first frame. */
    std::pair<const juce::Image*, juce::Point<int>> locate (juce::Rectangle<int> area, int frame) const;

private:
    struct Piece
    {
        juce::Rectangle<int> area;
        std::vector<int> slotOfFrame;  // by frame: its place in `frames`, or -1 where not held
        juce::Image frames;            // area's width; the held frames one below the other
    };

    /** Where decoded rows go while decoding: frame 0, or a piece's frames.
        The pixels are opened once, before the decoding threads start. */
    struct Destination
    {
        Destination (const juce::Rectangle<int>& a, juce::Image& image, const std::vector<int>* slots)
            : area (a), pixels (image, juce::Image::BitmapData::writeOnly), slotOfFrame (slots)
        {
        }

        juce::Rectangle<int> area;
        juce::Image::BitmapData pixels;
        const std::vector<int>* slotOfFrame;  // null: frame 0 only
    };

    FilmstripPieces() = default;
    void allocate (int width, const std::vector<Wanted>& wanted);
    bool read (const uint8_t* data, size_t size, const std::vector<Wanted>& wanted);
    void takeRow (int y, const juce::uint8* pixels);

    int frameCount = 0, frameHeight = 0;
    juce::Image frameZero;
    std::vector<Piece> pieces;
    std::vector<bool> rowNeeded;  // by row of the whole picture: whether anything holds it
    std::deque<Destination> destinations;  // BitmapData cannot move
};
} // namespace korvane::gui
