/*
 * Loads a VST3 plug-in from its bundle and drives it block by block. load() has Impl build the
 * module, factory, component and controller in turn, then link the last two and copy the
 * component's state to the controller. prepare() must succeed before process() will run; queued
 * parameter changes wait in fixed storage and go out with the next block. Impl's flags record how
 * far building and activation got, so shutDown() can undo just that.
 */
#include "korvane/host/vst3/Vst3Instance.h"

#include "korvane/host/vst3/FactoryInfo.h"

#include "HostObjects.h"
#include "VST3Sdk.h"
#include "Vst3EditorOpening.h"
#include "Vst3Module.h"
#include "VstStrings.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <sstream>

namespace korvane::host
{
namespace
{
using namespace Steinberg;

// The SDK's interfaces have no virtual destructors (COM-style objects are
// released, never deleted through the interface), and neither do ours.
#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

/** The points of one parameter in one block, in fixed storage. */
class ParameterQueue final : public HostOwned<Vst::IParamValueQueue>
{
public:
    void reset (Vst::ParamID newId) noexcept
    {
        id = newId;
        count = 0;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kResultFalse;

        sampleOffset = points[static_cast<size_t> (index)].offset;
        value = points[static_cast<size_t> (index)].value;
        return kResultOk;
    }

    // Appends in the order of the calls, without sorting by offset. The 17th point of a block is
    // refused, as growing would allocate.
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        if (count >= static_cast<int32> (points.size()))
            return kResultFalse;

        points[static_cast<size_t> (count)] = { sampleOffset, value };
        index = count++;
        return kResultOk;
    }

private:
    struct Point
    {
        int32 offset;
        Vst::ParamValue value;
    };

    Vst::ParamID id = 0;
    int32 count = 0;
    std::array<Point, 16> points {};
};

/** A block's parameter changes, in fixed storage: filling and clearing it
    allocates nothing, so the host can use it on the audio thread. */
class ParameterChangeList final : public HostOwned<Vst::IParameterChanges>
{
public:
    static constexpr int32 capacity = 64;

    // Hides the queues without touching them; addParameterData() resets each one as it is taken
    // into use again.
    void clear() noexcept { used = 0; }

    int32 PLUGIN_API getParameterCount() override { return used; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    // Returns the queue the parameter already has in this block, or takes the next free one:
    // adding ids 5, 9 and 5 gives indexes 0, 1 and 0. A 65th different id gets a null pointer.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < used; ++i)
        {
            if (queues[static_cast<size_t> (i)].getParameterId() == id)
            {
                index = i;
                return &queues[static_cast<size_t> (i)];
            }
        }

        if (used >= capacity)
            return nullptr;

        index = used++;
        auto& queue = queues[static_cast<size_t> (index)];
        queue.reset (id);
        return &queue;
    }

private:
    std::array<ParameterQueue, capacity> queues;
    int32 used = 0;
};

#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

// createInstance() hands over a reference that is already counted, so owned() adopts it; adding
// another would keep the object alive after the last IPtr is gone. A refusal and a null object
// both give an empty pointer.
template <typename Interface>
IPtr<Interface> createFromFactory (IPluginFactory& factory, const TUID classId)
{
    void* obj = nullptr;

    if (factory.createInstance (classId, Interface::iid.toTUID(), &obj) != kResultOk || obj == nullptr)
        return {};

    return owned (static_cast<Interface*> (obj));
}

} // namespace

//==============================================================================
struct Vst3Instance::Impl
{
    // Declared in the order of building; torn down explicitly in reverse.
    Vst3Module module;
    // The plug-in receives a plain pointer to this in initialize(), so it has to live until after
    // terminate().
    HostApplication hostContext;
    IPtr<IPluginFactory> factory;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;

    bool componentInitialised = false;
    bool controllerInitialised = false;
    // True when one object plays both roles. controllerInitialised then stays false, so shutDown()
    // terminates that object once, not twice.
    bool controllerIsComponent = false;
    bool connected = false;
    bool active = false;

    ProcessSettings current;
    ParameterChangeList inputChanges, outputChanges;
    Vst::ProcessContext context {};
    Vst::AudioBusBuffers inputBus, outputBus;
    Vst::ProcessData data;
    ProcessCallObserver* observer = nullptr;

    // Runs before the members are destroyed, so the plug-in's objects are released while module
    // still holds the library with their code.
    ~Impl() { shutDown(); }

    Status build (const juce::File& moduleFile);
    Status createComponent();
    Status createController();
    void connect();
    void synchroniseControllerState();
    void deactivate();
    void shutDown();
};

// Each step needs the ones before it. A failure returns at once and leaves the half-built state to
// the destructor.
Status Vst3Instance::Impl::build (const juce::File& moduleFile)
{
    if (auto opened = module.open (moduleFile); ! opened)
        return opened;

    auto fromModule = module.createFactory();

    if (! fromModule)
        return Status::from (fromModule);

    factory = std::move (*fromModule);

    if (auto created = createComponent(); ! created)
        return created;

    if (auto created = createController(); ! created)
        return created;

    connect();
    synchroniseControllerState();
    return Status::success();
}

Status Vst3Instance::Impl::createComponent()
{
    // The first class in the audio effect category is taken; later ones are not looked at.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        component = createFromFactory<Vst::IComponent> (*factory, info.cid);

        if (! component)
            return Status::failure ("the factory did not create the audio component");

        if (component->initialize (&hostContext) != kResultOk)
            return Status::failure ("the component refused to initialise");

        // Set before the processor is asked for, so a component without one is still terminated.
        componentInitialised = true;
        processor = FUnknownPtr<Vst::IAudioProcessor> (component);

        if (! processor)
            return Status::failure ("the component has no IAudioProcessor");

        return Status::success();
    }

    return Status::failure ("the factory lists no audio component class");
}

Status Vst3Instance::Impl::createController()
{
    // A single-object plug-in is its own controller; otherwise the component
    // names the controller's class.
    if (FUnknownPtr<Vst::IEditController> itself (component); itself)
    {
        controller = itself;
        controllerIsComponent = true;
        return Status::success();
    }

    TUID controllerClass {};

    if (component->getControllerClassId (controllerClass) != kResultOk)
        return Status::failure ("the component names no edit controller");

    controller = createFromFactory<Vst::IEditController> (*factory, controllerClass);

    if (! controller)
        return Status::failure ("the factory did not create the edit controller");

    if (controller->initialize (&hostContext) != kResultOk)
        return Status::failure ("the edit controller refused to initialise");

    controllerInitialised = true;
    return Status::success();
}

void Vst3Instance::Impl::connect()
{
    if (controllerIsComponent)
        return;

    componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);

    // With the interface missing on either side there is no link, and connected stays false so
    // shutDown() skips the disconnect.
    if (componentConnection && controllerConnection)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
        connected = true;
    }
}

void Vst3Instance::Impl::synchroniseControllerState()
{
    if (controllerIsComponent)
        return;

    StateStream stream;

    // Writing leaves the position at the end: after 300 bytes a read from there would return 0, so
    // the stream is rewound first.
    if (component->getState (&stream) == kResultOk && stream.seek (0, IBStream::kIBSeekSet, nullptr) == kResultOk)
        controller->setComponentState (&stream);
}

// Undoes prepare() in reverse: processing stops before the component is made inactive.
void Vst3Instance::Impl::deactivate()
{
    if (! active)
        return;

    processor->setProcessing (false);
    component->setActive (false);
    active = false;
}

// Works after a full or a partial build; a second call finds cleared flags and null pointers and
// does nothing. The halves are parted while both still live, the controller is terminated before
// the component, and the remaining references are released after that, the factory last.
void Vst3Instance::Impl::shutDown()
{
    if (component)
        deactivate();

    if (connected)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
        connected = false;
    }

    componentConnection = nullptr;
    controllerConnection = nullptr;

    if (controllerInitialised)
        controller->terminate();

    if (componentInitialised)
        component->terminate();

    controllerInitialised = componentInitialised = false;
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
    factory = nullptr;
    // `module` calls ModuleExit and unloads the library when Impl goes.
}

//==============================================================================
Result<std::unique_ptr<Vst3Instance>> Vst3Instance::load (const juce::File& bundle)
{
    using R = Result<std::unique_ptr<Vst3Instance>>;
    const auto moduleFile = locateModuleBinary (bundle);

    if (! moduleFile)
        return R::failure (moduleFile.error());

    auto impl = std::make_unique<Impl>();

    if (const auto built = impl->build (*moduleFile); ! built)
        return R::failure (built.error());

    return R (std::unique_ptr<Vst3Instance> (new Vst3Instance (std::move (impl))));
}

Vst3Instance::Vst3Instance (std::unique_ptr<Impl> implIn) : impl (std::move (implIn)) {}

Vst3Instance::~Vst3Instance() = default;

Result<std::vector<ProgramList>> Vst3Instance::programLists() const
{
    using R = Result<std::vector<ProgramList>>;
    FUnknownPtr<Vst::IUnitInfo> units (impl->controller);

    if (! units)
        return R::failure ("the edit controller has no IUnitInfo");

    // Stays at no list when the root unit is missing or has none, and then no list is marked as
    // the root's.
    Vst::ProgramListID rootList = Vst::kNoProgramListId;

    for (int32 u = 0; u < units->getUnitCount(); ++u)
        if (Vst::UnitInfo unit {}; units->getUnitInfo (u, unit) == kResultOk && unit.id == Vst::kRootUnitId)
            rootList = unit.programListId;

    std::vector<ProgramList> lists;

    for (int32 i = 0; i < units->getProgramListCount(); ++i)
    {
        Vst::ProgramListInfo info {};

        // One unreadable list or program fails the whole call, so a caller cannot take a partial
        // result for the full one.
        if (units->getProgramListInfo (i, info) != kResultOk)
            return R::failure ("getProgramListInfo failed for list " + std::to_string (i));

        ProgramList list;
        list.id = info.id;
        list.name = fromUtf16Field (info.name);
        list.ofRootUnit = info.id == rootList;

        for (int32 p = 0; p < info.programCount; ++p)
        {
            Vst::String128 name {};

            if (units->getProgramName (info.id, p, name) != kResultOk)
                return R::failure ("getProgramName failed for program " + std::to_string (p) + " of list "
                                   + std::to_string (info.id));

            list.programNames.push_back (fromUtf16Field (name));
        }

        lists.push_back (std::move (list));
    }

    return lists;
}

std::vector<std::uint32_t> Vst3Instance::parameterIds() const
{
    std::vector<std::uint32_t> ids;

    // Parameters whose info cannot be read are left out, so a position in the result need not
    // equal the controller's index: if index 1 of 3 fails, the ids of 0 and 2 remain.
    for (int32 i = 0; i < impl->controller->getParameterCount(); ++i)
        if (Vst::ParameterInfo info {}; impl->controller->getParameterInfo (i, info) == kResultOk)
            ids.push_back (info.id);

    return ids;
}

Result<juce::MemoryBlock> Vst3Instance::componentState() const
{
    StateStream stream;
    juce::MemoryBlock state;

    // The component may have moved the position while writing: 100 bytes whose 4-byte header is
    // rewritten last leave it at 4. Seeking to the end makes tell() give the full 100.
    if (impl->component->getState (&stream) != kResultOk || stream.seek (0, IBStream::kIBSeekEnd, nullptr) != kResultOk)
        return Result<juce::MemoryBlock>::failure ("the component did not give its state");

    int64 size = 0;
    stream.tell (&size);
    state.setSize (static_cast<size_t> (size));
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    stream.read (state.getData(), static_cast<int32> (size), nullptr);
    return state;
}

Status Vst3Instance::setComponentState (const juce::MemoryBlock& state)
{
    StateStream stream;
    stream.write (const_cast<void*> (state.getData()), static_cast<int32> (state.getSize()), nullptr);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);

    if (impl->component->setState (&stream) != kResultOk)
        return Status::failure ("the component refused the state");

    // The controller is given what the component now reports, not the block passed in, so it
    // follows any change made while loading.
    impl->synchroniseControllerState();
    return Status::success();
}

int Vst3Instance::latencySamples() const
{
    return static_cast<int> (impl->processor->getLatencySamples());
}

// Invalid settings are turned away before the plug-in is touched, so a running instance goes on as
// it was. A later refusal comes after deactivate(): the instance stays inactive, process() returns
// false, and settings() still gives the previous values.
Status Vst3Instance::prepare (const ProcessSettings& settings)
{
    if (const auto valid = validateSettings (settings); ! valid)
        return valid;

    // VST3 allows setup and bus arrangement changes only while the component is inactive.
    impl->deactivate();

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, settings.blockSize, settings.sampleRate };

    if (impl->processor->setupProcessing (setup) != kResultOk)
        return Status::failure ("the plug-in refused setupProcessing at " + std::to_string (settings.sampleRate) + " Hz");

    Vst::SpeakerArrangement arrangement = settings.channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;

    if (impl->processor->setBusArrangements (&arrangement, 1, &arrangement, 1) != kResultTrue)
        return Status::failure (std::string ("the plug-in refused ") + (settings.channels == 1 ? "mono" : "stereo")
                                + " input and output");

    impl->component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    impl->component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    if (impl->component->setActive (true) != kResultOk)
        return Status::failure ("the plug-in refused to become active");

    impl->processor->setProcessing (true);   // optional for a plug-in: kNotImplemented is fine
    impl->active = true;
    impl->current = settings;

    auto& context = impl->context;
    // Time starts again at sample 0 and process() moves it on. The state flags tell the plug-in
    // that the tempo and time signature below are valid.
    context = {};
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid;
    context.sampleRate = settings.sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    // These pointers lead into Impl, which stays at one heap address, so setting them here is
    // enough; process() fills in the frame count and the bus contents.
    auto& data = impl->data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &impl->inputBus;
    data.outputs = &impl->outputBus;
    data.inputParameterChanges = &impl->inputChanges;
    data.outputParameterChanges = &impl->outputChanges;
    data.processContext = &impl->context;
    return Status::success();
}

const ProcessSettings& Vst3Instance::settings() const noexcept
{
    return impl->current;
}

// Puts the change at offset 0 of the next processed block. False means it was dropped: the block
// already has 64 other parameters, or 16 points for this one. Changes queued before prepare() are
// kept for the first block.
bool Vst3Instance::queueParameterChange (std::uint32_t id, double normalisedValue) noexcept
{
    int32 index = 0;
    auto* queue = impl->inputChanges.addParameterData (id, index);
    return queue != nullptr && queue->addPoint (0, normalisedValue, index) == kResultOk;
}

bool Vst3Instance::process (float* const* channels, int numFrames) noexcept
{
    auto& i = *impl;

    // blockSize is the maximum announced in setupProcessing(), so at 512 a block of 513 frames is
    // refused, while 512 or 0 go through. Leaving here comes before the clearing below, so queued
    // changes survive it.
    if (! i.active || numFrames < 0 || numFrames > i.current.blockSize)
        return false;

    // In place: the plug-in reads the input before it writes the output.
    for (auto* bus : { &i.inputBus, &i.outputBus })
    {
        // Set again for every block, as the channel pointers are the caller's and the plug-in may
        // have written the output's silence flags.
        bus->numChannels = i.current.channels;
        bus->silenceFlags = 0;
        bus->channelBuffers32 = const_cast<float**> (channels);
    }

    i.data.numSamples = numFrames;
    i.outputChanges.clear();

    if (i.observer != nullptr)
        i.observer->processCallStarting();

    const auto result = i.processor->process (i.data);

    if (i.observer != nullptr)
        i.observer->processCallEnded();

    // Done whatever the result, so a failed block's changes are not sent twice and time still
    // advances: two blocks of 256 bring it to 512.
    i.inputChanges.clear();
    i.context.projectTimeSamples += numFrames;
    i.context.continousTimeSamples += numFrames;
    return result == kResultOk;
}

Result<std::unique_ptr<Vst3Editor>> Vst3Instance::openEditor()
{
    // The editor keeps a reference to the controller and uses it when closing, so it must be
    // destroyed before this instance.
    return openVst3Editor (*impl->controller);
}

void Vst3Instance::setProcessCallObserver (ProcessCallObserver* observer) noexcept
{
    // Not owned: the observer must live until it is replaced or set to null, which turns the calls
    // off.
    impl->observer = observer;
}

// A root unit's list 3 named Factory with 2 programs starts as: list 3 "Factory" (root unit): 2
// program(s). Its programs follow, numbered from 0. With no lists the text is just the closing
// count of 0.
std::string formatProgramLists (const std::vector<ProgramList>& lists)
{
    std::ostringstream out;

    for (const auto& list : lists)
    {
        out << "list " << list.id << " \"" << list.name << "\"" << (list.ofRootUnit ? " (root unit)" : "") << ": "
            << list.programNames.size() << " program(s)\n";

        for (size_t p = 0; p < list.programNames.size(); ++p)
            out << "  program " << p << ": \"" << list.programNames[p] << "\"\n";
    }

    out << lists.size() << " program list(s)\n";
    return out.str();
}

} // namespace korvane::host
