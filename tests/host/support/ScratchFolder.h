#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::host::test
{

/** A new folder in the temporary directory for the files of one test,
    removed with everything in it when the object goes, however the test
    ends (a failed ASSERT returns early; destructors still run). mkdtemp
    names and creates it in one step, so two test processes started side by
    side never take the same folder (a free name found first and created
    afterwards could be taken by both, and one would delete it under the other). */
class ScratchFolder
{
public:
    explicit ScratchFolder (const char* prefix = "korvane-test") : root (createUnique (prefix)) {}

    ~ScratchFolder() { root.deleteRecursively(); }
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& folder() const noexcept { return root; }
    bool exists() const { return root.isDirectory(); }

    juce::File file (const juce::String& name) const { return root.getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }

private:
    static juce::File createUnique (const char* prefix)
    {
        const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String (prefix) + "-XXXXXX");
        std::string name = pattern.getFullPathName().toStdString();
        std::vector<char> buffer (name.begin(), name.end());
        buffer.push_back ('\0');

        if (mkdtemp (buffer.data()) == nullptr)
            throw std::runtime_error ("cannot create a scratch folder from " + name);

        return juce::File (juce::String (buffer.data()));
    }

    juce::File root;
};

} // namespace korvane::host::test
