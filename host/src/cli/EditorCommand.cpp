// `editor`: opens and closes the plug-in's editor, optionally with a
// screenshot and with audio running on a thread of its own.

#include "Commands.h"

#include "korvane/host/session/BackgroundProcessing.h"
#include "korvane/host/window/EditorHost.h"

#include <cstdio>

namespace korvane::host::cli
{
namespace
{

// The values here stand for options that were not given. usageText quotes the same defaults, so
// change them together.
struct EditorOptions
{
    int cycles = 1;
    int showMs = 500;
    int audioBlock = 0;     // 0: no audio
    double scale = 1.0;     // the content scale the host sends the plug-in's view
};

Outcome parseEditorOptions (const Arguments& a, EditorOptions& options)
{
    if (auto f = integerOption (a, "--cycles", 1, 100000, options.cycles))
        return f;

    if (auto f = integerOption (a, "--show-ms", 0, 600000, options.showMs))
        return f;

    if (auto f = numberOption (a, "--scale", options.scale))
        return f;

    // The default of 1.0 passes this test, so get() in the message is reached only when --scale
    // was given; it would throw otherwise.
    if (! (options.scale >= 0.25 && options.scale <= 8.0))
        return usageError ("option --scale must be between 0.25 and 8, not " + a.get ("--scale"));

    return integerOption (a, "--audio-block", 0, 65536, options.audioBlock);
}

// Divides by 1048576 and keeps one decimal: 1572864 bytes become "1.5 MiB".
std::string mebibytes (std::int64_t bytes)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f MiB", static_cast<double> (bytes) / (1024.0 * 1024.0));
    return text;
}

// Needs a window that is still open and a given --screenshot, since get() throws without it. The
// path is printed once the PNG has been written.
Outcome saveScreenshot (EditorWindow& window, const Arguments& a, std::ostream& out)
{
    const auto image = window.capture();

    if (! image)
        return Failure { image.error() };

    const auto file = fileFromArgument (a.get ("--screenshot"));

    if (auto f = toFailure (writePng (*image, file)))
        return f;

    out << "screenshot: " << file.getFullPathName() << "\n";
    return std::nullopt;
}

/** One opening: shown for a while, reported (size and screenshot) the first
    time, then closed, after which the plug-in must hold no editor. */
Outcome openAndClose (PluginSession& session, const Arguments& a, const EditorOptions& options, bool first,
                      std::ostream& out)
{
    auto window = EditorWindow::open (session.plugin(), (float) options.scale);

    if (! window)
        return Failure { window.error() };

    // The editor is shown and painted by messages, so the loop has to run before the capture
    // below. It also sets how long this opening lasts.
    EditorWindow::runMessageLoop (options.showMs);

    if (first)
    {
        const auto size = (*window)->bounds();
        out << "editor: " << size.getWidth() << " x " << size.getHeight() << "\n";

        if (a.has ("--screenshot"))
            if (auto f = saveScreenshot (**window, a, out))
                return f;
    }

    // Destroys the window held inside the Result. The short loop that follows lets messages left
    // over from closing be handled before the check for a remaining editor.
    window->reset();
    EditorWindow::runMessageLoop (20);

    if (session.plugin().getActiveEditor() != nullptr)
        return Failure { "the editor was still registered after closing" };

    return std::nullopt;
}

// Cheap checks come first: the editor's options, then the display, then loading the plug-in. One
// session serves all cycles, so the openings act on the same plug-in instance.
Outcome runEditor (const Arguments& a, std::ostream& out)
{
    EditorOptions options;

    if (auto f = parseEditorOptions (a, options))
        return f;

    if (! displayAvailable())
        return Failure { "no X display: set DISPLAY or run under xvfb-run" };

    ProcessSettings settings;
    // The session is opened with the block size that the audio thread will use; 0 means no audio
    // and keeps the default size.
    settings.blockSize = options.audioBlock > 0 ? options.audioBlock : settings.blockSize;
    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    // Declared after the session, so that the audio stops before the plug-in goes.
    std::optional<BackgroundProcessing> audio;

    // Starts before the first opening and runs through all the cycles, so editors open and close
    // while audio is being processed.
    if (options.audioBlock > 0)
        audio.emplace (session->plugin(), settings);

    std::int64_t residentAfterFirstCycle = 0;

    for (int cycle = 0; cycle < options.cycles; ++cycle)
    {
        if (auto f = openAndClose (*session, a, options, cycle == 0, out))
            return f;

        // The baseline is taken after the first cycle, so that what the first opening allocates
        // and keeps is not counted as growth in the later ones.
        if (cycle == 0)
            residentAfterFirstCycle = residentMemoryBytes();
    }

    out << "opened and closed " << options.cycles << " time(s)\n";

    if (options.cycles > 1)
        out << "resident memory: " << mebibytes (residentAfterFirstCycle) << " after the first cycle, "
            << mebibytes (residentMemoryBytes()) << " after the last\n";

    if (audio)
    {
        // The audio is stopped before its figures are used. A single NaN or infinite sample fails
        // the command, even though all the openings succeeded.
        const auto figures = audio->stop();
        out << "audio: " << figures.blocks << " blocks of " << options.audioBlock << " frames processed on another thread\n";

        if (figures.nonFiniteSamples > 0)
            return Failure { "the plug-in produced " + std::to_string (figures.nonFiniteSamples) + " non-finite samples" };
    }

    return std::nullopt;
}

} // namespace

Command editorCommand()
{
    // parseArguments refuses options not listed here. --rate, --block and --channels are absent:
    // the block size comes from --audio-block, and rate and channels keep their defaults.
    return { "editor", { "--screenshot", "--cycles", "--show-ms", "--audio-block", "--scale", "--set", "--load-state" }, runEditor };
}

} // namespace korvane::host::cli
