#pragma once

#include "korvane/host/Result.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvane::host
{

/** True when an X display can be opened (DISPLAY is set and answers). */
bool displayAvailable();

/** A plug-in's editor, open in a borderless window at the top-left corner of
    the screen, as long as this object lives. Destroying it closes the window
    and deletes the editor; it must go before the plug-in instance does.
    Everything here runs on the message thread. */
class EditorWindow
{
public:
    /** Opens the editor; a `scale` other than 1 is sent to the plug-in as
        the host's content scale (VST3 setContentScaleFactor, LV2
        ui:scaleFactor through JUCE's hosting). */
    static Result<std::unique_ptr<EditorWindow>> open (juce::AudioPluginInstance& plugin, float scale = 1.0f);

    ~EditorWindow();
    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    /** The editor's size as the host laid it out (the plug-in view's size). */
    juce::Rectangle<int> bounds() const;

    /** Runs the message loop, which also drives the plug-in's own events and painting. */
    static void runMessageLoop (int milliseconds);

    /** Reads the editor's pixels back from the X server once the picture has
        settled (two reads in a row agree), waiting at most `maxWaitMs`. */
    Result<juce::Image> capture (int maxWaitMs = 3000);

private:
    class Frame;

    explicit EditorWindow (std::unique_ptr<juce::AudioProcessorEditor>);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Frame> frame;
};

/** Writes an image as PNG. */
Status writePng (const juce::Image& image, const juce::File& file);

} // namespace korvane::host
