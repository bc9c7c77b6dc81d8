// What applyUiState keeps and what it derives from the page's text.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Inspector = QuorvelProcessorInspector;
    using Note = QuorvelProcessor::Note;

    // Turns notes into text, so that two lists are compared without an operator== and a mismatch
    // prints readably. Pitch, start, duration and velocity come in that order, as in [61 0.25 0.5
    // 0]; an empty list gives an empty string.
    std::string describe (const std::vector<Note>& notes)
    {
        std::string s;

        for (const auto& n : notes)
            s += "[" + std::to_string (n.pitch) + " " + juce::String (n.start).toStdString() + " "
               + juce::String (n.duration).toStdString() + " " + std::to_string (n.velocity) + "]";

        return s;
    }

    struct Case
    {
        const char* name;
        const char* text;
        bool midiOut;
        double lengthBeats;
        std::vector<Note> notes;
    };
}

TEST (ProcessorUiState, DerivesSwitchLengthAndNotesFromTheText)
{
    // A length is the whole part of bars times 4, so 2.9 gives 2 * 4 = 8, and it is 16 when bars
    // is absent, zero or negative. The switch is on when midiOut is absent but off when it is
    // null. Array elements that aren't objects still take up a note with zero values, and notes
    // are neither clamped nor sorted at this stage.
    const std::vector<Case> cases {
        { "midiOut absent", R"({"v":1,"pattern":{"bars":4,"notes":[]}})", true, 16.0, {} },
        { "midiOut false", R"({"midiOut":false})", false, 16.0, {} },
        { "midiOut 0", R"({"midiOut":0})", false, 16.0, {} },
        { "midiOut 1", R"({"midiOut":1})", true, 16.0, {} },
        { "midiOut true", R"({"midiOut":true})", true, 16.0, {} },
        { "midiOut null", R"({"midiOut":null})", false, 16.0, {} },
        { "bars 8", R"({"pattern":{"bars":8}})", true, 32.0, {} },
        { "bars 2", R"({"pattern":{"bars":2}})", true, 8.0, {} },
        { "bars 0", R"({"pattern":{"bars":0}})", true, 16.0, {} },
        { "bars -4", R"({"pattern":{"bars":-4}})", true, 16.0, {} },
        { "bars absent", R"({"pattern":{"notes":[]}})", true, 16.0, {} },
        { "bars 2.9", R"({"pattern":{"bars":2.9}})", true, 8.0, {} },
        { "bars as text", R"({"pattern":{"bars":"2"}})", true, 8.0, {} },
        { "pattern null", R"({"pattern":null,"midiOut":true})", true, 16.0, {} },
        { "pattern absent", R"({"v":1,"settings":{"bars":8}})", true, 16.0, {} },
        { "notes not an array", R"({"pattern":{"bars":2,"notes":{"p":60}}})", true, 8.0, {} },
        { "fractional pitch truncates", R"({"pattern":{"notes":[{"p":60.7,"s":1,"d":0.5,"v":100}]}})", true, 16.0, { { 60, 1.0, 0.5, 100 } } },
        { "number, string, null and array elements give zero notes",
          R"({"pattern":{"notes":[5,"x",null,[1,2]]}})", true, 16.0, { {}, {}, {}, {} } },
        { "missing v gives velocity 0", R"({"pattern":{"notes":[{"p":61,"s":0.25,"d":1}]}})", true, 16.0, { { 61, 0.25, 1.0, 0 } } },
        { "out-of-range values pass unchanged, in text order",
          R"({"pattern":{"bars":1,"notes":[{"p":130,"s":-2,"d":0,"v":300},{"p":-3,"s":3,"d":-1,"v":0},{"p":60,"s":0,"d":1,"v":90}]}})",
          true, 4.0, { { 130, -2.0, 0.0, 300 }, { -3, 3.0, -1.0, 0 }, { 60, 0.0, 1.0, 90 } } },
        { "top level not an object", R"([{"midiOut":false}])", true, 16.0, {} },
        { "not JSON", "this is {not json", true, 16.0, {} },
        { "empty text", "", true, 16.0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvelProcessor p;
        // The switch starts opposite to the expected value and a note is in place, so a text that
        // is ignored can't pass.
        p.applyUiState (makeUiState ({ { 1, 2.0, 3.0, 4 } }, 2, ! c.midiOut)); // something to replace
        const auto before = Inspector::pattern (p);

        p.applyUiState (c.text);

        // The text is kept as received even when it isn't JSON and only defaults can be derived
        // from it.
        EXPECT_EQ (p.getUiStateText(), juce::String (c.text));
        EXPECT_EQ (Inspector::midiOutEnabled (p), c.midiOut);
        const auto after = Inspector::pattern (p);
        EXPECT_NE (after, before);
        EXPECT_EQ (after->lengthBeats, c.lengthBeats);
        EXPECT_EQ (describe (after->notes), describe (c.notes));
    }
}

TEST (ProcessorUiState, EverySendPublishesANewPattern)
{
    ProcessorRig rig;
    auto& p = rig.processor;
    const auto text = makeUiState ({ { 60, 0.0, 1.0, 100 } }, 4);

    p.applyUiState (text);
    EXPECT_TRUE (Inspector::patternChanged (p));
    const auto first = Inspector::pattern (p);

    // A generating block consumes the flag; the same text again raises it again.
    rig.play (120.0, 0.0, 64);
    EXPECT_FALSE (Inspector::patternChanged (p));

    p.applyUiState (text);
    EXPECT_TRUE (Inspector::patternChanged (p));
    // Same text and same notes, yet a different pattern: the work is not skipped because the text
    // did not change.
    EXPECT_NE (Inspector::pattern (p), first);
    EXPECT_EQ (Inspector::pattern (p)->notes.size(), 1u);
}

TEST (ProcessorUiState, KeepsTheWholeTextVerbatim)
{
    QuorvelProcessor p;
    // The odd spacing and the trailing blanks would be lost if the text were parsed and written
    // out again, and the unknown key if only known ones were kept.
    const auto text = juce::String::fromUTF8 (u8"{ \"v\" : 1, \"settings\": {\"idea\": \"d\u00fcster & <laut>\"},\n \"unknown\": [1,2,3] }  ");
    p.applyUiState (text);
    EXPECT_EQ (p.getUiStateText(), text);

    juce::String copy;
    {
        // Code that reads uiState directly has to hold uiStateLock. The lock ends with the block,
        // and the check below works on the copy.
        const juce::ScopedLock sl (p.uiStateLock);
        copy = p.uiState;
    }
    EXPECT_EQ (copy, text);
}
