// Renders the editor's filmstrip: 101 frames of the 1280 x 520 panel stacked
// into one baseline JPEG. Frame k shows every control at k/100 of its travel.
//
//   korvane_filmstrip <output.jpg> [--quality N] [--preview DIR]
//
// --preview also writes frames 0, 50 and 100 as PNG files into DIR.

#include "BaselineJpegWriter.h"
#include "gui/PanelPainter.h"

#include <cstdio>
#include <iostream>

namespace
{
constexpr int defaultQuality = 94;

// A default-constructed File in output or previewDir means the argument was not given;
// parseOptions and render both test for that.
struct Options
{
    juce::File output;
    int quality = defaultQuality;
    juce::File previewDir;
};

// An option that comes last without its value matches no branch and fails, as does a second output
// path. For example, "out.jpg --quality" is rejected because the bounds test fails and the text
// starts with "--".
bool parseOptions (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--quality" && i + 1 < args.size())
            options.quality = args[++i].getIntValue();
        else if (args[i] == "--preview" && i + 1 < args.size())
            options.previewDir = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (! args[i].startsWith ("--") && options.output == juce::File())
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
        else
            return false;
    }
    // Text that is not a number reads as quality 0, so this range check rejects it too.
    return options.output != juce::File() && options.quality >= 50 && options.quality <= 100;
}

juce::Image renderFrame (const filmstrip::PanelPainter& painter, const juce::Image& background, int frame)
{
    // A juce::Image is a shared handle to its pixels, so without a real copy each frame's controls
    // would be painted into the background used by the next frames.
    auto image = background.createCopy();
    juce::Graphics g (image);
    // Dividing by the last index makes both ends exact: frame 0 gives 0.0, frame 50 gives 0.5 and
    // frame 100 gives 1.0.
    const float travel = (float) frame / (float) (filmstrip::frameCount - 1);

    for (const auto& control : filmstrip::controlAreas())
        painter.drawControlFrame (g, control, travel);
    return image;
}

void writePreview (const juce::Image& frame, const juce::File& file)
{
    // FileOutputStream starts at the end of an existing file, so an old preview has to go first or
    // the new PNG would be appended to it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (frame, stream);
}

bool render (const Options& options)
{
    const filmstrip::PanelPainter painter;
    if (! painter.isReady())
    {
        std::cerr << "korvane_filmstrip: font family \"Liberation Sans\" (Regular and Bold) is not installed"
                  << " (styles found: " << painter.describeFonts() << ")\n";
        return false;
    }

    const auto background = painter.renderBackground();
    // The picture is written beside its destination and moved there at the end, so an early return
    // leaves an existing output file untouched.
    const auto partial = options.output.getSiblingFile (options.output.getFileName() + ".partial");
    options.output.getParentDirectory().createDirectory();

    std::FILE* file = std::fopen (partial.getFullPathName().toRawUTF8(), "wb");
    if (file == nullptr)
    {
        std::cerr << "korvane_filmstrip: cannot write " << partial.getFullPathName() << "\n";
        return false;
    }

    {
        // A restart marker at every frame: the editor decodes groups of
        // frames on threads of their own.
        BaselineJpegWriter writer (file, filmstrip::panelWidth, filmstrip::frameHeight * filmstrip::frameCount,
                                   options.quality, filmstrip::frameHeight);
        // Rows are appended from top to bottom, so frames must go in ascending order: frame k
        // starts at row 520 * k, and the strip is 52520 rows high, within JPEG's 16-bit height.
        for (int frame = 0; frame < filmstrip::frameCount; ++frame)
        {
            const auto image = renderFrame (painter, background, frame);
            writer.writeRows (image);

            if (options.previewDir != juce::File() && frame % 50 == 0)
            {
                options.previewDir.createDirectory();
                writePreview (image, options.previewDir.getChildFile ("frame" + juce::String (frame) + ".png"));
            }
        }
        writer.finish();
    }

    // Closing flushes buffered bytes and can fail, for instance on a full disk; the move then does
    // not happen.
    const bool closed = std::fclose (file) == 0;
    return closed && partial.moveFileTo (options.output);
}
} // namespace

// Exit status is 2 for bad arguments, 1 when rendering fails and 0 on success.
int main (int argc, char* argv[])
{
    Options options;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (! parseOptions (args, options))
    {
        std::cerr << "usage: korvane_filmstrip <output.jpg> [--quality 50..100] [--preview DIR]\n";
        return 2;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (! render (options))
        return 1;

    std::cout << "korvane_filmstrip: wrote " << options.output.getFullPathName() << " ("
              << options.output.getSize() << " bytes, quality " << options.quality << ") in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms\n";
    return 0;
}
