/*
 * Checks the state a host saves and restores: the exact bytes of a chunk, a round trip into a new
 * instance, rejected input and a very deeply nested text. The tests write state through the host
 * helpers, read it back as the processor chunk and mostly play the instance as well, so that both
 * the stored text and the MIDI made from it are compared. playTwoBars is the common playback for
 * the round trip and returns the events as text lines.
 */
#include "HostTestSupport.h"

namespace
{
    // Plays two passes of a one-bar pattern from beat 0 and stops.
    std::vector<juce::String> playTwoBars (juce::AudioPluginInstance& plugin)
    {
        QuorvelTestRunner runner (plugin, 48000.0, 512);
        runner.transport.play (0.0, exactTempo (48000.0));
        runner.run (beats (8.0));
        runner.transport.stop();
        // One more block after the stop lets the instance send its closing events, which would
        // otherwise be missing from the result.
        runner.run (512);
        return describeMidi (runner.takeMidi());
    }
}

// The chunk a host stores for a fresh instance, byte by byte.
TEST (HostState, aFreshInstanceSavesAnEmptyUiState)
{
    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    const auto chunk = QuorvelTestHost::getProcessorChunk (*plugin);
    // Nine bytes are the frame alone: four of magic, four of length and one closing zero. The
    // check also keeps the subtractions below from wrapping round.
    ASSERT_GT (chunk.getSize(), 9u);

    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length field counts the XML text only. Here the text has 71 bytes, so the chunk has 80.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) chunk.getSize() - 9),
               R"(<?xml version="1.0" encoding="UTF-8"?> <Quorvel version="1.0.0" ui=""/>)");
}

// A project saved and reopened: the host's whole state blob goes into a new instance, which
// then holds the same text, saves the same bytes and plays the same MIDI.
TEST (HostState, aSavedProjectReopensAsItWas)
{
    const auto text = makeUiStateText (R"([{"p":60,"s":0,"d":1,"v":100},{"p":63,"s":2.5,"d":0.75,"v":64}])", 1)
                          .replace (R"("name":"Host test")",
                                    juce::CharPointer_UTF8 (R"("name":"Drop \"A\" & <B> \u00e9t\u00e9 – Grüße ✓")"));

    QuorvelTestHost host;
    auto original = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (original, nullptr);
    restoreUiState (*original, text);

    const auto saved = QuorvelTestHost::getProcessorChunk (*original);
    EXPECT_EQ (uiStateTextOf (saved), text);
    EXPECT_EQ (saved, makeQuorvelStateChunk (text));

    juce::MemoryBlock project;
    // This is the host's own blob around the plug-in's state, not the bare chunk read above. It is
    // taken before playing, and the first instance is gone before the second is loaded.
    original->getStateInformation (project);
    const auto originalMidi = playTwoBars (*original);
    original.reset();

    auto reopened = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (project.getData(), (int) project.getSize());

    EXPECT_EQ (QuorvelTestHost::getProcessorChunk (*reopened), saved);
    EXPECT_EQ (playTwoBars (*reopened), originalMidi);
    // Times follow from the notes: 63 starts at beat 2.5 and lasts 0.75, so it ends at 3.25, and
    // the second pass adds 4 to give 6.5 and 7.25. No third pass begins at beat 8, as the
    // transport has stopped by then.
    EXPECT_EQ (originalMidi, Expected()
                                 .at (0, "cc 123 0").at (0, "on 60 100")
                                 .at (beats (1.0), "off 60")
                                 .at (beats (2.5), "on 63 64")
                                 .at (beats (3.25), "off 63")
                                 .at (beats (4.0), "on 60 100")
                                 .at (beats (5.0), "off 60")
                                 .at (beats (6.5), "on 63 64")
                                 .at (beats (7.25), "off 63")
                                 .at (beats (8.0), "cc 123 0")
                                 .lines);
}

// State that is not the plug-in's own (another plug-in's, a damaged project) changes nothing.
TEST (HostState, aForeignOrDamagedChunkChangesNothing)
{
    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    restoreUiState (*plugin, patternA());
    const auto before = QuorvelTestHost::getProcessorChunk (*plugin);

    // Builds a chunk in the saved layout. Without lengthField the length is the true one; with it
    // the header can claim a length that the text does not have.
    auto chunk = [] (juce::uint32 magic, const char* xml, std::optional<juce::uint32> lengthField = {})
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) lengthField.value_or ((juce::uint32) strlen (xml)));
        out.write (xml, strlen (xml));
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const auto ours = R"(<?xml version="1.0" encoding="UTF-8"?> <Quorvel version="1.0.0" ui=""/>)";
    // The integer is written low byte first, so 0x21324356 comes out as the characters "VC2!".
    const juce::uint32 magic = 0x21324356;

    juce::MemoryBlock random (700);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    juce::Random (99).fillBitsRandomly (random.getData(), random.getSize());

    const std::vector<std::pair<const char*, juce::MemoryBlock>> damaged {
        { "empty",           {} },
        { "eight bytes",     juce::MemoryBlock (chunk (magic, ours).getData(), 8) },
        { "other magic",     chunk (0x4b6e6343, ours) },
        { "length 0",        chunk (magic, ours, 0u) },
        { "length top bit",  chunk (magic, ours, 0x80000040u) },
        { "random bytes",    random },
        { "not XML",         chunk (magic, R"({"v":1})") },
        { "other element",   chunk (magic, R"(<Other version="1.0.0" ui="{}"/>)") },
    };

    // The chunks go into one instance in turn. It holds pattern A beforehand, so a chunk that
    // merely cleared the state would be noticed too.
    for (const auto& [name, bytes] : damaged)
    {
        QuorvelTestHost::setComponentState (*plugin, bytes);
        EXPECT_EQ (QuorvelTestHost::getProcessorChunk (*plugin), before) << name;
    }

    // Equal chunks only show that the text was kept. Playing one beat shows that the pattern still
    // sounds as well.
    QuorvelTestRunner runner (*plugin, 48000.0, 512);
    runner.transport.play (0.0, exactTempo (48000.0));
    runner.run (beats (1.0));
    EXPECT_EQ (describeMidi (runner.takeMidi()), Expected().at (0, "cc 123 0").at (0, "on 60 100").lines);
}

// A project whose saved "ui" text nests 200,000 arrays, restored as this host restores projects
// (on its message thread): the host survives, keeps the text, and the instance plays nothing.
TEST (HostState, aProjectWithADeeplyNestedTextLoadsAndPlaysNothing)
{
    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    restoreUiState (*plugin, patternA());

    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    restoreUiState (*plugin, deep);

    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 400,000
    // characters.
    EXPECT_TRUE (uiStateTextOf (QuorvelTestHost::getProcessorChunk (*plugin)) == deep);

    QuorvelTestRunner runner (*plugin, 48000.0, 512);
    runner.transport.play (0.0, exactTempo (48000.0));
    runner.run (beats (8.0));

    // Only note starts are ruled out; other messages, such as controller 123, may still appear.
    for (const auto& line : describeMidi (runner.takeMidi()))
        EXPECT_FALSE (line.contains (" on ")) << line;

    EXPECT_EQ (runner.blocksWithSound, 0);
}
