// What the edit controller does when a host hands it the component's state
// (IEditController::setComponentState), as a DAW does after loading a preset:
// it takes the values over and answers kResultOk, and it calls the host's
// restartComponent (kParamValuesChanged) within the call so that hosts that
// wait for it (JUCE's hosting) show the new values. Ardour is the exception:
// it makes this call holding a lock that its restartComponent takes again, so
// a call back from there would hang it; it reads the values back itself.
//
// A small host of its own, built straight on the module, so that it can give
// the plug-in any host name and see every call made into its handler.

#include "HostTestSupport.h"

#include "korvane/host/vst3/FactoryInfo.h"

#include "HostObjects.h"
#include "VST3Sdk.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

namespace korvane::host::test
{
namespace
{
using namespace Steinberg;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

/** Keeps the restart flags that arrive on the test's thread while `listening`. */
class RecordingHandler final : public HostOwned<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (listening && std::this_thread::get_id() == testThread)
            restarts.push_back (flags);

        return kResultOk;
    }

    bool listening = false;
    std::vector<int32> restarts;

private:
    const std::thread::id testThread = std::this_thread::get_id();
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

struct HandoverCase
{
    const char* hostName;
    bool restartExpected;
};

void PrintTo (const HandoverCase& c, std::ostream* os)
{
    *os << "host \"" << c.hostName << "\"";
}

class ComponentStateHandoverTest : public ::testing::TestWithParam<HandoverCase>
{
};

TEST_P (ComponentStateHandoverTest, ValuesTakenOverAndTheHostToldOnlyWhereItMayBe)
{
    const auto& c = GetParam();
    HostApplication host { c.hostName };
    RecordingHandler handler;

    const auto moduleFile = locateModuleBinary (builtBundle());
    ASSERT_TRUE (moduleFile.ok()) << moduleFile.error();
    Vst3Module module;
    ASSERT_TRUE (module.open (*moduleFile));
    auto factory = module.createFactory();
    ASSERT_TRUE (factory.ok()) << factory.error();

    {
        // The component class first, as the plug-in lists it, then its controller.
        PClassInfo info {};
        ASSERT_EQ ((*factory)->getClassInfo (0, &info), kResultOk);
        ASSERT_STREQ (info.category, kVstAudioEffectClass);

        IPtr<Vst::IComponent> component;
        IPtr<Vst::IEditController> controller;
        void* obj = nullptr;
        ASSERT_EQ ((*factory)->createInstance (info.cid, Vst::IComponent::iid.toTUID(), &obj), kResultOk);
        component = owned (static_cast<Vst::IComponent*> (obj));
        ASSERT_EQ (component->initialize (&host), kResultOk);

        TUID controllerClass {};
        ASSERT_EQ (component->getControllerClassId (controllerClass), kResultOk);
        ASSERT_EQ ((*factory)->createInstance (controllerClass, Vst::IEditController::iid.toTUID(), &obj), kResultOk);
        controller = owned (static_cast<Vst::IEditController*> (obj));
        ASSERT_EQ (controller->initialize (&host), kResultOk);
        ASSERT_EQ (controller->setComponentHandler (&handler), kResultOk);

        // Connected as a DAW connects them: the controller learns its parameters.
        FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
        ASSERT_TRUE (componentPoint && controllerPoint);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        // A preset saved, a value moved, the preset loaded as a DAW loads it:
        // the component's state, then the same bytes to the controller.
        Vst::ParameterInfo first {};
        ASSERT_EQ (controller->getParameterInfo (1, first), kResultOk);
        const auto stateValue = controller->getParamNormalized (first.id);

        StateStream state;
        ASSERT_EQ (component->getState (&state), kResultOk);
        ASSERT_EQ (controller->setParamNormalized (first.id, stateValue < 0.5 ? 0.75 : 0.25), kResultOk);
        ASSERT_EQ (state.seek (0, IBStream::kIBSeekSet, nullptr), kResultOk);
        ASSERT_EQ (component->setState (&state), kResultOk);
        ASSERT_EQ (state.seek (0, IBStream::kIBSeekSet, nullptr), kResultOk);

        handler.listening = true;
        const auto answer = controller->setComponentState (&state);
        handler.listening = false;

        EXPECT_EQ (answer, kResultOk) << "the controller took the values over";
        EXPECT_NEAR (controller->getParamNormalized (first.id), stateValue, 1.0e-6);

        const auto expected = c.restartExpected ? std::vector<int32> { Vst::kParamValuesChanged } : std::vector<int32> {};
        EXPECT_EQ (handler.restarts, expected) << "restartComponent flags during setComponentState";

        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controller->setComponentHandler (nullptr);
        controller->terminate();
        component->terminate();
    }

    // The factory goes before the module (ModuleExit, dlclose).
    factory->reset();
}

INSTANTIATE_TEST_SUITE_P (Hosts, ComponentStateHandoverTest,
                          ::testing::Values (HandoverCase { "Ardour", false },
                                             HandoverCase { "korvane-host", true }),
                          [] (const auto& testCase) {
                              std::string name;

                              for (const char ch : std::string (testCase.param.hostName))
                                  if (std::isalnum (static_cast<unsigned char> (ch)))
                                      name += ch;

                              return name;
                          });

} // namespace
} // namespace korvane::host::test
