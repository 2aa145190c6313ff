#include "korvane/host/window/EditorHost.h"

#include "X11Capture.h"

#include <algorithm>

namespace korvane::host
{

/** The borderless top-level window that holds the editor and follows its size. */
class EditorWindow::Frame final : public juce::Component
{
public:
    explicit Frame (juce::Component& content) : editor (content)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        setSize (editor.getWidth(), editor.getHeight());
    }

    // setOpaque (true) promises JUCE that the whole area is painted, so the fill must cover it.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &editor)
            setSize (editor.getWidth(), editor.getHeight());
    }

private:
    juce::Component& editor;
};

bool displayAvailable()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty() && x11::canOpenDisplay();
}

Result<std::unique_ptr<EditorWindow>> EditorWindow::open (juce::AudioPluginInstance& plugin, float scale)
{
    using R = Result<std::unique_ptr<EditorWindow>>;

    if (! displayAvailable())
        return R::failure ("no X display: set DISPLAY or run under xvfb-run");

    if (! plugin.hasEditor())
        return R::failure ("the plug-in has no editor");

    if (plugin.getActiveEditor() != nullptr)
        return R::failure ("the plug-in's editor is already open");

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
        return R::failure ("the plug-in did not create an editor");

    if (! juce::approximatelyEqual (scale, 1.0f))
        editor->setScaleFactor (scale);

    return R (std::unique_ptr<EditorWindow> (new EditorWindow (std::move (editor))));
}

EditorWindow::EditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editorIn)
    : editor (std::move (editorIn)),
      frame (std::make_unique<Frame> (*editor))
{
    frame->setTopLeftPosition (0, 0);
    frame->addToDesktop (0);
    frame->setVisible (true);
    frame->toFront (false);
}

EditorWindow::~EditorWindow()
{
    frame->setVisible (false);
    frame->removeFromDesktop();
    // The editor is detached and destroyed while the frame still exists, because the frame holds a
    // reference to it.
    frame->removeChildComponent (editor.get());
    editor.reset();     // tells the plug-in its editor is gone, then the view is released
    frame.reset();
}

juce::Rectangle<int> EditorWindow::bounds() const
{
    return editor->getLocalBounds();
}

void EditorWindow::runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (std::max (1, milliseconds));
}

Result<juce::Image> EditorWindow::capture (int maxWaitMs)
{
    using R = Result<juce::Image>;
    auto* peer = frame->getPeer();

    if (peer == nullptr)
        return R::failure ("the editor window is not on screen");

    // The editor's area in the frame's coordinates, since the pixels are read from the frame's
    // window.
    const auto area = frame->getLocalArea (editor.get(), editor->getLocalBounds());

    if (area.isEmpty())
        return R::failure ("the editor has no size");

    const auto window = static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    constexpr int sliceMs = 100;
    std::vector<std::uint32_t> previous, latest;
    std::string error;

    // Reads the window after each 100 ms slice until two readings match or the wait is used up.
    // The first reading has nothing to match, so a still picture takes two. With maxWaitMs 250, a
    // changing one stops on the fourth pass, when waited is 300.
    for (int waited = 0; ; waited += sliceMs)
    {
        runMessageLoop (sliceMs);

        if (! x11::readWindowPixels (window, area.getX(), area.getY(), area.getWidth(), area.getHeight(), latest, error))
            return R::failure (error);

        if (latest == previous || waited >= maxWaitMs)
            break;

        previous.swap (latest);
    }

    // The image starts uncleared because the loop below sets each pixel. Rows are stored one after
    // another: at width 4, pixel x 1, y 2 is element 9.
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            pixels.setPixelColour (x, y, juce::Colour (latest[static_cast<size_t> (y * area.getWidth() + x)]));

    return R (image);
}

Status writePng (const juce::Image& image, const juce::File& file)
{
    const auto failed = [&file] { return Status::failure ("cannot write image " + file.getFullPathName().toStdString()); };

    if (file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return failed();

    // FileOutputStream appends to an existing file, so the old image has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return failed();

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        return failed();

    // Buffered data may fail only when it reaches the disk, so the status is read after the flush.
    stream.flush();
    return stream.getStatus().wasOk() ? Status::success() : failed();
}

} // namespace korvane::host
