#pragma once

// What JUCE's LV2 client (patched in patches/juce-7.0.5) asks of the plug-in:
// the input control ports it adds after its own, how the description shows
// them, and what each port sets: a parameter, whose normalised value the
// processor keeps while the port shows the plain value, or a setting of the
// processor that is no parameter. Declarations only, so that JUCE's client
// depends on no class of the plug-in's.

#include <cstddef>

namespace juce
{
class AudioProcessor;
}

namespace korvane::lv2
{

/** How hosts show and step a port. */
enum class PortStyle
{
    linear,
    logarithmic, // pprop:logarithmic
    toggled,     // lv2:toggled, 0 or 1
    enumeration  // lv2:integer and lv2:enumeration, one of the scale points
};

struct ScalePoint
{
    const char* label;
    float value;
};

/** A setting's value as the processor holds it, and the host's value handed
    to it. The writer runs on the audio thread, at the start of a block. */
using SettingReader = float (*) (const juce::AudioProcessor&) noexcept;
using SettingWriter = void (*) (juce::AudioProcessor&, float) noexcept;

struct ControlPort
{
    const char* symbol;
    const char* name;
    const char* parameterID;              // the parameter the port sets; nullptr for a setting
    float minimum, maximum, defaultValue; // plain values
    PortStyle style;
    const char* unit; // an LV2 unit CURIE ("units:hz"), or nullptr
    const ScalePoint* scalePoints;
    size_t numScalePoints;
    SettingReader readSetting;  // a setting's; nullptr for a parameter
    SettingWriter writeSetting; // a setting's; nullptr for a parameter
};

/** The plug-in's LV2 class beside lv2:Plugin, as a CURIE. */
const char* pluginClass() noexcept;

/** The ports in the order of their indices: the parameters in host order,
    then any settings. */
size_t numControlPorts() noexcept;
const ControlPort& controlPort (size_t port) noexcept;

/** The latency the latency port reports after a block (audio thread), and
    the most it reports at any setting and rate (its range in the description). */
int latencyInForce (const juce::AudioProcessor& processor) noexcept;
int maximumLatency() noexcept;

/** A parameter port's plain value of a normalised value, and the normalised
    value of a plain one (clamped to the port's range). A setting's port
    value is the setting's own, and passes through unchanged. */
float toPlain (size_t port, float normalised) noexcept;
float toNormalised (size_t port, float plain) noexcept;

} // namespace korvane::lv2
