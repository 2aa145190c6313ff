#include "Lv2PortHooks.h"

#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "PortScale.h"

#include <array>
#include <string>

namespace korvane::lv2
{
namespace
{
constexpr size_t numParameterPorts = parameterTable.size();

constexpr auto parameterScales = []
{
    std::array<PortScale, numParameterPorts> scales {};

    for (size_t i = 0; i < numParameterPorts; ++i)
        scales[i] = portScaleOf (parameterTable[i]);

    return scales;
}();

constexpr auto driveModePoints = []
{
    std::array<ScalePoint, driveModeNames.size()> points {};

    for (size_t i = 0; i < points.size(); ++i)
        points[i] = { driveModeNames[i], static_cast<float> (i) };

    return points;
}();

/** A parameter ID as an LV2 symbol: every character outside [A-Za-z0-9_]
    made '_', and a '_' before a leading digit ("int.gain" is "int_gain"). */
std::string symbolOf (const char* id)
{
    std::string symbol;

    for (const char* c = id; *c != '\0'; ++c)
    {
        const auto isWordCharacter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        symbol += isWordCharacter ? *c : '_';
    }

    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9'))
        symbol.insert (symbol.begin(), '_');

    return symbol;
}

PortStyle styleOf (PortCurve curve) noexcept
{
    switch (curve)
    {
        case PortCurve::logarithmic: return PortStyle::logarithmic;
        case PortCurve::modeIndex:   return PortStyle::enumeration;
        case PortCurve::toggle:      return PortStyle::toggled;
        case PortCurve::linear:      break;
    }

    return PortStyle::linear;
}

const char* unitOf (PortUnit unit) noexcept
{
    switch (unit)
    {
        case PortUnit::hertz:   return "units:hz";
        case PortUnit::decibel: return "units:db";
        case PortUnit::percent: return "units:pc";
        case PortUnit::none:    break;
    }

    return nullptr;
}

/** A selector's default is its mode index; any other parameter's default is normalised. */
float defaultPlainValueOf (const ParameterSpec& spec, const PortScale& scale) noexcept
{
    return spec.kind == ParameterKind::modes ? spec.defaultValue : scale.toPlain (spec.defaultValue);
}

ControlPort parameterPort (const ParameterSpec& spec, const PortScale& scale, const char* symbol) noexcept
{
    const auto isSelector = scale.curve == PortCurve::modeIndex;
    return { symbol,
             spec.name,
             spec.id,
             scale.minimum,
             scale.maximum,
             defaultPlainValueOf (spec, scale),
             styleOf (scale.curve),
             unitOf (scale.unit),
             isSelector ? driveModePoints.data() : nullptr,
             isSelector ? driveModePoints.size() : 0,
             nullptr,
             nullptr };
}

constexpr ScalePoint oversamplingPoints[] = { { "1x", 1.0f }, { "2x", 2.0f }, { "4x", 4.0f }, { "8x", 8.0f } };

const OrisantoEqAudioProcessor& processorOf (const juce::AudioProcessor& processor) noexcept
{
    return static_cast<const OrisantoEqAudioProcessor&> (processor);
}

/** The factor asked for, not the one in force: an input port holds what the
    host set, and a host that writes back what it reads must not lower it at
    a high rate for good. */
float readOversampling (const juce::AudioProcessor& processor) noexcept
{
    return static_cast<float> (processorOf (processor).getOversampling());
}

void writeOversampling (juce::AudioProcessor& processor, float value) noexcept
{
    static_cast<OrisantoEqAudioProcessor&> (processor).setOversamplingFromAudioThread (value);
}

constexpr ControlPort oversamplingPort { "oversampling", "Oversampling", nullptr, 1.0f, 8.0f, 1.0f,
                                         PortStyle::enumeration, nullptr, oversamplingPoints, std::size (oversamplingPoints),
                                         readOversampling, writeOversampling };

/** Built on first use: by the client's instance, or by its description writer.
    A setting that is no parameter gets its port as one more row after the
    parameters': its symbol, name, range, default and style, no parameter ID,
    and the functions that read and write it. */
struct PortList
{
    std::array<std::string, numParameterPorts> symbols;
    std::array<ControlPort, numParameterPorts + 1> ports;

    PortList()
    {
        for (size_t i = 0; i < numParameterPorts; ++i)
        {
            symbols[i] = symbolOf (parameterTable[i].id);
            ports[i] = parameterPort (parameterTable[i], parameterScales[i], symbols[i].c_str());
        }

        ports[numParameterPorts] = oversamplingPort;
    }

    static const PortList& get()
    {
        static const PortList list;
        return list;
    }
};
} // namespace

const char* pluginClass() noexcept
{
    return "lv2:ParaEQPlugin";
}

size_t numControlPorts() noexcept
{
    return PortList::get().ports.size();
}

const ControlPort& controlPort (size_t port) noexcept
{
    return PortList::get().ports[port];
}

int latencyInForce (const juce::AudioProcessor& processor) noexcept
{
    return processorOf (processor).getLatencyInForce();
}

int maximumLatency() noexcept
{
    return korvane::Oversampler::maxLatency();
}

float toPlain (size_t port, float normalised) noexcept
{
    return port < numParameterPorts ? parameterScales[port].toPlain (normalised) : normalised;
}

float toNormalised (size_t port, float plain) noexcept
{
    return port < numParameterPorts ? parameterScales[port].toNormalised (plain) : plain;
}

} // namespace korvane::lv2
