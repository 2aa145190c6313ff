#include "gui/FilmstripPieces.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <optional>
#include <system_error>
#include <thread>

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

/** Decodes a picture's rows in order, after checking that it is
    `width` x `height`: `needsRow` says which rows to convert (the others
    are skipped) and `take` receives each converted row, in JUCE's RGB pixel
    order. Only plain data lives across the calls into libjpeg, as longjmp
    runs no destructors. */
template <typename NeedsRow, typename TakeRow>
bool decodeRows (jpeg_source_mgr& source, int width, int height, NeedsRow needsRow, TakeRow take)
{
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = leaveDecoder;
    errors.base.output_message = ignoreMessage;

    if (setjmp (errors.escape) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    jpeg_create_decompress (&info);
    info.src = &source;
    jpeg_read_header (&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;  // PixelRGB's order on Linux: rows are copied as they come
    jpeg_start_decompress (&info);

    if (info.output_components != 3 || (int) info.output_width != width || (int) info.output_height != height)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    // Freed with the decompressor.
    JSAMPARRAY row = (*info.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&info), JPOOL_IMAGE,
                                                info.output_width * 3, 1);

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

int readBigEndian16 (const uint8_t* p) { return (p[0] << 8) | p[1]; }

/** Where a baseline JPEG keeps what splitting it needs: its size, where the
    frame header's height is, where the entropy-coded data starts and ends,
    and the restart markers in it. */
struct Layout
{
    int width = 0, height = 0;
    size_t heightAt = 0, scanStart = 0, scanEnd = 0;
    std::vector<size_t> restarts;  // offsets of the markers' 0xff bytes
};

std::optional<Layout> readLayout (const uint8_t* d, size_t size)
{
    if (size < 4 || d[0] != 0xff || d[1] != 0xd8)
        return std::nullopt;

    Layout layout;
    size_t pos = 2;
    for (;;)
    {
        if (pos + 4 > size || d[pos] != 0xff)
            return std::nullopt;
        const int marker = d[pos + 1];
        const auto length = (size_t) readBigEndian16 (d + pos + 2);
        if (marker == 0xc0 || marker == 0xc1)  // baseline or extended sequential, Huffman-coded
        {
            if (pos + 9 > size)
                return std::nullopt;
            layout.heightAt = pos + 5;
            layout.height = readBigEndian16 (d + pos + 5);
            layout.width = readBigEndian16 (d + pos + 7);
        }
        pos += 2 + length;
        if (marker == 0xda)
            break;
    }

    if (layout.heightAt == 0 || pos > size)
        return std::nullopt;
    layout.scanStart = pos;

    for (size_t i = pos; i + 1 < size; ++i)
    {
        const auto* found = static_cast<const uint8_t*> (std::memchr (d + i, 0xff, size - 1 - i));
        if (found == nullptr)
            return std::nullopt;
        i = (size_t) (found - d);
        const int next = d[i + 1];
        if (next == 0x00 || next == 0xff)
            continue;  // a stuffed 0xff byte, or fill
        if (next >= 0xd0 && next <= 0xd7)
        {
            layout.restarts.push_back (i);
            ++i;
            continue;
        }
        layout.scanEnd = i;  // EOI, or the next segment
        return layout;
    }
    return std::nullopt;
}

/** Feeds libjpeg a picture made of pieces of memory, one after another. */
struct PiecewiseSource
{
    jpeg_source_mgr manager {};  // first, so that libjpeg's pointer to it is one to this
    std::vector<std::pair<const uint8_t*, size_t>> parts;
    size_t next = 0;

    PiecewiseSource()
    {
        manager.init_source = [] (j_decompress_ptr) {};
        manager.term_source = [] (j_decompress_ptr) {};
        manager.resync_to_restart = jpeg_resync_to_restart;
        manager.skip_input_data = skip;
        manager.fill_input_buffer = fill;
    }

    static boolean fill (j_decompress_ptr info)
    {
        static const uint8_t endOfImage[] = { 0xff, 0xd9 };
        auto& self = *reinterpret_cast<PiecewiseSource*> (info->src);
        const auto part = self.next < self.parts.size() ? self.parts[self.next++]
                                                        : std::pair { endOfImage, sizeof (endOfImage) };
        self.manager.next_input_byte = part.first;
        self.manager.bytes_in_buffer = part.second;
        return TRUE;
    }

    static void skip (j_decompress_ptr info, long count)
    {
        auto& source = *info->src;
        while (count > (long) source.bytes_in_buffer)
        {
            count -= (long) source.bytes_in_buffer;
            fill (info);
        }
        source.next_input_byte += count;
        source.bytes_in_buffer -= (size_t) count;
    }
};

/** Frames [first, end) of `whole` as a picture of their own, without
    copying the coded data: the header, with the height of those frames, the
    coded data between the restart markers at their edges and the end
    marker. The markers inside are renumbered from 0, as a decoder expects. */
struct FramesAsPicture : PiecewiseSource
{
    FramesAsPicture (const uint8_t* whole, const Layout& layout, int frameHeight, int first, int end, int frameCount)
        : header (whole, whole + layout.scanStart)
    {
        const int height = (end - first) * frameHeight;
        header[layout.heightAt] = (uint8_t) (height >> 8);
        header[layout.heightAt + 1] = (uint8_t) (height & 0xff);
        parts.push_back ({ header.data(), header.size() });

        size_t from = first == 0 ? layout.scanStart : layout.restarts[(size_t) first - 1] + 2;
        for (int k = first; k + 1 < end; ++k)
        {
            const size_t marker = layout.restarts[(size_t) k];
            parts.push_back ({ whole + from, marker - from });
            parts.push_back ({ restartMarkers[(size_t) (k - first) % 8].data(), 2 });
            from = marker + 2;
        }
        const size_t to = end == frameCount ? layout.scanEnd : layout.restarts[(size_t) end - 1];
        parts.push_back ({ whole + from, to - from });
    }

    std::vector<uint8_t> header;
    static constexpr std::array<std::array<uint8_t, 2>, 8> restartMarkers { {
        { 0xff, 0xd0 }, { 0xff, 0xd1 }, { 0xff, 0xd2 }, { 0xff, 0xd3 },
        { 0xff, 0xd4 }, { 0xff, 0xd5 }, { 0xff, 0xd6 }, { 0xff, 0xd7 } } };
};
} // namespace

std::shared_ptr<const FilmstripPieces> FilmstripPieces::decode (const void* data, size_t size, int frameCount,
                                                               const std::vector<Wanted>& wanted)
{
    if (frameCount < 1 || data == nullptr || size == 0)
        return nullptr;

    std::shared_ptr<FilmstripPieces> pieces (new FilmstripPieces());
    pieces->frameCount = frameCount;
    return pieces->read (static_cast<const uint8_t*> (data), size, wanted) ? pieces : nullptr;
}

std::shared_ptr<const FilmstripPieces> FilmstripPieces::shared (const void* data, size_t size, int frameCount,
                                                               const std::vector<Wanted>& wanted)
{
    static const void* decodedFrom = nullptr;
    static std::weak_ptr<const FilmstripPieces> open;

    auto pieces = open.lock();
    if (pieces == nullptr || decodedFrom != data || pieces->frameCount != frameCount)
    {
        pieces = decode (data, size, frameCount, wanted);
        open = pieces;
        decodedFrom = data;
    }
    return pieces;
}

void FilmstripPieces::allocate (int width, const std::vector<Wanted>& wanted)
{
    const juce::Rectangle<int> frame (width, frameHeight);
    rowNeeded.assign ((size_t) (frameHeight * frameCount), false);
    std::fill (rowNeeded.begin(), rowNeeded.begin() + frameHeight, true);

    frameZero = juce::Image (juce::Image::RGB, width, frameHeight, false);
    destinations.emplace_back (frame, frameZero, nullptr);

    pieces.reserve (wanted.size());  // the destinations point into the pieces
    for (const auto& w : wanted)
    {
        Piece piece { w.area.getIntersection (frame), std::vector<int> ((size_t) frameCount, -1), {} };
        int held = 0;
        for (int f = 0; f < frameCount; ++f)
            if (w.frames.empty() || std::find (w.frames.begin(), w.frames.end(), f) != w.frames.end())
                piece.slotOfFrame[(size_t) f] = held++;

        if (piece.area.isEmpty() || held == 0)
            continue;

        piece.frames = juce::Image (juce::Image::RGB, piece.area.getWidth(), piece.area.getHeight() * held, false);
        for (int f = 0; f < frameCount; ++f)
            if (piece.slotOfFrame[(size_t) f] >= 0)
                for (int y = piece.area.getY(); y < piece.area.getBottom(); ++y)
                    rowNeeded[(size_t) (f * frameHeight + y)] = true;

        pieces.push_back (std::move (piece));
        destinations.emplace_back (pieces.back().area, pieces.back().frames, &pieces.back().slotOfFrame);
    }
}

bool FilmstripPieces::read (const uint8_t* data, size_t size, const std::vector<Wanted>& wanted)
{
    const auto layout = readLayout (data, size);
    if (! layout || layout->width <= 0 || layout->height <= 0 || layout->height % frameCount != 0)
        return false;

    frameHeight = layout->height / frameCount;
    allocate (layout->width, wanted);

    // A restart marker at every frame's start lets groups of frames decode
    // on threads of their own; a picture without them decodes in one go.
    const int threads = (int) layout->restarts.size() == frameCount - 1
                            ? juce::jlimit (1, 4, (int) std::thread::hardware_concurrency())
                            : 1;
    std::vector<std::thread> workers;
    std::vector<char> succeeded ((size_t) threads, 0);

    for (int t = 0; t < threads; ++t)
    {
        const int first = frameCount * t / threads, end = frameCount * (t + 1) / threads;
        auto decodeGroup = [this, data, size, &layout, &succeeded, t, first, end, threads]
        {
            PiecewiseSource wholePicture;
            std::optional<FramesAsPicture> frames;
            if (threads == 1)
                wholePicture.parts.push_back ({ data, size });
            else
                frames.emplace (data, *layout, frameHeight, first, end, frameCount);
            auto& source = frames ? frames->manager : wholePicture.manager;
            const int firstRow = first * frameHeight;

            auto needsRow = [this, firstRow] (int y) { return (bool) rowNeeded[(size_t) (firstRow + y)]; };
            auto take = [this, firstRow] (int y, const juce::uint8* pixels) { takeRow (firstRow + y, pixels); };
            succeeded[(size_t) t] = decodeRows (source, layout->width, (end - first) * frameHeight, needsRow, take);
        };

        if (t + 1 < threads)
        {
            try
            {
                workers.emplace_back (decodeGroup);
                continue;
            }
            catch (const std::system_error&)  // no thread to be had: this one decodes the group
            {
            }
        }
        decodeGroup();
    }

    for (auto& worker : workers)
        worker.join();

    destinations.clear();
    if (std::all_of (succeeded.begin(), succeeded.end(), [] (char ok) { return ok != 0; }))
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

    for (auto& d : destinations)
    {
        const int slot = d.slotOfFrame != nullptr ? (*d.slotOfFrame)[(size_t) frame] : (frame == 0 ? 0 : -1);
        if (slot < 0 || rowInFrame < d.area.getY() || rowInFrame >= d.area.getBottom())
            continue;

        const int row = slot * d.area.getHeight() + rowInFrame - d.area.getY();
        std::memcpy (d.pixels.getLinePointer (row), pixels + d.area.getX() * bytesPerPixel,
                     (size_t) d.area.getWidth() * bytesPerPixel);
    }
}

std::pair<const juce::Image*, juce::Point<int>> FilmstripPieces::locate (juce::Rectangle<int> area, int frame) const
{
    if (frame > 0 && frame < frameCount)
        for (const auto& piece : pieces)
        {
            const int slot = piece.slotOfFrame[(size_t) frame];
            if (slot >= 0 && piece.area.contains (area))
                return { &piece.frames, area.getPosition() - piece.area.getPosition()
                                            + juce::Point<int> (0, piece.area.getHeight() * slot) };
        }

    return { &frameZero, area.getPosition() };
}
} // namespace korvane::gui
