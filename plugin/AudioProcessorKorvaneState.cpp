// Saving and loading of the processor's settings: what the processor adds to
// the state format of state/StateCodec.h is its parameters, the metadata it
// gathers from the environment and the lock between save and load.

#include "AudioProcessorKorvane.h"

#include "state/StateCodec.h"

#include <cmath>
#include <ctime>

namespace juce
{

namespace
{
constexpr int pluginVersion = KORVANE_BUILD_NUMBER;

String currentUtcTimestamp()
{
    const std::time_t now = std::time (nullptr);
    std::tm utc {};
    // Zero-filled, so a failed gmtime_r leaves an empty string instead of uninitialised
    // characters.
    char text[64] = {};

    if (gmtime_r (&now, &utc) != nullptr)
        std::strftime (text, sizeof (text), "%FT%TZ", &utc);

    return String (text);
}

String wholeSampleRate (double rate)
{
    // NaN and infinity have no integer value, and casting them would be undefined behaviour.
    if (! std::isfinite (rate))
        return "0";

    // The clamp keeps the cast inside the int64 range; the fraction is dropped, not rounded, so
    // 47999.9 gives "47999".
    return String (static_cast<int64> (std::trunc (jlimit (-9.0e18, 9.0e18, rate))));
}
} // namespace

// "/usr/bin/host" splits into "", "usr", "bin" and "host"; n is 4, so joining starts at piece 2
// and gives "bin/host". A path with fewer than two pieces gives an empty string.
String AudioProcessorKorvane::trailingPathPart (const String& executablePath)
{
    const String path = executablePath.replaceCharacter ('\\', '/');

    StringArray pieces;
    int start = 0;

    for (int slash = path.indexOfChar ('/'); slash >= 0; slash = path.indexOfChar (start, '/'))
    {
        pieces.add (path.substring (start, slash));
        start = slash + 1;
    }

    // A path that ends in a slash adds no empty last piece.
    if (start < path.length())
        pieces.add (path.substring (start));

    const int n = pieces.size();

    if (n <= 1)
        return {};

    const int first = jmax (n / 2, 1);
    return pieces.joinIntoString ("/", first, n - first);
}

// The caller must hold stateLock. Values loaded under these names are overwritten at the next
// save.
void AudioProcessorKorvane::refreshMetadata()
{
    const auto hostPath = File::getSpecialLocation (File::hostApplicationPath).getFullPathName();

    stateAttributes["plugin"] = getName();
    stateAttributes["pluginversion"] = String (pluginVersion);
    stateAttributes["date_modified"] = currentUtcTimestamp();
    stateAttributes["daw"] = trailingPathPart (hostPath);
    stateAttributes["samplerate"] = wholeSampleRate (getSampleRate());
    stateAttributes["username"] = SystemStats::getFullUserName();
}

// Keeps the order of getParameters and leaves out parameters without an ID; setStateInformation
// relies on both.
korvane::StateContents AudioProcessorKorvane::currentStateContents()
{
    korvane::StateContents contents;

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<AudioProcessorParameterWithID*> (parameter))
            contents.parameters.push_back ({ withId->paramID, parameter->getValue() });

    return contents;
}

void AudioProcessorKorvane::getStateInformation (MemoryBlock& destData)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    refreshMetadata();
    auto contents = currentStateContents();

    // A parameter's ID must not also appear as an attribute, or the state would carry two values
    // for one name.
    for (const auto& parameter : contents.parameters)
        stateAttributes.erase (parameter.id);

    contents.attributes = stateAttributes;
    korvane::encodeState (contents, destData);
}

void AudioProcessorKorvane::setStateInformation (const void* data, int sizeInBytes)
{
    bool applied = false;

    {
        const std::lock_guard<std::mutex> lock (stateLock);
        // Entries are matched to parameters by position below, so decodeState must keep their
        // number and order.
        auto contents = currentStateContents();

        if (korvane::decodeState (data, sizeInBytes, contents))
        {
            auto loaded = contents.parameters.begin();

            for (auto* parameter : getParameters())
                if (dynamic_cast<AudioProcessorParameterWithID*> (parameter) != nullptr)
                    parameter->setValue ((loaded++)->value);

            stateAttributes = std::move (contents.attributes);
            applied = true;
            // Raised under the lock: a reader that sees the new count and then calls
            // GetStateAttribute waits for the new attributes.
            statesLoaded.fetch_add (1, std::memory_order_relaxed);
        }
    }

    // Called after the lock is released, since stateLock is not recursive and an override that
    // calls GetStateAttribute would deadlock.
    if (applied)
        StateLoaded();

    recalcRequested.store (true, std::memory_order_relaxed);
}

// A setting named like a parameter ID or a metadata entry does not survive the next save.
void AudioProcessorKorvane::SetStateAttribute (const String& name, const String& value)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    if (value.isEmpty())
        stateAttributes.erase (name);
    else
        stateAttributes[name] = value;
}

String AudioProcessorKorvane::GetStateAttribute (const String& name)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // Looking up with operator[] would insert an empty entry, which the next save would then
    // include.
    const auto found = stateAttributes.find (name);
    return found != stateAttributes.end() ? found->second : String();
}

} // namespace juce
