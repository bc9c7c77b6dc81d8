#include "HostTestSupport.h"

// The plug-in following a host's transport through the VST3 process context, at 48 kHz in
// blocks of 512 samples (a beat is 32 blocks).
class HostTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadQuorvel (host, rate, 512);
        ASSERT_NE (plugin, nullptr);
        runner = std::make_unique<QuorvelTestRunner> (*plugin, rate, 512);
    }

    void TearDown() override
    {
        if (runner != nullptr)
            EXPECT_EQ (runner->blocksWithSound, 0);

        runner.reset();
        plugin.reset();
    }

    void play (double fromBeat, double samplesPerBeatNow = (double) samplesPerBeat)
    {
        runner->transport.play (fromBeat, exactTempo (rate, samplesPerBeatNow));
    }

    std::vector<juce::String> emitted() { return describeMidi (runner->takeMidi()); }

    const double rate = 48000.0;
    QuorvelTestHost host;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<QuorvelTestRunner> runner;
};

TEST_F (HostTransport, startStopAndStartAgainElsewhere)
{
    restoreUiState (*plugin, patternA());
    runner->run (1024);
    play (0.0);
    runner->run (beats (1.75));          // pitch 64 sounds from 1.5
    runner->transport.stop();
    runner->run (2048);
    play (3.0);
    runner->run (beats (1.5));

    const juce::int64 stopAt = 1024 + beats (1.75), restartAt = stopAt + 2048;
    EXPECT_EQ (emitted(), Expected()
                              .at (1024, "cc 123 0").at (1024, "on 60 100")
                              .at (1024 + beats (1.0), "off 60")
                              .at (1024 + beats (1.5), "on 64 90")
                              .at (stopAt, "off 64").at (stopAt, "cc 123 0")
                              .at (restartAt, "cc 123 0").at (restartAt, "on 67 1")
                              .at (restartAt + beats (1.0), "off 67").at (restartAt + beats (1.0), "on 60 100")
                              .lines);
}

// A cycle sends nothing special: the pitch still sounding at the jump stays on and is struck
// again (ended first) when its note-on comes round.
TEST_F (HostTransport, aHostCycleShorterThanThePattern)
{
    restoreUiState (*plugin, patternA());
    runner->transport.loop = juce::AudioPlayHead::LoopPoints { 0.0, 2.0 };
    play (0.0);
    runner->run (beats (6.0));
    runner->transport.stop();
    runner->run (512);

    Expected expected;
    expected.at (0, "cc 123 0").at (0, "on 60 100").at (beats (1.0), "off 60").at (beats (1.5), "on 64 90");

    for (double cycle : { 2.0, 4.0 })
        expected.at (beats (cycle), "on 60 100")
                .at (beats (cycle + 1.0), "off 60")
                .at (beats (cycle + 1.5), "off 64").at (beats (cycle + 1.5), "on 64 90");

    expected.at (beats (6.0), "off 64").at (beats (6.0), "cc 123 0");
    EXPECT_EQ (emitted(), expected.lines);
}

TEST_F (HostTransport, aTempoChangeMovesTheRestOfThePattern)
{
    restoreUiState (*plugin, patternA());
    play (0.0);
    runner->run (beats (2.0));
    runner->transport.bpm = exactTempo (rate, 8192.0);  // twice as fast from beat 2
    runner->run (2 * 8192);
    runner->transport.stop();
    runner->run (512);

    const auto fast = [] (double beat) { return beats (2.0) + (juce::int64) ((beat - 2.0) * 8192.0); };
    EXPECT_EQ (emitted(), Expected()
                              .at (0, "cc 123 0").at (0, "on 60 100")
                              .at (beats (1.0), "off 60")
                              .at (beats (1.5), "on 64 90")
                              .at (fast (2.0), "off 64").at (fast (2.0), "on 127 127")
                              .at (fast (2.25), "off 127")
                              .at (fast (2.5), "on 0 50")
                              .at (fast (2.75), "off 0")
                              .at (fast (3.0), "on 67 1")
                              .at (fast (4.0), "off 67").at (fast (4.0), "cc 123 0")
                              .lines);
}

// A seek while playing: nothing is flushed; the sounding pitch 64 keeps sounding until the
// host stops, and nothing whose start was skipped is struck.
TEST_F (HostTransport, aSeekWhilePlaying)
{
    restoreUiState (*plugin, patternA());
    play (0.0);
    runner->run (beats (1.75));
    runner->transport.ppq = 3.5;
    runner->run (beats (1.0));
    runner->transport.stop();
    runner->run (512);

    const auto seekAt = beats (1.75);
    EXPECT_EQ (emitted(), Expected()
                              .at (0, "cc 123 0").at (0, "on 60 100")
                              .at (beats (1.0), "off 60")
                              .at (beats (1.5), "on 64 90")
                              .at (seekAt + beats (0.5), "on 60 100")
                              .at (seekAt + beats (1.0), "off 60").at (seekAt + beats (1.0), "off 64")
                              .at (seekAt + beats (1.0), "cc 123 0")
                              .lines);
}

TEST_F (HostTransport, aCountInStrikesNothingBeforeBeatZero)
{
    restoreUiState (*plugin, patternA());
    play (-1.0);
    runner->run (beats (2.0));
    runner->transport.stop();
    runner->run (512);

    EXPECT_EQ (emitted(), Expected()
                              .at (0, "cc 123 0")
                              .at (beats (1.0), "on 60 100")
                              .at (beats (2.0), "off 60").at (beats (2.0), "cc 123 0")
                              .lines);
}

// The first generating block at 120 beats per minute: the controller, then the note, at 0.
TEST_F (HostTransport, theFirstBlockAt120BeatsPerMinute)
{
    restoreUiState (*plugin, makeUiStateText (R"([{"p":60,"s":0,"d":0.25,"v":100}])", 4));
    runner->transport.play (0.0, 120.0);
    runner->run (512);

    EXPECT_EQ (emitted(), Expected().at (0, "cc 123 0").at (0, "on 60 100").lines);
}

// A state that the host restores while it plays is played at once: the next block ends what
// sounds, and only notes from that block on sound again. The same state again counts as a
// change too.
TEST_F (HostTransport, aStateRestoredWhilePlaying)
{
    restoreUiState (*plugin, patternA());
    play (0.0);
    runner->run (beats (1.75));

    const auto patternB = makeUiStateText (R"([{"p":72,"s":0,"d":0.5,"v":110},{"p":74,"s":1.75,"d":1,"v":70}])", 1);
    restoreUiState (*plugin, patternB);
    runner->run (beats (0.5));
    restoreUiState (*plugin, patternB);
    runner->run (beats (2.0));
    runner->transport.stop();
    runner->run (512);

    const auto changeAt = beats (1.75), againAt = beats (2.25), stopAt = beats (4.25);
    EXPECT_EQ (emitted(), Expected()
                              .at (0, "cc 123 0").at (0, "on 60 100")
                              .at (beats (1.0), "off 60")
                              .at (beats (1.5), "on 64 90")
                              .at (changeAt, "off 64").at (changeAt, "cc 123 0").at (changeAt, "on 74 70")
                              .at (againAt, "off 74").at (againAt, "cc 123 0")
                              .at (beats (4.0), "on 72 110")
                              .at (stopAt, "off 72").at (stopAt, "cc 123 0")
                              .lines);
}

TEST_F (HostTransport, theMidiOutSwitchInTheState)
{
    const auto notes = R"([{"p":60,"s":0,"d":1,"v":100},{"p":62,"s":2,"d":1,"v":100}])";
    restoreUiState (*plugin, makeUiStateText (notes, 1, false));
    play (0.0);
    runner->run (beats (4.5));
    EXPECT_TRUE (emitted().empty());

    restoreUiState (*plugin, makeUiStateText (notes, 1, true));   // at beat 4.5
    runner->run (beats (2.0));
    restoreUiState (*plugin, makeUiStateText (notes, 1, false));  // at beat 6.5, pitch 62 sounds
    runner->run (beats (2.0));

    EXPECT_EQ (emitted(), Expected()
                              .at (beats (4.5), "cc 123 0")
                              .at (beats (6.0), "on 62 100")
                              .at (beats (6.5), "off 62").at (beats (6.5), "cc 123 0")
                              .lines);
}

// Whatever of the transport the host does not report, nothing is sent.
TEST_F (HostTransport, noMidiWithoutAFullTransport)
{
    restoreUiState (*plugin, patternA());

    const std::vector<std::pair<const char*, std::function<void (QuorvelTestTransport&)>>> cases {
        { "stopped",           [] (QuorvelTestTransport& t) { t.playing = false; } },
        { "no tempo",          [] (QuorvelTestTransport& t) { t.bpm.reset(); } },
        { "no beat position",  [] (QuorvelTestTransport& t) { t.ppq.reset(); } },
        { "no position",       [] (QuorvelTestTransport& t) { t.hasPosition = false; } },
    };

    for (const auto& [name, withhold] : cases)
    {
        play (0.0);
        withhold (runner->transport);
        runner->run (beats (4.0));
        EXPECT_TRUE (emitted().empty()) << name;
    }

    plugin->setPlayHead (nullptr);
    runner->run (beats (4.0));
    EXPECT_TRUE (emitted().empty()) << "no play head";
}

// Hosts may call with blocks of 0 samples (VST3 allows it): no notes then, but the flushes
// of a start or a stop still happen.
TEST_F (HostTransport, blocksOfZeroSamples)
{
    restoreUiState (*plugin, patternA());
    play (0.0);
    runner->processOneBlock (0);
    runner->run (beats (1.75));
    runner->processOneBlock (0);
    runner->transport.stop();
    runner->processOneBlock (0);
    runner->run (512);

    const auto stopAt = beats (1.75);
    EXPECT_EQ (emitted(), Expected()
                              .at (0, "cc 123 0")
                              .at (0, "on 60 100")
                              .at (beats (1.0), "off 60")
                              .at (beats (1.5), "on 64 90")
                              .at (stopAt, "off 64").at (stopAt, "cc 123 0")
                              .lines);
}
