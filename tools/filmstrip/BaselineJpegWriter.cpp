/*
 * Encodes RGB rows into one JPEG on a caller-owned stdio stream that is never closed here. The
 * constructor fixes the settings and starts compression, writeRows may then be called repeatedly
 * to stack images downwards, and finish completes the file once all the declared rows are in.
 */
#include "BaselineJpegWriter.h"

#include <jpeglib.h>

#include <vector>

struct BaselineJpegWriter::Codec
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    std::vector<JSAMPLE> row;
};

BaselineJpegWriter::BaselineJpegWriter (std::FILE* output, int width, int height, int quality, int restartRows)
    : codec (std::make_unique<Codec>())
{
    auto& info = codec->info;
    // Must precede jpeg_create_compress, which already reports its errors through this pointer.
    info.err = jpeg_std_error (&codec->errors);  // a codec error ends the tool with a message
    jpeg_create_compress (&info);
    jpeg_stdio_dest (&info, output);

    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Derives its defaults from in_color_space, and would overwrite the choices below if called
    // after them.
    jpeg_set_defaults (&info);

    // Baseline quantisation tables (force_baseline), sequential coding,
    // integer DCT for byte-identical output on every machine.
    jpeg_set_quality (&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    // Optimal Huffman tables need the whole image's statistics, so libjpeg holds the coefficients
    // back until jpeg_finish_compress.
    info.optimize_coding = TRUE;
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;  // dots per inch
    info.X_density = 72;
    info.Y_density = 72;
    // A block row is 8 pixel rows only because of the 4:4:4 sampling below: 64 gives 8, while
    // anything under 8 gives 0, meaning no restart markers.
    info.restart_in_rows = restartRows / 8;  // in rows of 8 x 8 blocks

    // 4:4:4: every component sampled at full resolution.
    for (int c = 0; c < info.num_components; ++c)
    {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }

    codec->row.resize ((size_t) width * 3);
    jpeg_start_compress (&info, TRUE);
}

BaselineJpegWriter::~BaselineJpegWriter()
{
    jpeg_destroy_compress (&codec->info);
}

void BaselineJpegWriter::writeRows (const juce::Image& image)
{
    // The row buffer holds exactly image_width pixels.
    jassert (image.getWidth() == (int) codec->info.image_width);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
    {
        auto* out = codec->row.data();
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            *out++ = colour.getRed();
            *out++ = colour.getGreen();
            *out++ = colour.getBlue();
        }

        JSAMPROW rows[] = { codec->row.data() };
        jpeg_write_scanlines (&codec->info, rows, 1);
    }
}

void BaselineJpegWriter::finish()
{
    jpeg_finish_compress (&codec->info);
}
