// The embedded editor picture: its JPEG coding, its frame layout, and the rule
// that only the controls' rectangles change from frame to frame.

#include "gui/EditorLayout.h"

#include <BinaryData.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
constexpr int width = 1280;
// The frames are stacked top to bottom, so the height is frames * frameHeight: 101 * 520 = 52520.
// Frame k begins at row k * 520, and the last one, k = 100, covers rows 52000 to 52519. These
// constants have to change together.
constexpr int height = 52520;
constexpr int frames = 101;
constexpr int frameHeight = 520;

// Read as unsigned bytes so that 0xff compares as 255. Through a signed char it would be -1 and no
// marker test would match.
const auto* const jpegBytes = reinterpret_cast<const uint8_t*> (BinaryData::Orisanto_EQ_UI_jpg);
const size_t jpegSize = (size_t) BinaryData::Orisanto_EQ_UI_jpgSize;

namespace layout = korvane::layout;

// Rectangles whose content depends on a control's state: the knob areas of
// the editor's layout.
std::vector<juce::Rectangle<int>> controlRectangles()
{
    std::vector<juce::Rectangle<int>> rects;
    for (const auto& control : layout::controls)
        if (layout::isDrawnFromFilmstrip (control))
            rects.push_back (layout::toRectangle (control.knobArea()));
    return rects;
}

// Where the editor writes its read-outs.
std::vector<juce::Rectangle<int>> valueTextFields()
{
    std::vector<juce::Rectangle<int>> fields;
    for (const auto& control : layout::controls)
        if (control.hasTextField())
            fields.push_back (layout::toRectangle (control.textField()));
    return fields;
}

//==============================================================================
struct FrameHeader
{
    int marker = 0;
    int precision = 0;
    int lines = 0;
    int samplesPerLine = 0;
    std::vector<int> samplingFactors;  // one byte per component: horizontal << 4 | vertical
};

// The high byte comes first, as JPEG stores its numbers: 0xcd 0x28 gives 205 * 256 + 40 = 52520.
// Both bytes must be readable.
int readBigEndian16 (const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Three codes in this range start no frame: 0xc4 defines Huffman tables, 0xc8 is reserved and 0xcc
// sets arithmetic coding conditions. Accepting 0xc4 would read table data as picture dimensions.
bool isStartOfFrame (int marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the marker segments up to the first start-of-frame marker.
std::optional<FrameHeader> readFrameHeader (const uint8_t* data, size_t size, bool& hasJfif)
{
    hasJfif = false;
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return std::nullopt;

    // Begins behind the two start-of-image bytes. The bound keeps a segment's marker and its
    // length field inside the data.
    for (size_t pos = 2; pos + 4 <= size;)
    {
        // Each segment has to begin with 0xff. Anything else means the walk has lost its place, so
        // it gives up without a header.
        if (data[pos] != 0xff)
            return std::nullopt;

        const int marker = data[pos + 1];
        const int length = readBigEndian16 (data + pos + 2);
        const uint8_t* payload = data + pos + 4;

        // The length counts its own two bytes, so 7 leaves the five that memcmp reads: the four
        // letters and their terminating zero.
        if (marker == 0xe0 && length >= 7 && std::memcmp (payload, "JFIF", 5) == 0)
            hasJfif = true;

        if (isStartOfFrame (marker))
        {
            FrameHeader header;
            header.marker = marker;
            header.precision = payload[0];
            header.lines = readBigEndian16 (payload + 1);
            header.samplesPerLine = readBigEndian16 (payload + 3);
            // Each component takes three bytes from payload[6] on: identifier, sampling factors,
            // quantisation table. The middle one is kept, so component 1 is read from payload[10].
            for (int c = 0; c < payload[5]; ++c)
                header.samplingFactors.push_back (payload[6 + 3 * c + 1]);
            return header;
        }

        // The length leaves out the two marker bytes, hence the extra 2: a segment at 2 with
        // length 16 is followed by one at 20.
        pos += 2 + (size_t) length;
    }
    return std::nullopt;
}

TEST (FilmstripCoding, IsBaselineJfifWithThreeEightBitComponentsAtFullResolution)
{
    bool hasJfif = false;
    const auto header = readFrameHeader (jpegBytes, jpegSize, hasJfif);
    // Stops the test here when no header was found, because the checks below dereference it.
    ASSERT_TRUE (header.has_value());

    EXPECT_TRUE (hasJfif);
    EXPECT_EQ (header->marker, 0xc0) << "SOF0, baseline sequential";
    EXPECT_EQ (header->precision, 8);
    EXPECT_EQ (header->samplesPerLine, width);
    EXPECT_EQ (header->lines, height);
    // Three components, none subsampled: 8 x 8 blocks line up with every frame.
    EXPECT_EQ (header->samplingFactors, (std::vector<int> { 0x11, 0x11, 0x11 }));
    EXPECT_EQ (jpegBytes[jpegSize - 2], 0xff);
    EXPECT_EQ (jpegBytes[jpegSize - 1], 0xd9) << "ends with EOI";
}

//==============================================================================
class FilmstripPixels : public ::testing::Test
{
protected:
    // Decoding happens once for the suite and the tests only read the result. If the picture can't
    // be decoded, framePixels stays empty, which is why tests that index it assert its size first.
    static void SetUpTestSuite()
    {
        picture = new juce::Image (juce::ImageFileFormat::loadFrom (jpegBytes, jpegSize));
        // One packed RGB copy per frame makes the comparisons below cheap.
        for (int k = 0; k < frames && picture->isValid(); ++k)
            framePixels.push_back (packFrame (*picture, k));
    }

    static void TearDownTestSuite()
    {
        framePixels.clear();
        delete picture;
        picture = nullptr;
    }

    static std::vector<uint32_t> packFrame (const juce::Image& image, int k)
    {
        // One frame holds 1280 * 520 = 665600 pixels of four bytes, so all 101 copies take about
        // 269 MB until the suite is torn down.
        std::vector<uint32_t> pixels ((size_t) width * frameHeight);
        const juce::Image::BitmapData data (image, 0, k * frameHeight, width, frameHeight);
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < width; ++x)
                pixels[(size_t) (y * width + x)] = data.getPixelColour (x, y).getARGB();
        return pixels;
    }

    // Does no bounds check: k must be a loaded frame, and x and y must lie within one frame, not
    // within the whole strip.
    static uint32_t pixel (int k, int x, int y) { return framePixels[(size_t) k][(size_t) (y * width + x)]; }

    static int countDifferences (int k1, int k2, juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += pixel (k1, x, y) != pixel (k2, x, y) ? 1 : 0;
        return n;
    }

    static inline juce::Image* picture = nullptr;
    static inline std::vector<std::vector<uint32_t>> framePixels;
};

TEST_F (FilmstripPixels, DecodesTo101FramesOf1280By520)
{
    ASSERT_TRUE (picture->isValid());
    EXPECT_EQ (picture->getWidth(), width);
    EXPECT_EQ (picture->getHeight(), height);
    EXPECT_EQ (picture->getHeight() % frameHeight, 0);
    EXPECT_EQ (picture->getHeight() / frameHeight, frames);
}

// Background, captions and value text fields (all outside the rectangles).
TEST_F (FilmstripPixels, EverythingOutsideTheControlsIsIdenticalInEveryFrame)
{
    ASSERT_EQ (framePixels.size(), (size_t) frames);

    // One flag per pixel of a frame, indexed like framePixels. Overlapping rectangles do no harm,
    // as a flag is merely set twice.
    std::vector<bool> inControl ((size_t) width * frameHeight, false);
    for (auto r : controlRectangles())
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                inControl[(size_t) (y * width + x)] = true;

    // Frame 0 is the reference. Frames that all equal it also equal one another, so 100
    // comparisons cover every pair.
    for (int k = 1; k < frames; ++k)
    {
        int differing = 0;
        for (size_t i = 0; i < inControl.size(); ++i)
            differing += ! inControl[i] && framePixels[(size_t) k][i] != framePixels[0][i] ? 1 : 0;
        EXPECT_EQ (differing, 0) << "frame " << k;
    }
}

// The read-outs are written in the panel's text colours over these fields.
TEST_F (FilmstripPixels, ValueTextFieldsAreDark)
{
    ASSERT_EQ (framePixels.size(), (size_t) frames);

    for (auto field : valueTextFields())
    {
        // Averages over frame 0 alone, since the test above holds the other frames to the same
        // pixels outside the control rectangles. An empty field would give 0 / 0, a NaN, and fail
        // the comparison.
        double brightness = 0.0;
        for (int y = field.getY(); y < field.getBottom(); ++y)
            for (int x = field.getX(); x < field.getRight(); ++x)
                brightness += juce::Colour (pixel (0, x, y)).getPerceivedBrightness();
        EXPECT_LT (brightness / (double) (field.getWidth() * field.getHeight()), 0.12) << field.toString();
    }
}

// The full travel from frame 0 to frame 100 must alter more than 20 pixels in a rectangle, while a
// single step need alter only one. The steps tried are the first, 0 to 1, and one mid-range, 50 to
// 51.
TEST_F (FilmstripPixels, EveryControlRectangleChangesWithItsState)
{
    ASSERT_EQ (framePixels.size(), (size_t) frames);

    for (auto r : controlRectangles())
    {
        EXPECT_GT (countDifferences (0, 100, r), 20) << r.toString();
        EXPECT_GT (countDifferences (0, 1, r), 0) << r.toString() << ": frame 1 must differ from the minimum";
        EXPECT_GT (countDifferences (50, 51, r), 0) << r.toString();
    }
}
} // namespace
