#pragma once

#include "korvane/host/ProcessSettings.h"
#include "korvane/host/Result.h"
#include "korvane/host/vst3/Vst3Editor.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane::host
{

/** One program list as a plug-in publishes it through IUnitInfo. */
struct ProgramList
{
    std::int32_t id = 0;
    std::string name;
    std::vector<std::string> programNames;
    bool ofRootUnit = false;    // the root unit names this list as its programs
};

/** Hears of every call of the plug-in's IAudioProcessor::process, on the
    thread that makes it, right before and right after: between the two only
    the plug-in's code runs. Both must be real-time safe. */
class ProcessCallObserver
{
public:
    virtual ~ProcessCallObserver() = default;
    virtual void processCallStarting() noexcept = 0;
    virtual void processCallEnded() noexcept = 0;
};

/** A plug-in instance that the host builds itself from the module, without
    JUCE's hosting layer, in the order a DAW follows: dlopen and ModuleEntry,
    the factory, the component and the edit controller named by the component,
    both initialised with the host's context, the component's state handed to
    the controller, and the two connected to each other through
    IConnectionPoint. Destruction undoes all of it in reverse order, down to
    ModuleExit and dlclose.

    Set-up, queries and destruction belong on one thread (the message
    thread). process() may run on another thread (the audio thread), but never
    at the same time as prepare().
*/
class Vst3Instance
{
public:
    static Result<std::unique_ptr<Vst3Instance>> load (const juce::File& bundle);

    ~Vst3Instance();
    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;

    /** The program lists the edit controller publishes through IUnitInfo,
        with every program's name. */
    Result<std::vector<ProgramList>> programLists() const;

    /** The VST3 IDs of the edit controller's parameters, in its order. */
    std::vector<std::uint32_t> parameterIds() const;

    /** Stops processing if it runs, then sets rate, largest block and mono or
        stereo straight through IAudioProcessor::setupProcessing and
        setBusArrangements, and activates the plug-in again. The rate is passed
        on as it is, even 0 or an absurd one: what to make of it is the plug-in's
        business. */
    Status prepare (const ProcessSettings& settings);
    const ProcessSettings& settings() const noexcept;

    /** The component's state (IComponent::getState), and a state handed to the
        component and then to the controller, as a DAW restores a session. */
    Result<juce::MemoryBlock> componentState() const;
    Status setComponentState (const juce::MemoryBlock& state);

    /** IAudioProcessor::getLatencySamples. */
    int latencySamples() const;

    /** Queues a parameter change (normalised value) for the next process call,
        at sample offset 0, as a DAW delivers automation. Returns false when
        the queue is full. Real-time safe. */
    bool queueParameterChange (std::uint32_t id, double normalisedValue) noexcept;

    /** Processes `numFrames` (0 allowed) in place on settings().channels
        channels, with the queued parameter changes, by one call of the
        plug-in's IAudioProcessor::process. Allocates nothing and locks nothing
        on the host's side. Returns false when the instance is not prepared,
        the block is larger than prepared, or the plug-in reports failure. */
    bool process (float* const* channels, int numFrames) noexcept;

    /** Set before processing starts; nullptr for none. */
    void setProcessCallObserver (ProcessCallObserver* observer) noexcept;

    /** Opens the controller's editor as a DAW does (see Vst3Editor), with the
        host's component handler set on the controller until it closes. Close
        the editor before the instance goes; one editor at a time. */
    Result<std::unique_ptr<Vst3Editor>> openEditor();

private:
    struct Impl;

    explicit Vst3Instance (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;
};

/** The report that `korvane-host programs` prints. */
std::string formatProgramLists (const std::vector<ProgramList>& lists);

} // namespace korvane::host
