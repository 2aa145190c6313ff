/*
 * Builds the seeds in memory as pairs of file name and block, without writing any file. One
 * processor supplies the real states: it is saved at its defaults first, then again after each
 * round of random parameter values. The text of the default save is reused for the seeds with a
 * missing header or a false length, while the other edge cases are short handwritten texts that
 * framed() turns into state blocks.
 */
#pragma once

// The seed corpus of the state fuzzers: real saved states and the edge cases
// of the state format (no header, cut short, odd lengths, odd values, bytes
// that are not UTF-8, deep and wide element trees, every construct of XML the
// reader takes, and texts that JUCE's XML reader misread). Shared by the seed
// writer and the reader's tests.

#include "PluginProcessor.h"

#include "../tests/support/StateBlocks.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::fuzz
{

inline juce::MemoryBlock savedState (OrisantoEqAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A given declaredLength is passed on even when it disagrees with the text, which is how seeds
// with a false length are made; without one the choice is left to stateBlock.
inline juce::MemoryBlock framed (const std::string& text, std::optional<int64_t> declaredLength = {})
{
    const auto block = korvane::test::stateBlock (text, { korvane::stateBlockMagic, declaredLength });
    return juce::MemoryBlock (block.data(), block.size());
}

/** Every seed, by file name. */
inline std::vector<std::pair<juce::String, juce::MemoryBlock>> stateSeedBlocks()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds;
    const auto add = [&seeds] (const juce::String& name, const juce::MemoryBlock& block) { seeds.emplace_back (name, block); };

    OrisantoEqAudioProcessor processor;
    // Must be saved before the loop below overwrites the parameters, since later seeds are cut
    // from these bytes.
    const auto defaults = savedState (processor);
    add ("defaults", defaults);

    // The fixed seed makes the random states repeat from run to run.
    juce::Random random (291);

    for (int i = 0; i < 4; ++i)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValue (random.nextFloat());

        add ("random-" + juce::String (i), savedState (processor));
    }

    // Skips the header and copies up to the first zero byte, so the saved text has to end in one;
    // the copy leaves that byte out.
    const std::string xml (static_cast<const char*> (defaults.getData()) + korvane::stateBlockHeaderSize);
    add ("no-header", juce::MemoryBlock (xml.data(), xml.size()));
    add ("truncated", juce::MemoryBlock (defaults.getData(), defaults.getSize() / 2));
    add ("zero-length", framed (xml, 0));
    // Declares 1073741824 bytes, far more than the block holds.
    add ("length-too-large", framed (xml, 1 << 30));
    add ("upper-case-root", framed ("<SETTINGS level1=\"0.75\"/>"));
    // 1.5 and -0.2 lie outside 0..1, and 1e39 is beyond the largest float, about 3.4e38.
    add ("odd-values", framed ("<settings enable=\"1.5\" lowcut=\"-0.2\" highcut=\"abc\" int.gain=\"nan\" "
                               "level1=\"inf\" drive1=\"1e39\" foo=\"bar\" empty=\"\"/>"));
    add ("other-root", framed ("<preset level1=\"0.2\"/>"));
    add ("nested", framed ("<settings level2=\"0.3\"><a><b><c/></b></a></settings>"));
    add ("nested-256", framed (korvane::test::nestedText (256)));
    add ("nested-257", framed (korvane::test::nestedText (257)));
    // E9 and C3 each start a sequence that the next byte does not continue, FF never occurs in
    // UTF-8, and 80 is a continuation byte with no start.
    add ("not-utf8", framed (korvane::test::settingsText (" level3=\"0.4\" username=\"jos\xe9\" daw=\"\xc3(\xff\x80\"")));

    std::string siblings = "<settings level4=\"0.6\">";
    for (int i = 0; i < 300; ++i)
        siblings += "<a/>";
    add ("siblings", framed (siblings + "</settings>"));
    add ("entity-as-elements", framed ("<settings level1=\"0.1\">&<a><b>&#x4;</settings>"));
    add ("entity-as-closed-elements", framed ("<settings level1=\"0.1\">&<a/><b c='d'/>;</settings>"));
    add ("instruction-before-text", framed ("<settings level1=\"0.1\"><a><?pi?>text</a></settings>"));
    // The reference &#48; is the digit 0, so level1 spells 0.5 once decoded; &#xFFFFFFFF; lies
    // beyond the last code point, 10FFFF.
    add ("escapes", framed ("<settings level1=\"&#48;.5\" foo=\"&AMP;&lt;&#x263a;&#xFFFFFFFF;&#0;&unknown;&#65\" x='&#x'/>"));
    add ("doctype-and-unknown-entities", framed ("<!DOCTYPE settings [ <!ELEMENT settings ANY> ]><settings level2=\"0.2\">"
                                                 "&a;&b;&c;</settings>"));
    // Here level1 gets its value only through an entity that the document type declares.
    add ("entity-declaration", framed ("<!DOCTYPE settings [<!ENTITY a \"0.5\">]><settings level1=\"&a;\"/>"));
    add ("overlong-less-than", framed ("<settings level1=\"0.1\">\xc0\xbc"
                                       "a/></settings>"));
    add ("unterminated-entities", framed ("<settings level1=\"0.1\">&a&a&a&a&a&a&a&a</settings>"));
    add ("well-formed-everything", framed ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- c --><?pi x?>"
                                           "<settings level1=\"0.1\" a=\"&#3;&#xD800;&#x1F3B5;\" a='&quot;2&apos;'><b c='&lt;'>t"
                                           "<![CDATA[<&]]><!-- - --><?q?><d/></b> &amp;&#233;</settings><!-- end -->\n"));
    return seeds;
}

} // namespace korvane::fuzz
