#pragma once

#include "korvane/host/vst3/Vst3Editor.h"

#include "VST3Sdk.h"

namespace korvane::host
{
/** Sets the host's component handler on the controller and opens its editor view. */
Result<std::unique_ptr<Vst3Editor>> openVst3Editor (Steinberg::Vst::IEditController& controller);
} // namespace korvane::host
