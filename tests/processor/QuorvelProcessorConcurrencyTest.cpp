// The hand-over between the page's thread, the host's state calls and the audio thread, under load.
// Also built with ThreadSanitizer (tests/processor/sanitized), where any data race fails the run.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
    using Note = QuorvelProcessor::Note;

    // Each pattern has its own pitches and velocity, so one block's note-ons tell which pattern,
    // and whether all of it, the block rendered.
    std::vector<Note> signaturePattern (int firstPitch, int count, int velocity)
    {
        std::vector<Note> notes;

        for (int i = 0; i < count; ++i)
            notes.push_back ({ firstPitch + i, i * (4.0 / count), 0.05, velocity });

        return notes;
    }

    std::set<std::string> noteOnsOf (const std::vector<Note>& notes)
    {
        std::set<std::string> ons;

        for (const auto& n : notes)
            ons.insert ("on " + std::to_string (n.pitch) + " " + std::to_string (n.velocity));

        return ons;
    }
}

TEST (ProcessorConcurrency, EveryBlockSeesAWholePatternWhileTextsArrive)
{
    const auto small = signaturePattern (20, 16, 11);
    const auto large = signaturePattern (40, 64, 22);
    const juce::StringArray texts {
        makeUiState (small, 1),
        makeUiState (large, 1),
        "not json at all",
        makeUiState (small, 1, false),
        makeUiState (large, 1),
    };
    const std::set<std::set<std::string>> wholePatterns { noteOnsOf (small), noteOnsOf (large) };
    const int publishes = 4000;

    ProcessorRig rig;
    auto& processor = rig.processor;
    std::atomic<bool> publishing { true };
    std::atomic<int> badTexts { 0 };

    std::thread page ([&]
    {
        for (int i = 0; i < publishes; ++i)
            processor.applyUiState (texts[i % texts.size()]);

        publishing = false;
    });

    // The host's own thread: saves, restores and reads the text and the transport figures.
    std::thread host ([&]
    {
        juce::MemoryBlock chunk;

        for (int i = 0; publishing; ++i)
        {
            processor.getStateInformation (chunk);

            if (i % 16 == 0)
                processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

            const auto text = processor.getUiStateText();

            if (text.isNotEmpty() && ! texts.contains (text))
                ++badTexts;

            (void) processor.hostBpm.load();
            (void) processor.hostPlaying.load();
        }
    });

    int blocks = 0, blocksWithNotes = 0, partialBlocks = 0;

    // Each block starts at beat 0 and spans the whole one-bar loop, so it holds every note-on.
    while (publishing || blocks < 50)
    {
        const auto out = rig.play (175.78125, 0.0, 4 * 16384);
        std::set<std::string> ons;

        for (const auto& line : out)
            if (line.find (" on ") != std::string::npos)
                ons.insert (line.substr (line.find (' ') + 1));

        ++blocks;

        if (! ons.empty())
        {
            ++blocksWithNotes;

            if (wholePatterns.count (ons) == 0)
                ++partialBlocks;
        }
    }

    page.join();
    host.join();

    EXPECT_EQ (partialBlocks, 0) << "of " << blocksWithNotes << " blocks with notes";
    EXPECT_EQ (badTexts.load(), 0);
    EXPECT_GT (blocksWithNotes, 0);
    EXPECT_TRUE (texts.contains (processor.getUiStateText()));
}

TEST (ProcessorConcurrency, APatternReplacedWhileItRendersIsFreedOffTheAudioThread)
{
    // The audio thread renders through a plain pointer; the publisher keeps a pattern it
    // replaces mid-block alive and frees it at a later hand-over, so the audio thread never
    // drops the last reference.
    QuorvelProcessor p;
    using Inspector = QuorvelProcessorInspector;

    Inspector::publishPattern (p, signaturePattern (40, 4, 90), 4.0);
    std::weak_ptr<const QuorvelProcessor::Pattern> first = Inspector::pattern (p);
    Inspector::renderingPattern (p, first.lock().get());

    Inspector::publishPattern (p, signaturePattern (50, 4, 91), 4.0);
    EXPECT_FALSE (first.expired()) << "freed while the audio thread renders it";

    std::weak_ptr<const QuorvelProcessor::Pattern> second = Inspector::pattern (p);
    Inspector::publishPattern (p, signaturePattern (60, 4, 92), 4.0);
    EXPECT_FALSE (first.expired()) << "still rendered";
    EXPECT_TRUE (second.expired()) << "never rendered, so freed by the hand-over that replaced it";

    Inspector::renderingPattern (p, nullptr);
    Inspector::publishPattern (p, signaturePattern (70, 4, 93), 4.0);
    EXPECT_TRUE (first.expired()) << "freed once no longer rendered";
    EXPECT_TRUE (Inspector::patternChanged (p));
}
