// The plug-in state chunk, the processor's identity toward hosts and its bus layouts.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Inspector = QuorvelProcessorInspector;

    juce::MemoryBlock saveState (QuorvelProcessor& p)
    {
        juce::MemoryBlock chunk;
        p.getStateInformation (chunk);
        return chunk;
    }

    // Reads the four bytes lowest first on any machine, as both header fields of the chunk are
    // stored.
    juce::uint32 readLittleEndian (const juce::MemoryBlock& chunk, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + at);
    }

    // Cuts the XML text out of a chunk by leaving off the 8 header bytes in front and the zero
    // byte at the end, hence size - 9. The chunk needs at least 9 bytes, as the unsigned
    // subtraction would wrap round below that.
    std::string xmlTextOf (const juce::MemoryBlock& chunk)
    {
        return std::string (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 9);
    }
}

TEST (ProcessorState, FreshProcessorSavesTheExactChunkLayout)
{
    QuorvelProcessor p;
    const auto chunk = saveState (p);

    // Stops the test when the chunk is too short, since the lines below index its bytes and
    // subtract 9 from its size.
    ASSERT_GT (chunk.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ (readLittleEndian (chunk, 0), xmlChunkMagic);
    // The stored length covers the text without its closing zero. The text expected below has 71
    // characters, so the field holds 71 and the chunk takes 4 + 4 + 71 + 1 = 80 bytes.
    EXPECT_EQ (readLittleEndian (chunk, 4), chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
    EXPECT_EQ (xmlTextOf (chunk), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvel version=\"1.0.0\" ui=\"\"/>");
}

TEST (ProcessorState, SavedChunkReplacesWhatTheDestinationHeld)
{
    QuorvelProcessor p;
    // Were the chunk appended to these 27 bytes, both size and content would differ from a save
    // into an empty block.
    juce::MemoryBlock chunk ("leftover bytes that must go", 27);
    p.getStateInformation (chunk);
    EXPECT_EQ (chunk, saveState (p));
}

TEST (ProcessorState, RoundTripKeepsTheTextExactly)
{
    // Between them the texts hold what XML escaping or a tidy-up of white space could alter. The
    // last one contains entities as plain text and must not come back decoded.
    const std::vector<juce::String> texts {
        "",
        "{\"v\":1,\"pattern\":{\"name\":\"Say \\\"hi\\\" & <go>\",\"bars\":2,\"notes\":[]},\"midiOut\":true}",
        "a & b < c > d \" e ' f",
        juce::String::fromUTF8 (u8"Gr\u00fc\u00dfe \u00e9t\u00e9 \u65e5\u672c\u8a9e \U0001F3B9"),
        "line one\nline two\r\n\ttabbed",
        "   leading and trailing spaces   ",
        "&amp; &lt; already escaped &#10;",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        QuorvelProcessor source;
        source.applyUiState (text);
        const auto chunk = saveState (source);

        QuorvelProcessor restored;
        restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (restored.getUiStateText(), text);
        // Saving again must give the same bytes, so repeated saving and loading can't make the
        // text drift.
        EXPECT_EQ (saveState (restored), chunk);
    }
}

TEST (ProcessorState, RestoredChunkDrivesSwitchAndPattern)
{
    QuorvelProcessor source;
    // Switch off, 2 bars and one note all differ from a fresh processor's switch on, 16 beats and
    // no notes, so the checks below can't pass without the restore. The 2 bars become 2 * 4 = 8
    // beats.
    source.applyUiState (makeUiState ({ { 64, 1.0, 0.5, 90 } }, 2, false));
    const auto chunk = saveState (source);

    QuorvelProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (Inspector::midiOutEnabled (restored));
    EXPECT_TRUE (Inspector::patternChanged (restored));
    const auto pattern = Inspector::pattern (restored);
    EXPECT_EQ (pattern->lengthBeats, 8.0);
    ASSERT_EQ (pattern->notes.size(), 1u);
    EXPECT_EQ (pattern->notes[0].pitch, 64);
}

TEST (ProcessorState, RejectedChunksChangeNothing)
{
    const auto validXml = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvel version=\"1.0.0\" ui=\"new\"/>");
    const auto n = (juce::uint32) validXml.size();

    struct Case { const char* name; juce::MemoryBlock chunk; };
    // The number 0x21324357 is the real magic with its first stored byte one higher, W in place of
    // V. With the top bit set, the length turns negative when read as a signed 32-bit number.
    // Cutting 5 from the length ends the text at ui="n, inside the attribute.
    std::vector<Case> cases {
        { "empty", {} },
        { "header only (8 bytes)", juce::MemoryBlock (chunkWithText (xmlChunkMagic, n, validXml).getData(), 8) },
        { "other magic", chunkWithText (0x21324357, n, validXml) },
        { "length 0", chunkWithText (xmlChunkMagic, 0, validXml) },
        { "length with top bit set", chunkWithText (xmlChunkMagic, n | 0x80000000u, validXml) },
        { "unparsable xml", chunkFor ("<Quorvel ui=\"x\" <<<<") },
        { "other tag", chunkFor ("<Other version=\"1.0.0\" ui=\"new\"/>") },
        { "plain text", chunkFor ("hello world!") },
        { "length cuts the element", chunkWithText (xmlChunkMagic, n - 5, validXml) },
        { "malformed UTF-8", chunkFor ("<?xml version=\xfd\xfd\xfd\xfd\xfd\xfd\xfd\xfd?> <Quorvel version=\"1.0.0\" ui=\"x\"/>") },
        { "truncated multi-byte character at the end", chunkFor ("<Quorvel version=\"1.0.0\" ui=\"x\"/>\xf0\x9f") },
        { "processing instruction before text in the element (JUCE's reader never returns)",
          chunkFor ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvel version=\"1.0.0\" ui=\"x\"><?pi?>text</Quorvel>") },
        { "malformed UTF-8 after a zero byte", chunkFor (std::string ("<Quorvel ui=\"x\"/>") + '\0' + "\xfd\xfd") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvelProcessor p;
        // Starts from a state unlike the defaults, so a chunk that reset the processor would be
        // noticed as well as one that was taken.
        p.applyUiState (makeUiState ({ { 60, 0.0, 1.0, 100 } }, 4, false));
        const auto before = Inspector::pattern (p);
        p.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        // Equality here means the very same pattern, as even an equal text applied again gives one
        // that compares unequal. A rejected chunk may therefore not republish it.
        EXPECT_EQ (Inspector::pattern (p), before);
        EXPECT_FALSE (Inspector::midiOutEnabled (p));
        EXPECT_EQ (p.getUiStateText(), makeUiState ({ { 60, 0.0, 1.0, 100 } }, 4, false));
    }

    QuorvelProcessor p;
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (p.getUiStateText(), "");
    EXPECT_FALSE (Inspector::patternChanged (p));
}

TEST (ProcessorState, ValidChunkIsAcceptedByTheSameBuilder)
{
    // Guards the rejection table: the same builder with a correct length is taken.
    const auto xml = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvel version=\"9\" ui=\"new\"/>");
    // The version differs from the one the processor writes, yet the chunk is taken: the version
    // does not decide acceptance.
    const auto chunk = chunkFor (xml);
    QuorvelProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (p.getUiStateText(), "new");
}

TEST (ProcessorState, RecognisedChunkWithoutUiGivesTheEmptyText)
{
    // A missing ui is applied as an empty text and not treated as a rejection, so the old note and
    // the switched-off MIDI output give way to the defaults.
    const auto chunk = chunkFor ("<Quorvel version=\"1.0.0\"/>");

    QuorvelProcessor p;
    p.applyUiState (makeUiState ({ { 60, 0.0, 1.0, 100 } }, 4, false));
    const auto before = Inspector::pattern (p);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (p.getUiStateText(), "");
    EXPECT_TRUE (Inspector::midiOutEnabled (p));
    const auto after = Inspector::pattern (p);
    EXPECT_NE (after, before);
    EXPECT_TRUE (after->notes.empty());
    EXPECT_EQ (after->lengthBeats, 16.0);
}

TEST (ProcessorIdentity, InstrumentWithSilentStereoOutputThatProducesMidi)
{
    QuorvelProcessor p;
    EXPECT_EQ (p.getName(), "Quorvel MIDI");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_TRUE (p.getParameters().isEmpty());
    // The argument is true for input buses and false for output buses. The output count is
    // asserted because the next lines dereference bus 0.
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (p.getUiStateText(), "");
    EXPECT_TRUE (Inspector::midiOutEnabled (p));
    EXPECT_FALSE (Inspector::patternChanged (p));
    EXPECT_TRUE (Inspector::pattern (p)->notes.empty());
    EXPECT_EQ (Inspector::pattern (p)->lengthBeats, 16.0);
}

TEST (ProcessorIdentity, BusLayoutsMonoOrStereoOutputOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* name; juce::Array<Set> inputs, outputs; bool supported; };
    // Only the output decides: a 5.1 input next to a stereo output is accepted. A disabled output
    // is a bus with zero channels, which is not the same as having no bus, and both are refused.
    const std::vector<Case> cases {
        { "stereo", {}, { Set::stereo() }, true },
        { "mono", {}, { Set::mono() }, true },
        { "stereo with an input", { Set::create5point1() }, { Set::stereo() }, true },
        { "5.1", {}, { Set::create5point1() }, false },
        { "disabled output", {}, { Set::disabled() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
    };

    QuorvelProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported);
    }
}

// The processor knows no editor: createEditor makes whatever the installed factory makes, for
// the processor asked, and nothing in a program that installed none.
TEST (ProcessorIdentity, CreateEditorAsksTheInstalledFactoryForThisProcessor)
{
    QuorvelProcessor first, second;
    EXPECT_TRUE (first.hasEditor());
    EXPECT_EQ (first.createEditor(), nullptr) << "no factory installed in this program";

    static std::vector<QuorvelProcessor*> askedFor;
    QuorvelProcessor::setEditorFactory ([] (QuorvelProcessor& p) -> juce::AudioProcessorEditor*
    {
        askedFor.push_back (&p);
        return new juce::GenericAudioProcessorEditor (p);
    });

    // Asks in the reverse order of creation, so a factory given the first processor every time
    // would fail.
    for (auto* p : { &second, &first })
    {
        // The caller owns the editor, which must be gone before its processor is destroyed; the
        // unique_ptr deletes it at the end of each pass.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getAudioProcessor(), p);
    }

    // The factory belongs to the class and not to one processor, so it would otherwise stay in
    // place for later tests in the same program.
    QuorvelProcessor::setEditorFactory (nullptr);
    EXPECT_EQ (askedFor, (std::vector<QuorvelProcessor*> { &second, &first }));
    EXPECT_EQ (first.createEditor(), nullptr);
}
