#include "gui/FilmstripPieces.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace korvane::gui
{
namespace
{
// libjpeg reports a fatal error by calling error_exit, which would end the
// process: jump back out of the decoder instead.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

[[noreturn]] void leaveDecoder (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<ErrorManager*> (info->err)->escape, 1);
}

void ignoreMessage (j_common_ptr) {}

/** Decodes the picture's rows in order: `begin` sees the size first and may
    refuse it, `needsRow` says which rows to convert (the others are skipped)
    and `take` receives each converted row, in JUCE's RGB pixel order. Only
    plain data lives across the calls into libjpeg, as longjmp runs no
    destructors. */
template <typename Begin, typename NeedsRow, typename TakeRow>
bool decodeRows (const void* data, size_t size, Begin begin, NeedsRow needsRow, TakeRow take)
{
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = leaveDecoder;
    errors.base.output_message = ignoreMessage;
    JSAMPARRAY row = nullptr;

    if (setjmp (errors.escape) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);
    jpeg_read_header (&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;  // PixelRGB's order on Linux: rows are copied as they come
    jpeg_start_decompress (&info);

    bool accepted = false;
    try
    {
        accepted = info.output_components == 3 && begin ((int) info.output_width, (int) info.output_height);
    }
    catch (...)
    {
        jpeg_destroy_decompress (&info);
        throw;
    }

    if (! accepted)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    // Freed with the decompressor.
    row = (*info.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&info), JPOOL_IMAGE, info.output_width * 3, 1);

    while (info.output_scanline < info.output_height)
    {
        const auto y = info.output_scanline;
        JDIMENSION skippable = 0;
        while (y + skippable < info.output_height && ! needsRow ((int) (y + skippable)))
            ++skippable;

        if (skippable > 0)
        {
            jpeg_skip_scanlines (&info, skippable);
            continue;
        }

        jpeg_read_scanlines (&info, row, 1);
        take ((int) y, row[0]);
    }

    jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return true;
}
} // namespace

std::shared_ptr<const FilmstripPieces> FilmstripPieces::decode (const void* data, size_t size, int frameCount,
                                                               const std::vector<juce::Rectangle<int>>& rectangles)
{
    if (frameCount < 1 || data == nullptr || size == 0)
        return nullptr;

    std::shared_ptr<FilmstripPieces> pieces (new FilmstripPieces());
    pieces->frameCount = frameCount;
    for (auto r : rectangles)
        pieces->pieces.push_back ({ r, {} });

    return pieces->read (data, size) ? pieces : nullptr;
}

std::shared_ptr<const FilmstripPieces> FilmstripPieces::shared (const void* data, size_t size, int frameCount,
                                                               const std::vector<juce::Rectangle<int>>& rectangles)
{
    static const void* decodedFrom = nullptr;
    static std::weak_ptr<const FilmstripPieces> open;

    auto pieces = open.lock();
    if (pieces == nullptr || decodedFrom != data || pieces->frameCount != frameCount)
    {
        pieces = decode (data, size, frameCount, rectangles);
        open = pieces;
        decodedFrom = data;
    }
    return pieces;
}

bool FilmstripPieces::read (const void* data, size_t size)
{
    auto begin = [this] (int width, int height)
    {
        if (height % frameCount != 0 || width <= 0 || height <= 0)
            return false;

        frameHeight = height / frameCount;
        const juce::Rectangle<int> frame (width, frameHeight);
        rowNeeded.assign ((size_t) frameHeight, false);

        for (auto& piece : pieces)
        {
            piece.area = piece.area.getIntersection (frame);
            piece.frames = juce::Image (juce::Image::RGB, juce::jmax (1, piece.area.getWidth()),
                                        juce::jmax (1, piece.area.getHeight() * frameCount), false);
            for (int y = piece.area.getY(); y < piece.area.getBottom(); ++y)
                rowNeeded[(size_t) y] = true;
        }

        frameZero = juce::Image (juce::Image::RGB, width, frameHeight, false);
        return true;
    };

    auto needsRow = [this] (int y) { return y < frameHeight || rowNeeded[(size_t) (y % frameHeight)]; };
    auto take = [this] (int y, const juce::uint8* pixels) { takeRow (y, pixels); };

    if (decodeRows (data, size, begin, needsRow, take))
        return true;

    frameZero = {};
    pieces.clear();
    return false;
}

void FilmstripPieces::takeRow (int y, const juce::uint8* pixels)
{
    constexpr int bytesPerPixel = 3;
    const int frame = y / frameHeight;
    const int rowInFrame = y % frameHeight;

    if (frame == 0)
    {
        const juce::Image::BitmapData destination (frameZero, 0, rowInFrame, frameZero.getWidth(), 1,
                                                   juce::Image::BitmapData::writeOnly);
        std::memcpy (destination.getLinePointer (0), pixels, (size_t) frameZero.getWidth() * bytesPerPixel);
    }

    for (auto& piece : pieces)
    {
        if (rowInFrame < piece.area.getY() || rowInFrame >= piece.area.getBottom())
            continue;

        const int destinationRow = frame * piece.area.getHeight() + rowInFrame - piece.area.getY();
        const juce::Image::BitmapData destination (piece.frames, 0, destinationRow, piece.area.getWidth(), 1,
                                                   juce::Image::BitmapData::writeOnly);
        std::memcpy (destination.getLinePointer (0), pixels + piece.area.getX() * bytesPerPixel,
                     (size_t) piece.area.getWidth() * bytesPerPixel);
    }
}

std::pair<const juce::Image*, juce::Point<int>> FilmstripPieces::locate (juce::Rectangle<int> area, int frame) const
{
    if (frame > 0)
        for (const auto& piece : pieces)
            if (piece.area.contains (area))
                return { &piece.frames, area.getPosition() - piece.area.getPosition()
                                            + juce::Point<int> (0, piece.area.getHeight() * frame) };

    return { &frameZero, area.getPosition() };
}
} // namespace korvane::gui
