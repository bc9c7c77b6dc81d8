// Texts nested arbitrarily deeply, from the page or from a host's saved project, on a thread with
// the small stack a host's worker thread may have: nothing crashes, an unusable text is kept
// verbatim and read as no pattern, and a chunk the reader cannot be trusted with is ignored.

#include "ProcessorTestSupport.h"
#include "QuorvelJsonReader.h"
#include "SmallStackThread.h"

#include <gtest/gtest.h>

namespace
{
    using Inspector = QuorvelProcessorInspector;

    // Smaller than any host thread we know of (macOS gives secondary threads 512 KB).
    constexpr size_t hostThreadStack = 256 * 1024;

    std::string repeat (const std::string& s, int times)
    {
        std::string out;
        out.reserve (s.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            out += s;

        return out;
    }

    // The depth equals the number of arrays: nestedArrays (3) is "[[[]]]", and a depth of 0 gives
    // an empty text.
    std::string nestedArrays (int depth) { return repeat ("[", depth) + repeat ("]", depth); }

    // A bare property with no braces around it, so that each case can place it inside an object of
    // its own. Its last two characters close the note list and the pattern, and a case that adds
    // to the note list cuts them off. Two bars of four beats give the 8.0 beats expected where the
    // pattern is usable.
    const std::string onePattern = R"("pattern":{"bars":2,"notes":[{"p":60,"s":0,"d":1,"v":100}]})";

    // What a test needs from a processor that is gone by the time it checks. The defaults for
    // lengthBeats and midiOut differ from what the deep texts must give, so an outcome that was
    // never filled in fails there.
    struct Outcome
    {
        juce::String stored;
        size_t notes = 0;
        double lengthBeats = 0.0;
        bool midiOut = false;
    };

    // Creates, feeds and destroys the processor inside the small-stack call, so freeing what it
    // holds has to fit that stack as well as parsing does. The results are written through a
    // reference to o, so the call has to be finished before o is returned.
    Outcome applyOnHostThread (const std::string& text)
    {
        Outcome o;
        SmallStackThread::run (hostThreadStack, [&]
        {
            QuorvelProcessor p;
            p.applyUiState (juce::String::fromUTF8 (text.data(), (int) text.size()));
            o.stored = p.getUiStateText();
            o.notes = Inspector::pattern (p)->notes.size();
            o.lengthBeats = Inspector::pattern (p)->lengthBeats;
            o.midiOut = Inspector::midiOutEnabled (p);
        });
        return o;
    }
}

// A text read as no pattern shows as zero notes, a length of 16 beats and midiOut on, although two
// of the cases carry a note that could be read by itself.
TEST (ProcessorNesting, DeepTextsAreKeptVerbatimAndReadAsNoPattern)
{
    // The last case counts the outer object as a level: one object plus maxQuorvelJsonDepth arrays
    // is one more than the limit. The case before it removes the two closing characters of
    // onePattern, adds the deep arrays as a second list entry, then closes list, pattern and
    // object again.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "200,000 nested arrays", nestedArrays (200000) },
        { "100,000 nested objects", repeat ("{\"a\":", 100000) + "1" + repeat ("}", 100000) },
        { "300,000 arrays never closed", repeat ("[", 300000) },
        { "deep inside the note list", "{" + onePattern.substr (0, onePattern.size() - 2) + "," + nestedArrays (100000) + "]}}" },
        { "one level past the limit", "{" + onePattern + ",\"x\":" + nestedArrays (maxQuorvelJsonDepth) + "}" },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        const auto o = applyOnHostThread (text);
        // Compared inside EXPECT_TRUE so that a failure does not print hundreds of thousands of
        // characters.
        EXPECT_TRUE (o.stored == juce::String::fromUTF8 (text.data(), (int) text.size()));
        EXPECT_EQ (o.notes, 0u);
        EXPECT_EQ (o.lengthBeats, 16.0);
        EXPECT_TRUE (o.midiOut);
    }
}

TEST (ProcessorNesting, BracketsInsideStringsAndNestingUpToTheLimitStayUsable)
{
    // 200,000 opening brackets that would be far past the limit if those inside quotes were
    // counted.
    const auto brackets = repeat ("[{", 100000);
    const std::vector<std::pair<const char*, std::string>> cases {
        { "brackets in a text", "{\"settings\":{\"idea\":\"" + brackets + "\"}," + onePattern + "}" },
        { "escaped quotes before brackets", "{\"settings\":{\"idea\":\"\\\"" + brackets + "\\\\\"}," + onePattern + "}" },
        { "a single-quoted text, as JUCE reads them", "{\"x\":'\"" + brackets + "'," + onePattern + "}" },
        { "brackets in a property name", "{\"" + brackets + "\":1," + onePattern + "}" },
        { "nested exactly to the limit", "{" + onePattern + ",\"x\":" + nestedArrays (maxQuorvelJsonDepth - 1) + "}" },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        const auto o = applyOnHostThread (text);
        EXPECT_EQ (o.notes, 1u);
        EXPECT_EQ (o.lengthBeats, 8.0);
    }
}

TEST (ProcessorNesting, TheReaderMeasuresTextsAsJuceParsesThem)
{
    // The value of within is what isQuorvelJsonNestingWithin must return. It is true also for
    // broken texts, as long as parsing stops before it gets too deep.
    struct Case { const char* name; std::string text; bool within; };
    // In the mixed case each repeat opens two levels, so half the limit plus one repeats is enough
    // to pass it. In the escaped backslash case the text reads ["\\" before the brackets: the
    // second backslash is used up by the first, the quote therefore closes the string, and the
    // brackets after it count.
    const std::vector<Case> cases {
        { "empty", "", true },
        { "flat", "[1,2,3]", true },
        { "at the limit", nestedArrays (maxQuorvelJsonDepth), true },
        { "past the limit", nestedArrays (maxQuorvelJsonDepth + 1), false },
        { "past the limit, objects and arrays mixed", repeat ("{\"a\":[", maxQuorvelJsonDepth / 2 + 1), false },
        { "closing brackets first", "]]]]" + nestedArrays (maxQuorvelJsonDepth + 1), true },  // JUCE stops at once
        { "after the first value, nothing is read", "[]" + nestedArrays (maxQuorvelJsonDepth + 1), true },
        { "a text that never closes hides brackets", "[\"" + repeat ("[", 1000), true },
        { "a backslash at the very end", "[\"\\", true },
        { "an escaped backslash ends the text", "[\"\\\\\"" + repeat ("[", maxQuorvelJsonDepth + 1), false },
        { "a mismatched closing bracket still counts", "[}" + repeat ("[", maxQuorvelJsonDepth + 1), true },
        // JUCE steps over a cut-short sequence as whitespace, with the quote after it.
        { "invalid UTF-8", "[\xc9\"" + repeat ("[", maxQuorvelJsonDepth + 1), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isQuorvelJsonNestingWithin (juce::String::fromUTF8 (c.text.data(), (int) c.text.size())), c.within) << c.name;
}

TEST (ProcessorNesting, ParsingAtTheLimitNeedsLittleStack)
{
    // The deepest text the reader lets through, parsed and freed, against the smallest stack
    // of the threads it runs on.
    const auto text = juce::String (nestedArrays (maxQuorvelJsonDepth));
    const auto objects = juce::String (repeat ("{\"a\":", maxQuorvelJsonDepth) + "1" + repeat ("}", maxQuorvelJsonDepth));
    // The parsed value is a temporary inside the measured call, so the nested destructors that
    // free it are part of the figure.
    const auto arraysUsed = SmallStackThread::measure ([&] { EXPECT_TRUE (parseQuorvelJson (text).isArray()); });
    const auto objectsUsed = SmallStackThread::measure ([&] { EXPECT_TRUE (parseQuorvelJson (objects).isObject()); });

    std::cout << "stack used parsing " << maxQuorvelJsonDepth << " nested arrays: " << arraysUsed << " bytes, objects: "
              << objectsUsed << " bytes" << std::endl;
    // An eighth of 256 KB is 32 KB, which leaves the rest of the stack to whatever called the
    // parser.
    EXPECT_LT (juce::jmax (arraysUsed, objectsUsed), hostThreadStack / 8);
}

TEST (ProcessorNesting, AHostRestoringADeepProjectKeepsItAndPlaysNothing)
{
    // A project saved with a deep "ui" text, as the processor's own chunk writes it.
    const auto deep = juce::String (nestedArrays (200000));
    const auto chunk = savedChunkFor (deep);

    SmallStackThread::run (hostThreadStack, [&]
    {
        ProcessorRig rig (48000.0, 512);
        // Gives the restore a pattern to replace; without it, an empty pattern afterwards would
        // prove nothing.
        rig.processor.applyUiState (makeUiState ({ { 60, 0.0, 1.0, 100 } }, 1));
        rig.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_TRUE (rig.processor.getUiStateText() == deep);
        EXPECT_TRUE (Inspector::pattern (rig.processor)->notes.empty());

        juce::MemoryBlock saved;
        rig.processor.getStateInformation (saved);
        // Saving again must give the same bytes, so a project the processor cannot play is not
        // damaged by opening and saving it.
        EXPECT_TRUE (saved == chunk);

        std::vector<std::string> played;

        // The blocks jump a quarter beat each, though 512 samples last only about 0.02 beats here.
        // The first one starts at beat 0, where the replaced note would have sounded.
        for (int block = 0; block < 8; ++block)
            for (const auto& line : rig.play (120.0, block * 0.25, 512))
                played.push_back (line);

        // The pattern that was replaced ends with one all-notes-off; nothing more plays.
        for (const auto& line : played)
            EXPECT_EQ (line.find ("on "), std::string::npos) << line;
    });
}

TEST (ProcessorNesting, ChunksWhoseXmlTheReaderWouldRecurseThroughAreIgnored)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // The first text nests real elements. The second is short, but its entity contains a reference
    // to itself, so expanding it would never end.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "100,000 nested elements", header + "<Quorvel version=\"1.0.0\" ui=\"x\">" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</Quorvel>" },
        { "an entity that holds itself", header + "<!DOCTYPE Quorvel [<!ENTITY e \"<a>&e;</a>\">]><Quorvel version=\"1.0.0\" ui=\"x\">&e;</Quorvel>" },
    };

    for (const auto& [name, xml] : cases)
    {
        SCOPED_TRACE (name);
        const auto chunk = chunkFor (xml);
        SmallStackThread::run (hostThreadStack, [&]
        {
            QuorvelProcessor p;
            const auto known = makeUiState ({ { 60, 0.0, 1.0, 100 } }, 1);
            p.applyUiState (known);
            // Holding this pointer keeps the old pattern alive, so no new pattern can get the same
            // address. Equal pointers at the end therefore mean that nothing was published, not
            // even an equal copy.
            const auto before = Inspector::pattern (p);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            EXPECT_EQ (p.getUiStateText(), known);
            EXPECT_EQ (Inspector::pattern (p), before);
        });
    }
}
