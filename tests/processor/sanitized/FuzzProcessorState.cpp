// libFuzzer target: any bytes as a host state chunk or as the page's UI-state text, then a few
// blocks of a playing host. Fails on a crash, a memory error, a rejected chunk that changed the
// state, a state that does not survive save and restore, or MIDI output that is not well formed.
// Each input runs on a thread with the small stack a host's worker thread may have, so that
// inputs of fuzzing size reach the depth at which a recursive reader overflows it.

#include "FuzzInput.h"
#include "ProcessorTestSupport.h"
#include "SmallStackThread.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <cstdlib>

namespace
{
    const juce::String knownText = makeUiState ({ { 60, 0.0, 1.0, 100 }, { 67, 0.5, 0.25, 90 } }, 1, true);

    void fail (const char* what)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }

    // Whether the processor may take the chunk: its own check says JUCE's reader can be given
    // the text (the reader itself runs under AddressSanitizer and a timeout here), and the
    // reader finds a "Quorvel" element.
    bool isOurChunk (const std::uint8_t* data, int size)
    {
        if (! QuorvelProcessorInspector::isSafeToParse (data, size))
            return false;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (data, size))
            return juce::ValueTree::fromXml (*xml).hasType ("Quorvel");

        return false;
    }

    /** The payload as the page's text: UTF-8 when it is valid, otherwise byte by byte, as the
        bridge only ever hands over well-formed strings. */
    juce::String toText (const std::uint8_t* bytes, int size)
    {
        const auto* chars = reinterpret_cast<const char*> (bytes);

        if (std::memchr (chars, 0, (size_t) size) == nullptr && juce::CharPointer_UTF8::isValidString (chars, size))
            return juce::String::fromUTF8 (chars, size);

        std::u32string wide;

        for (int i = 0; i < size; ++i)
            wide.push_back (bytes[i] == 0 ? U' ' : (char32_t) bytes[i]);

        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (wide.c_str())));
    }

    void checkMidi (const juce::MidiBuffer& midi, int numSamples)
    {
        for (const auto meta : midi)
        {
            const auto* d = meta.data;

            if (meta.numBytes != 3 || (d[0] != 0x80 && d[0] != 0x90 && d[0] != 0xb0) || d[1] > 127 || d[2] > 127)
                fail ("a MIDI message that the processor never sends");

            if (d[0] == 0x90 && d[2] == 0)
                fail ("a note-on with velocity 0");

            if (meta.samplePosition < 0 || meta.samplePosition > juce::jmax (0, numSamples - 1))
                fail ("a MIDI event outside the block");
        }
    }
}

namespace
{
void runOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto control = data[0];
    const auto* payload = data + 1;
    const auto payloadSize = (int) size - 1;

    ProcessorRig rig (48000.0, 4096);
    auto& p = rig.processor;
    p.applyUiState (knownText);
    const auto before = QuorvelProcessorInspector::pattern (p);

    if (FuzzInput::isText (control))
    {
        p.applyUiState (toText (payload, payloadSize));
    }
    else
    {
        p.setStateInformation (payload, payloadSize);

        if (! isOurChunk (payload, payloadSize)
            && (p.getUiStateText() != knownText || QuorvelProcessorInspector::pattern (p) != before))
            fail ("a rejected chunk changed the state");
    }

    // Whatever was taken must come back unchanged from a saved chunk.
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    QuorvelProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    if (restored.getUiStateText() != p.getUiStateText())
        fail ("the state did not survive save and restore");

    const auto blockSize = FuzzInput::blockSize (control);
    const auto bpm = FuzzInput::bpm (control);
    auto ppq = FuzzInput::startBeat (control);

    for (int block = 0; block < 8; ++block)
    {
        const auto playing = FuzzInput::playing (control) && block < 6;
        const auto lines = playing ? rig.play (bpm, ppq, blockSize) : rig.stop (blockSize);
        juce::ignoreUnused (lines);
        checkMidi (rig.midi, blockSize);

        if (rig.buffer.getMagnitude (0, blockSize) != 0.0f)
            fail ("the audio output is not silent");

        ppq += blockSize * (bpm / 60.0) / 48000.0;
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;

    SmallStackThread::run (256 * 1024, [=] { runOneInput (data, size); });
    return 0;
}
