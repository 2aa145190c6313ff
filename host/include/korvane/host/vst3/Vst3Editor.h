#pragma once

#include "korvane/host/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane::host
{

/** What an edit controller reports to the host through IComponentHandler
    while the user edits in its editor: a DAW records automation and undo
    steps from these. */
struct ControllerEdit
{
    enum class Kind
    {
        begin,   // beginEdit
        perform, // performEdit, with the normalised value
        end      // endEdit
    };

    Kind kind;
    std::uint32_t id;
    double value; // performEdit only; 0 otherwise
};

/** The plug-in's own editor (IPlugView) opened through raw VST3, as a Linux
    DAW opens it: the host's component handler set on the controller, the view
    embedded in an X window of the host's ("X11EmbedWindowID"), and the host's
    IRunLoop in the view's frame, through which the plug-in gets its file
    descriptors and timers served on the host's thread. The component handler
    also makes the host's context menu for a parameter (IComponentHandler3).

    The window is mapped at the top left of the screen. Everything runs on the
    thread that opened the editor; the plug-in does its work only inside
    runFor(). Closing (destruction) detaches the view, unsets the component
    handler and destroys the window. */
class Vst3Editor
{
public:
    ~Vst3Editor();
    Vst3Editor (const Vst3Editor&) = delete;
    Vst3Editor& operator= (const Vst3Editor&) = delete;

    /** The X window that holds the view, and its size in pixels. */
    unsigned long window() const noexcept;
    int width() const noexcept;
    int height() const noexcept;

    /** Serves the plug-in's file descriptors and timers for about this long. */
    void runFor (int milliseconds);

    /** Everything the controller reported since the editor opened or since the last call. */
    std::vector<ControllerEdit> takeEdits();

    /** The host's own items in the context menu the plug-in asks for
        (IComponentHandler3::createContextMenu); none until set, as JUCE's
        hosting offers none. */
    void setHostMenuItems (std::vector<std::string> names);

    /** From now on answers the plug-in's request for the host's menu with
        none, as the SDK allows a host to. */
    void refuseHostMenus();

    /** The parameter IDs the plug-in asked for the host's menu for, and the
        host items chosen from it, since the last call. */
    std::vector<std::uint32_t> takeHostMenuRequests();
    std::vector<std::string> takeChosenHostMenuItems();

    struct Impl;
    explicit Vst3Editor (std::unique_ptr<Impl>);

private:
    std::unique_ptr<Impl> impl;
};

} // namespace korvane::host
