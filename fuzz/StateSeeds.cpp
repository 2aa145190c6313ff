// Writes the fuzzer's seed corpus: real saved states and the edge cases of
// the state format (no header, cut short, odd lengths, odd values, bytes that
// are not UTF-8, deep and wide element trees).
//
// Usage: korvane_state_seeds DIRECTORY

#include "StateProperties.h"

#include "../tests/support/StateBlocks.h"

#include <cstring>
#include <optional>
#include <string>
#include <iostream>

namespace
{
juce::MemoryBlock savedState (OrisantoEqAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock framed (const std::string& text, std::optional<int64_t> declaredLength = {})
{
    const auto block = korvane::test::stateBlock (text, { korvane::stateBlockMagic, declaredLength });
    return juce::MemoryBlock (block.data(), block.size());
}

void write (const juce::File& directory, const juce::String& name, const juce::MemoryBlock& block)
{
    directory.getChildFile (name).replaceWithData (block.getData(), block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvane_state_seeds DIRECTORY\n";
        return 2;
    }

    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    directory.createDirectory();

    OrisantoEqAudioProcessor processor;
    const auto defaults = savedState (processor);
    write (directory, "defaults", defaults);

    juce::Random random (291);

    for (int i = 0; i < 4; ++i)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValue (random.nextFloat());

        write (directory, "random-" + juce::String (i), savedState (processor));
    }

    const std::string xml (static_cast<const char*> (defaults.getData()) + korvane::stateBlockHeaderSize);
    write (directory, "no-header", juce::MemoryBlock (xml.data(), xml.size()));
    write (directory, "truncated", juce::MemoryBlock (defaults.getData(), defaults.getSize() / 2));
    write (directory, "zero-length", framed (xml, 0));
    write (directory, "length-too-large", framed (xml, 1 << 30));
    write (directory, "upper-case-root", framed ("<SETTINGS level1=\"0.75\"/>"));
    write (directory, "odd-values", framed ("<settings enable=\"1.5\" lowcut=\"-0.2\" highcut=\"abc\" int.gain=\"nan\" "
                                            "level1=\"inf\" drive1=\"1e39\" foo=\"bar\" empty=\"\"/>"));
    write (directory, "other-root", framed ("<preset level1=\"0.2\"/>"));
    write (directory, "nested", framed ("<settings level2=\"0.3\"><a><b><c/></b></a></settings>"));
    write (directory, "nested-256", framed (korvane::test::nestedText (256)));
    write (directory, "nested-257", framed (korvane::test::nestedText (257)));
    write (directory, "not-utf8", framed (korvane::test::settingsText (" level3=\"0.4\" username=\"jos\xe9\" daw=\"\xc3(\xff\x80\"")));

    std::string siblings = "<settings level4=\"0.6\">";
    for (int i = 0; i < 300; ++i)
        siblings += "<a/>";
    write (directory, "siblings", framed (siblings + "</settings>"));
    write (directory, "entity-as-elements", framed ("<settings level1=\"0.1\">&<a><b>&#x4;</settings>"));
    write (directory, "instruction-before-text", framed ("<settings level1=\"0.1\"><a><?pi?>text</a></settings>"));

    std::cout << "seeds written to " << directory.getFullPathName() << "\n";
    return 0;
}
