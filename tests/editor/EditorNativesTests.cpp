// The editor and its native functions, called the way the bridge calls them: by name, with
// the page's arguments as an array of vars, on the message thread.
#include "QuorvelBrowserAvailability.h"
#include "QuorvelBrowserComponent.h"
#include "TestMessageLoop.h"
#include "QuorvelEditor.h"
#include "QuorvelStateNatives.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <thread>

namespace
{
// Owns one processor and its editor for a test and lets the test act as the bridge does. Building,
// calling and tearing down all go through onMessageThread, so the test body itself never touches a
// component directly unless it makes the same hop. The constructor does not check the two casts,
// so a test that doubts them must look at the pointers before it uses view() or call().
struct EditorFixture
{
    explicit EditorFixture (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
    {
        onMessageThread ([&]
        {
            // As JUCE's wrappers make the plug-in: the entry's processor, then its editor.
            juce::AudioProcessor::setTypeOfNextNewPlugin (type);
            // The AudioProcessor base class picks up its wrapper type while it is being
            // constructed, so the type has to be set first and on this same thread. Setting it
            // back to undefined afterwards keeps the next processor from inheriting it.
            processor.reset (dynamic_cast<QuorvelProcessor*> (createPluginFilter()));
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            editor.reset (dynamic_cast<QuorvelEditor*> (processor->createEditor()));
        });
    }

    ~EditorFixture()
    {
        // The editor holds a reference to its processor, so it must go first. Resetting both here,
        // rather than leaving it to the members' own destructors, also keeps the destruction on
        // the message thread.
        onMessageThread ([&] { editor.reset(); processor.reset(); });
    }

    // Relies on the web view being the editor's first child; a component added in front of it
    // would make the cast yield null.
    QuorvelWebView& view() const { return *dynamic_cast<QuorvelWebView*> (editor->getChildComponent (0)); }

    // The function's answer, which may come later from the message loop (a drag waits for
    // the view to say whether it began).
    juce::var call (const juce::String& name, const juce::Array<juce::var>& args)
    {
        // Shared with the completion, which may still fire after call() has given up and returned;
        // a local captured by reference would be gone by then. Polling on the message thread needs
        // no lock as long as the completion runs there too.
        auto answer = std::make_shared<std::optional<juce::var>>();
        onMessageThread ([&]
        {
            // An unknown name matches nothing, so the holder stays empty and the caller gets "no
            // answer" after the full wait.
            for (const auto& f : view().getNativeFunctions())
                if (f.first == name)
                    f.second (args, [answer] (juce::var v) { *answer = v; });
        });

        // Up to 500 polls 10 ms apart, so about five seconds. The first poll comes before any
        // sleep, so a function that answers at once costs no delay.
        for (int i = 0; i < 500; ++i)
        {
            std::optional<juce::var> result;
            onMessageThread ([&] { result = *answer; });

            if (result.has_value())
                return *result;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        // Ends the wait with a recognisable text, so a function that never completes shows up as a
        // failed comparison and not as a hung test run.
        return "no answer";
    }

    std::unique_ptr<QuorvelProcessor> processor;
    std::unique_ptr<QuorvelEditor> editor;
};

// JUCE expands "~" to the user's home directory. The tests create and delete real files below it,
// the whole MIDI folder included, so the run needs a home whose contents may be lost.
juce::File home() { return juce::File ("~"); }
juce::File midiFolder() { return home().getChildFile ("Music/Quorvel"); }

// Polls opened.txt for up to about three seconds (100 times 30 ms) and returns as soon as the
// expected number of lines is there. On a timeout it returns what it has, so asking for one line
// and getting none shows that nothing was opened during that whole time.
juce::StringArray openedAddresses (int expected)
{
    juce::StringArray lines;

    for (int i = 0; i < 100; ++i)
    {
        lines.clear();
        home().getChildFile ("opened.txt").readLines (lines);
        lines.removeEmptyStrings();

        if (lines.size() >= expected)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    }

    // Every address goes to an xdg-open process of its own, so they land in either order.
    lines.sort (false);
    return lines;
}

juce::String base64Of (const juce::MemoryBlock& block) { return juce::Base64::toBase64 (block.getData(), block.getSize()); }

// Stops at the first zero byte, so it suits plain text only; data with embedded zeros has to be
// built with an explicit size.
juce::MemoryBlock bytesOf (const char* text) { return juce::MemoryBlock (text, strlen (text)); }
} // namespace

TEST (QuorvelEditor, RegistersTheNineFunctionsInOrderAndFillsItsBounds)
{
    EditorFixture f;
    ASSERT_NE (f.editor, nullptr) << "createEditor makes a QuorvelEditor";
    EXPECT_EQ (f.editor->getAudioProcessor(), f.processor.get()) << "made for the processor that was asked";
    juce::StringArray names;
    onMessageThread ([&] { for (const auto& fn : f.view().getNativeFunctions()) names.add (fn.first); });
    // Comparing the joined names fixes the order as well as the set: an added, missing or moved
    // function fails here.
    EXPECT_EQ (names.joinIntoString (","), "getUiState,setUiState,getHostInfo,startDrag,saveMidi,openUrl,setApiKey,hasApiKey,aiRequest");

    onMessageThread ([&]
    {
        auto& e = *f.editor;
        EXPECT_EQ (e.getWidth(), 820);
        EXPECT_EQ (e.getHeight(), 560);
        EXPECT_TRUE (e.isResizable());
        EXPECT_EQ (f.view().getBounds(), e.getLocalBounds());
        EXPECT_TRUE (f.view().getResourceProviderRoot().startsWith ("http://127.0.0.1:"));

        // Goes through the editor's size limits: 100 x 100 is raised to 640 x 440, and 5000 x 5000
        // below is cut to 1800 x 1400.
        e.setBoundsConstrained ({ 0, 0, 100, 100 });
        EXPECT_EQ (e.getWidth(), 640);
        EXPECT_EQ (e.getHeight(), 440);
        e.setBoundsConstrained ({ 0, 0, 5000, 5000 });
        EXPECT_EQ (e.getWidth(), 1800);
        EXPECT_EQ (e.getHeight(), 1400);
        // Resizing calls resized() before setSize returns, so the view's bounds can be checked
        // straight away.
        e.setSize (1000, 700);
        EXPECT_EQ (f.view().getBounds(), e.getLocalBounds());
    });
}

TEST (StateNatives, CarryTheStateTextExactlyAndIgnoreExtraArguments)
{
    EditorFixture f;
    EXPECT_EQ (f.call ("getUiState", {}).toString(), "") << "nothing stored yet";

    // Holds an escaped quote, a backslash, three- and four-byte UTF-8, markup characters and a raw
    // newline between two members. Parsing and rewriting the JSON on the way would lose that
    // newline, so only a verbatim copy passes.
    const auto text = juce::String::fromUTF8 ("{\"v\":1,\"idea\":\"quote \\\" tab\\t \xe2\x80\x94 \xf0\x9f\x8e\xb9 <&>\",\n\"midiOut\":false}");
    EXPECT_EQ (f.call ("setUiState", { text, "extra", 3 }), juce::var (true));
    EXPECT_EQ (f.call ("getUiState", { "ignored" }).toString(), text);
    EXPECT_EQ (f.processor->getUiStateText(), text);

    EXPECT_EQ (f.call ("setUiState", {}), juce::var (true)) << "a missing text is the empty text";
    EXPECT_EQ (f.call ("getUiState", {}).toString(), "");
}

// "setUiState" runs on the message thread: a text nesting 100,000 arrays is kept as it came,
// handed back, and read as no pattern.
TEST (StateNatives, ADeeplyNestedStateIsKeptAndHarmsNothing)
{
    EditorFixture f;
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    EXPECT_EQ (f.call ("setUiState", { deep }), juce::var (true));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 200,000
    // characters.
    EXPECT_TRUE (f.call ("getUiState", {}).toString() == deep);
    EXPECT_TRUE (f.processor->getUiStateText() == deep);
}

TEST (StateNatives, HostInfoNamesTheFormatAndTheHostsTransport)
{
    struct Case { juce::AudioProcessor::WrapperType type; const char* format; };

    for (const auto& c : { Case { juce::AudioProcessor::wrapperType_Standalone, "Standalone" },
                           Case { juce::AudioProcessor::wrapperType_VST3, "VST3" } })
    {
        // The format is fixed when the processor is built, so each case needs a fixture of its
        // own.
        EditorFixture f (c.type);
        auto info = f.call ("getHostInfo", {});
        ASSERT_NE (info.getDynamicObject(), nullptr);

        juce::StringArray keys;
        for (const auto& p : info.getDynamicObject()->getProperties())
            keys.add (p.name.toString());

        EXPECT_EQ (keys.joinIntoString (","), "bpm,playing,version,format,midiFolder");
        EXPECT_EQ ((double) info["bpm"], 0.0);
        EXPECT_EQ (info["playing"], juce::var (false));
        EXPECT_EQ (info["version"].toString(), QUORVEL_PROJECT_VERSION) << "the version of the project, as the deliverables report it";
        EXPECT_EQ (info["format"].toString(), c.format);
        EXPECT_EQ (info["midiFolder"].toString(), midiFolder().getFullPathName());
        // Holds only while nothing has written a drag file in this home; the tests that do so are
        // defined further down.
        EXPECT_FALSE (midiFolder().exists()) << "reported before it exists";

        // Written straight into the processor, with no audio block run. The next getHostInfo must
        // read the current values and not ones kept from the first call.
        f.processor->hostBpm = 128.5;
        f.processor->hostPlaying = true;
        info = f.call ("getHostInfo", { "ignored" });
        EXPECT_EQ ((double) info["bpm"], 128.5);
        EXPECT_EQ (info["playing"], juce::var (true));
    }

    EXPECT_EQ (getWrapperTypeName ((juce::AudioProcessor::WrapperType) 8), "LV2");
    // A wrapper type without a name gives the empty text.
    EXPECT_EQ (getWrapperTypeName ((juce::AudioProcessor::WrapperType) 9), "");
}

TEST (StateNatives, OpenUrlHandsOnlyHttpsToTheBrowserAndNeverToAShell)
{
    EditorFixture f;
    // The file outlives a test, and a line left from an earlier one would be counted as opened
    // here.
    home().getChildFile ("opened.txt").deleteFile();
    const auto marker = home().getChildFile ("shell-ran");
    // Carries $(...), backticks and both kinds of quote. If a shell ever expanded the address,
    // touch would create the marker file.
    const auto tricky = "https://example.invalid/a?b=$(touch " + marker.getFullPathName() + ")&c=`touch "
                        + marker.getFullPathName() + "`\"'";

    struct Case { juce::String address; bool opened; };
    const std::vector<Case> cases { { "HTTPS://example.invalid/", false }, { "http://example.invalid/", false },
                                    { "mailto:someone@example.invalid", false }, { "", false },
                                    { "https://", true }, { tricky, true } };

    for (const auto& c : cases)
        EXPECT_EQ (f.call ("openUrl", { c.address }), juce::var (c.opened)) << c.address;

    EXPECT_EQ (f.call ("openUrl", {}), juce::var (false));
    EXPECT_EQ (openedAddresses (2).joinIntoString ("\n"), "https://\n" + tricky);
    EXPECT_FALSE (marker.exists());
}

TEST (QuorvelWebView, KeepsNavigationInsideTheDocument)
{
    EditorFixture f;
    home().getChildFile ("opened.txt").deleteFile();
    const auto root = f.view().getResourceProviderRoot();
    const auto port = root.fromFirstOccurrenceOf ("127.0.0.1:", false, false).upToFirstOccurrenceOf ("/", false, false);

    struct Case { juce::String address; bool loads; };
    const std::vector<Case> cases { { root, true }, { root + "index.html", true },
                                    { "https://example.invalid/docs", false }, { "HTTPS://example.invalid/", false },
                                    { "http://example.invalid/", false }, { "http://127.0.0.1:" + port + "/", false },
                                    { "file:///etc/passwd", false }, { "mailto:someone@example.invalid", false } };

    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected value, so a check that never ran cannot pass.
        bool loads = ! c.loads;
        onMessageThread ([&] { loads = f.view().pageAboutToLoad (c.address); });
        EXPECT_EQ (loads, c.loads) << c.address;
    }

    EXPECT_EQ (openedAddresses (1).joinIntoString ("\n"), "https://example.invalid/docs");
}

TEST (QuorvelWebView, ShowsNothingAndLoadsNothingWhenThePageCannotBeServed)
{
    EditorFixture warm;  // JUCE, the fonts and the first view are set up before the limit
    home().getChildFile ("opened.txt").deleteFile();

    // No descriptor can be opened any more (a host out of them): the server cannot listen.
    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &original), 0);
    rlimit none = original;
    // Only the soft limit drops. The hard limit stays, which lets the process raise the soft one
    // again without privileges, and descriptors already open keep working.
    none.rlim_cur = 0;
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &none), 0);
    auto f = std::make_unique<EditorFixture>();
    // Restored before any further check, because gtest and the rest of the run need descriptors
    // again.
    setrlimit (RLIMIT_NOFILE, &original);

    onMessageThread ([&]
    {
        EXPECT_EQ (f->view().getResourceProviderRoot(), "");
        EXPECT_TRUE (f->view().isBrowserUnavailable());
        EXPECT_EQ (f->view().getUnavailableMessage(), describeUnstartedQuorvelBridge());

        // Even the https address, which a working view passes to the system browser, is only
        // refused here.
        for (const auto* address : { "http://127.0.0.1:1/", "https://example.invalid/docs", "", "file:///etc/passwd" })
            EXPECT_FALSE (f->view().pageAboutToLoad (address)) << address;
    });

    EXPECT_EQ (openedAddresses (1).size(), 0) << "nothing is handed to the system browser";
    f.reset();
}

TEST (MidiFileNatives, NamesAndDecoding)
{
    struct Case { const char* requested; const char* written; };
    // Characters such as "#", "/" and ":" are dropped and outer spaces trimmed. An empty stem
    // becomes "Quorvel", and ".mid" is added unless the name already ends in it in either case, so
    // "song.txt" keeps its own ending and becomes "song.txt.mid".
    for (const auto& c : { Case { "Quorvel_F#_acid_#123_F#_140bpm.mid", "Quorvel_F_acid_123_F_140bpm.mid" },
                           Case { "", "Quorvel.mid" }, Case { ".mid", "Quorvel.mid" }, Case { "x", "x.mid" },
                           Case { "Loop.MID", "Loop.MID" }, Case { "  spaced  ", "spaced.mid" },
                           Case { "song.txt", "song.txt.mid" }, Case { "a/b:c", "abc.mid" } })
        EXPECT_EQ (makeMidiFileName (c.requested), c.written) << c.requested;

    EXPECT_EQ (decodeBase64Midi ("TVRoZA==").toString(), "MThd");
    // "TVRo" is a whole group and gives "MTh"; the space breaks the second group, so the "d" is
    // lost.
    EXPECT_EQ (decodeBase64Midi ("TVRo ZA==").toString(), "MTh") << "only the groups before the space";
    EXPECT_EQ (decodeBase64Midi (juce::var()).getSize(), 0u);
}

TEST (MidiFileNatives, DragFilesAreReusedByContentAndNeverOverwritten)
{
    const auto bytes = bytesOf ("MThd pattern one"), other = bytesOf ("MThd pattern two");
    // JUCE counts months from 0, so this is 1 January 2001. A file stamped with it shows any later
    // rewrite, which would bring the time up to the present.
    const auto oldTime = juce::Time (2001, 0, 1, 0, 0);

    DragFileCache cache;
    const auto first = cache.writeDragFile (bytes, "Quorvel_F#_acid_#123_F#_140bpm.mid");
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first, midiFolder().getChildFile ("Quorvel_F_acid_123_F_140bpm.mid"));
    first.setLastModificationTime (oldTime);

    // The same bytes again, under another name: the cached file, not written again.
    EXPECT_EQ (cache.writeDragFile (bytes, "another.mid"), first);
    EXPECT_EQ (first.getLastModificationTime(), oldTime);
    EXPECT_FALSE (midiFolder().getChildFile ("another.mid").exists());

    // The user deleted it: written again.
    first.deleteFile();
    EXPECT_EQ (cache.writeDragFile (bytes, "Quorvel_F#_acid_#123_F#_140bpm.mid"), first);
    EXPECT_TRUE (first.existsAsFile());
    // Stamped again because the rewrite above gave the file a current time.
    first.setLastModificationTime (oldTime);

    // A fresh editor finds the identical file by its content.
    DragFileCache fresh;
    EXPECT_EQ (fresh.writeDragFile (bytes, "Quorvel_F#_acid_#123_F#_140bpm.mid"), first);
    EXPECT_EQ (first.getLastModificationTime(), oldTime);
    EXPECT_EQ (fresh.lastFile, first.getFullPathName());

    // Other content under that name: a free name beside it, the old file untouched.
    const auto second = fresh.writeDragFile (other, "Quorvel_F#_acid_#123_F#_140bpm.mid");
    // Only the folder and the extension of the second file are checked, which leaves the scheme
    // for picking a free name open.
    EXPECT_NE (second, first);
    EXPECT_EQ (second.getParentDirectory(), midiFolder());
    EXPECT_EQ (second.getFileExtension(), ".mid");
    juce::MemoryBlock kept, written;
    first.loadFileAsData (kept);
    second.loadFileAsData (written);
    EXPECT_EQ (kept, bytes);
    EXPECT_EQ (written, other);

    // No bytes: no file, and the cached one stays as it is.
    EXPECT_EQ (fresh.writeDragFile ({}, "Quorvel_F#_acid_#123_F#_140bpm.mid"), juce::File());
    EXPECT_TRUE (first.existsAsFile());
    // The refused call leaves lastFile on the last file really written.
    EXPECT_EQ (fresh.lastFile, second.getFullPathName());
}

TEST (MidiFileNatives, StartDragAndSaveThroughTheRegisteredFunctions)
{
    EditorFixture f;
    // Clears what earlier tests left, so a file found below can only come from this one.
    midiFolder().deleteRecursively();

    // A text that decodes to nothing writes nothing and deletes nothing.
    EXPECT_EQ (f.call ("startDrag", { "", "empty.mid" }), juce::var (false));
    EXPECT_EQ (f.call ("startDrag", { "!!!!", "empty.mid" }), juce::var (false));
    EXPECT_EQ (f.call ("saveMidi", { "", "empty.mid" }), juce::var (true));
    EXPECT_FALSE (midiFolder().getChildFile ("empty.mid").exists());

    // Called with no press on the editor, as here, no drag can start: the answer says so, and
    // the file is written all the same.
    const char raw[] = "MThd\0\0\0\x06 a small file";
    const juce::MemoryBlock bytes (raw, sizeof (raw) - 1);
    EXPECT_EQ (f.call ("startDrag", { base64Of (bytes), "Drag #1.mid" }), juce::var (false));
    juce::MemoryBlock written;
    EXPECT_TRUE (midiFolder().getChildFile ("Drag 1.mid").loadFileAsData (written));
    EXPECT_EQ (written, bytes);
}

TEST (MidiFileNatives, TheChosenFileIsWrittenAsMid)
{
    const auto folder = home().getChildFile ("chosen");
    folder.createDirectory();
    const auto bytes = bytesOf ("MThd chosen");

    // Here a typed ".txt" is replaced, unlike in makeMidiFileName, which appends: both spellings
    // must end up as "song.mid".
    for (const auto* typed : { "song.txt", "song" })
    {
        // Removed before each pass, so the second cannot pass on the file written by the first.
        folder.getChildFile ("song.mid").deleteFile();
        writeMidiFileAs (folder.getChildFile (typed), bytes);
        juce::MemoryBlock written;
        EXPECT_TRUE (folder.getChildFile ("song.mid").loadFileAsData (written)) << typed;
        EXPECT_EQ (written, bytes);
        EXPECT_FALSE (folder.getChildFile ("song.txt").exists());
    }

    // Nothing to write must not delete the existing file.
    writeMidiFileAs (folder.getChildFile ("song.mid"), {});
    EXPECT_TRUE (folder.getChildFile ("song.mid").existsAsFile());

    // A dialog that was cancelled (or never answered) has no result: nothing is written.
    juce::FileChooser unanswered ("Save MIDI file", folder.getChildFile ("other.mid"), "*.mid");
    writeChosenMidiFile (unanswered, bytes);
    EXPECT_FALSE (folder.getChildFile ("other.mid").exists());
}
