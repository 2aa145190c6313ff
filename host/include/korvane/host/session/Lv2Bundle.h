#pragma once

#include "korvane/host/Result.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvane::host
{

/** True for a path that names an LV2 bundle: a folder whose name ends in ".lv2". */
bool isLv2Bundle (const juce::File& path);

/** The URI of the plug-in that an LV2 bundle's manifest.ttl declares: the
    subject of the statement "<URI> a lv2:Plugin". */
Result<juce::String> lv2PluginUri (const juce::File& bundle);

/** Loads the plug-in of an LV2 bundle through JUCE's LV2 hosting (lilv), as
    an LV2 host does: the bundle's folder is scanned, the plug-in is found by
    the URI its manifest declares and instantiated. Fails, rather than hosting
    the wrong binary, when another bundle on the LV2 path (an installed copy,
    say) declares the same URI and was loaded instead. */
Result<std::unique_ptr<juce::AudioPluginInstance>> createLv2Instance (const juce::File& bundle, double sampleRate,
                                                                      int blockSize);

/** The plug-in's parameter ID as an LV2 name: the symbol of a hosted LV2
    control port ("int_gain"), or the last part of a hosted LV2 property's URI
    ("level1" for "<plug-in URI>:level1"). Empty for anything that is not a
    hosted LV2 parameter. */
juce::String lv2ParameterKey (const juce::AudioProcessorParameter& parameter);

/** The Turtle name that JUCE's LV2 client makes of a parameter ID for its URI:
    every character but ASCII letters, digits, '_' and '-' becomes '_', and so
    does a first character that is no letter ("int.gain" becomes "int_gain"). */
juce::String lv2NameForParameterId (const juce::String& parameterId);

} // namespace korvane::host
