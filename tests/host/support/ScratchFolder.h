#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace korvane::host::test
{

/** A new folder in the temporary directory for the files of one test,
    removed with everything in it when the object goes, however the test
    ends (a failed ASSERT returns early; destructors still run). */
class ScratchFolder
{
public:
    explicit ScratchFolder (const char* prefix = "korvane-test")
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, ""))
    {
        root.createDirectory();
    }

    ~ScratchFolder() { root.deleteRecursively(); }
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& folder() const noexcept { return root; }
    bool exists() const { return root.isDirectory(); }

    juce::File file (const juce::String& name) const { return root.getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }

private:
    juce::File root;
};

} // namespace korvane::host::test
