// Writes the fuzzer's seed corpus into the folder given: chunks as the processor saves them for
// typical, awkward and deeply nested UI-state texts, a few chunks it must reject, and the texts themselves.

#include "FuzzInput.h"
#include "ProcessorTestSupport.h"

#include <cstdio>

namespace
{
    // Puts the control byte in front of the data, the order in which the fuzzer reads an input.
    // Index 7 becomes seed-007, and a file of that name is replaced, so a second run does not pile
    // up seeds.
    void writeSeed (const juce::File& folder, int index, std::uint8_t control, const void* data, size_t size)
    {
        juce::MemoryBlock seed;
        seed.append (&control, 1);
        seed.append (data, size);
        folder.getChildFile ("seed-" + juce::String (index).paddedLeft ('0', 3)).replaceWithData (seed.getData(), seed.getSize());
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    const juce::StringArray texts {
        makeUiState ({ { 60, 0.0, 1.0, 100 } }, 4),
        makeUiState ({ { 36, 0.0, 0.25, 120 }, { 36, 1.0, 0.25, 120 }, { 38, 0.5, 0.0, 0 }, { 130, 3.75, 2.0, 300 } }, 1),
        makeUiState ({ { -3, -1.0, -0.5, 64 }, { 72, 0.25, 8.0, 127 } }, 2, false),
        makeUiState ({}, 16),
        "{\"v\":1,\"pattern\":{\"bars\":2.9,\"notes\":[5,\"x\",null,{\"p\":60.7,\"s\":1,\"d\":0.5}]},\"midiOut\":0}",
        "{\"pattern\":null}",
        "not json & <xml> \"quoted\"",
        juce::String::fromUTF8 (u8"{\"settings\":{\"idea\":\"d\u00fcster \u65e5\u672c\"},\"pattern\":{\"bars\":8,\"notes\":[{\"p\":48,\"s\":0,\"d\":16,\"v\":1}]}}"),
        "",
        // Deeply nested texts, around the reader's limit and far past it.
        juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64),
        "{\"pattern\":{\"bars\":1,\"notes\":[" + juce::String::repeatedString ("[", 62) + juce::String::repeatedString ("]", 62) + "]}}",
        juce::String::repeatedString ("{\"a\":[", 600) + "1",
        juce::String::repeatedString ("[", 12000),
    };

    // Runs on through all seeds: 13 texts with 5 seeds each and the 2 chunks after them use the
    // numbers 000 to 066.
    int index = 0;

    for (const auto& text : texts)
    {
        const auto chunk = savedChunkFor (text);

        // These values have bit 0 clear and so mean a chunk. 0x24 plays blocks of 64 samples at
        // 175.78125 bpm, 0x46 has bit 1 set and leaves the host stopped, and 0x8c plays blocks of
        // 0 samples from beat -1.
        for (const std::uint8_t control : { 0x00, 0x24, 0x46, 0x8c })
            writeSeed (folder, index++, (std::uint8_t) (FuzzInput::asChunk | control), chunk.getData(), chunk.getSize());

        const auto utf8 = text.toStdString();
        writeSeed (folder, index++, FuzzInput::asText, utf8.data(), utf8.size());
    }

    // The length byte 0x1f is 31, the size of the text. sizeof is used because the header holds
    // zero bytes at which a string function would stop; it also counts the literal's closing zero,
    // which ends the chunk.
    static const char otherTag[] = "VC2!\x1f\0\0\0<Other version=\"1.0.0\" ui=\"x\"/>";
    writeSeed (folder, index++, FuzzInput::asChunk, otherTag, sizeof (otherTag));
    static const char noUi[] = "VC2!\x1b\0\0\0<Quorvel version=\"1.0.0\"/>";
    writeSeed (folder, index++, FuzzInput::asChunk, noUi, sizeof (noUi));

    std::printf ("%d seeds written to %s\n", index, folder.getFullPathName().toRawUTF8());
    return 0;
}
