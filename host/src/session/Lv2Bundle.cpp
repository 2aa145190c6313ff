#include "korvane/host/session/Lv2Bundle.h"

#include <link.h>

#include <climits>
#include <cstdlib>
#include <regex>

namespace korvane::host
{
#if JUCE_PLUGINHOST_LV2
namespace
{

/** The file with every symbolic link, "." and ".." resolved, as the dynamic
    loader names what it loaded; the file itself when that is impossible. */
juce::File canonicalFile (const juce::File& file)
{
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::File (juce::CharPointer_UTF8 (resolved))
                                                                                : file;
}

/** True when a shared object loaded into this process comes from inside `folder`. */
bool objectLoadedFrom (const juce::File& folder)
{
    struct Search
    {
        juce::File folder;
        bool found = false;
    };

    Search search { canonicalFile (folder) };

    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<Search*> (data);

            if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/')
                return 0;

            s.found = canonicalFile (juce::File (juce::CharPointer_UTF8 (info->dlpi_name))).isAChildOf (s.folder);
            return s.found ? 1 : 0;
        },
        &search);

    return search.found;
}

} // namespace
#endif

bool isLv2Bundle (const juce::File& path)
{
    return path.getFileName().endsWithIgnoreCase (".lv2");
}

Result<juce::String> lv2PluginUri (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");

    if (! manifest.existsAsFile())
        return Result<juce::String>::failure ("no manifest.ttl in " + bundle.getFullPathName().toStdString());

    const auto text = manifest.loadFileAsString().toStdString();
    static const std::regex pluginStatement (R"(<([^<>\s]+)>\s+a\s+lv2:Plugin\b)");
    std::smatch match;

    if (! std::regex_search (text, match, pluginStatement))
        return Result<juce::String>::failure ("the manifest of " + bundle.getFullPathName().toStdString()
                                              + " declares no lv2:Plugin");

    return juce::String (match[1].str());
}

Result<std::unique_ptr<juce::AudioPluginInstance>> createLv2Instance (const juce::File& bundle, double sampleRate,
                                                                      int blockSize)
{
    using R = Result<std::unique_ptr<juce::AudioPluginInstance>>;

   #if ! JUCE_PLUGINHOST_LV2
    juce::ignoreUnused (bundle, sampleRate, blockSize);
    return R::failure ("this korvane-host was built without LV2 hosting (KORVANE_PLUGIN_FORMATS without LV2)");
   #else
    if (! bundle.isDirectory())
        return R::failure ("no LV2 bundle at " + bundle.getFullPathName().toStdString());

    const auto uri = lv2PluginUri (bundle);

    if (! uri)
        return R::failure (uri.error());

    // The format reads the usual LV2 folders first; this adds the bundle's own
    // when it is elsewhere.
    juce::LV2PluginFormat format;
    const auto folder = bundle.getParentDirectory();

    if (! format.getDefaultLocationsToSearch().isFileInPath (bundle, false))
        format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, *uri);

    if (types.isEmpty())
        return R::failure ("lilv found no plug-in <" + uri->toStdString() + "> in " + bundle.getFullPathName().toStdString());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr)
        return R::failure ("cannot create the LV2 plug-in: "
                           + (error.isEmpty() ? juce::String ("unknown error") : error).toStdString());

    if (! objectLoadedFrom (bundle))
        return R::failure ("the plug-in <" + uri->toStdString() + "> was loaded from another bundle than "
                           + bundle.getFullPathName().toStdString() + " (is a copy installed on the LV2 path?)");

    return R (std::move (instance));
   #endif
}

juce::String lv2ParameterKey (const juce::AudioProcessorParameter& parameter)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter);

    if (hosted == nullptr)
        return {};

    // JUCE names a hosted LV2 parameter that is a property "des:" followed by
    // its URI, and one that is an input control port "sym:" followed by the
    // port's symbol (the plug-in's parameters are control ports: its LV2
    // client is patched for that).
    const auto id = hosted->getParameterID();

    if (id.startsWith ("des:"))
        return id.fromLastOccurrenceOf (":", false, false);

    if (id.startsWith ("sym:"))
        return id.fromFirstOccurrenceOf (":", false, false);

    return {};
}

juce::String lv2NameForParameterId (const juce::String& parameterId)
{
    juce::String name;

    for (int i = 0; i < parameterId.length(); ++i)
    {
        const auto c = parameterId[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool allowed = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
        name += allowed ? juce::String::charToString (c) : juce::String ("_");
    }

    return name;
}

} // namespace korvane::host
