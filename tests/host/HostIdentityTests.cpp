/*
 * Loads the built VST3 bundle through JUCE's host classes and checks what a host can observe: the
 * scanned description, buses, program list, separate instances and the timing of MIDI output. The
 * playing tests share one path: load an instance, restore a UI state, drive it with a
 * QuorvelTestRunner and its transport, then take the MIDI and compare it as text. The timing test
 * repeats that path for fifteen pairs of sample rate and block size. One test points HOME at a
 * temporary folder to try an installed copy.
 */
#include "HostTestSupport.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
    struct ProgramList
    {
        juce::String listName;
        juce::StringArray programNames;
        bool belongsToRootUnit = false;
    };

    juce::String fromString128 (const Steinberg::Vst::String128 text)
    {
        // String128 is a fixed array of 16-bit units, and the text is read up to its terminating
        // zero. The cast only changes the name of the unit type.
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    // Every program list of the loaded plug-in, read as a VST3 host reads it: the component's
    // IUnitInfo, each list's programs by index, and whether the root unit points at the list.
    std::vector<ProgramList> programListsOf (juce::AudioPluginInstance& plugin)
    {
        // JUCE calls visitVST3Client only for a VST3 instance, so for another format the pointer
        // stays null and the check below reports it.
        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;

        plugin.getExtensions (visitor);
        std::vector<ProgramList> lists;

        if (visitor.component == nullptr)
        {
            ADD_FAILURE() << "not a VST3 instance";
            return lists;
        }

        // A successful queryInterface adds a reference, which the release at the end of the
        // function gives back. Nothing between the two returns early.
        Steinberg::Vst::IUnitInfo* units = nullptr;

        if (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)) != Steinberg::kResultOk
            || units == nullptr)
        {
            ADD_FAILURE() << "the component has no IUnitInfo";
            return lists;
        }

        Steinberg::Vst::UnitInfo root {};
        // Index 0 is taken as the root unit. The outcome is kept because a failed call would leave
        // root zeroed, and its programListId could then match a list whose id happens to be 0.
        const auto haveRoot = units->getUnitInfo (0, root) == Steinberg::kResultTrue;

        for (Steinberg::int32 i = 0; i < units->getProgramListCount(); ++i)
        {
            Steinberg::Vst::ProgramListInfo info {};

            if (units->getProgramListInfo (i, info) != Steinberg::kResultTrue)
                continue;

            ProgramList list { fromString128 (info.name), {}, haveRoot && root.programListId == info.id };

            for (Steinberg::int32 k = 0; k < info.programCount; ++k)
            {
                // The buffer is cleared for each program, so a name the plug-in fails to supply is
                // recorded as an empty string and the later names keep their index.
                Steinberg::Vst::String128 name {};
                units->getProgramName (info.id, k, name);
                list.programNames.add (fromString128 (name));
            }

            lists.push_back (list);
        }

        units->release();
        return lists;
    }
}

// What a host's plug-in scan sees: the bundle's factory, its classes and buses.
TEST (HostIdentity, theBundleHoldsOneInstrumentClassByQuorvel)
{
    QuorvelTestHost host;
    ASSERT_TRUE (host.getBundle().isDirectory()) << host.getBundle().getFullPathName();

    auto found = host.scan();
    // This one stops the test on failure, since found[0] is read next.
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Quorvel MIDI");
    EXPECT_EQ (d.manufacturerName, "Quorvel");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.category, "Instrument|Generator");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.version, QUORVEL_PROJECT_VERSION);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostIdentity, anInstanceHasAStereoOutputMidiOutAndNothingElse)
{
    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Quorvel MIDI");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->isMidiEffect());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);

    // No parameters of its own: at most the bypass switch that the VST3 wrapper adds for hosts
    // (and none of the wrapper's MIDI-controller stand-ins).
    for (auto* parameter : plugin->getParameters())
        EXPECT_EQ (parameter, plugin->getBypassParameter()) << parameter->getName (64);

    // A count of 0 or 1 passes here; the program's name is checked through the unit interfaces in
    // a test further down.
    EXPECT_LE (plugin->getNumPrograms(), 1);
}

TEST (HostIdentity, theOutputMayBeMonoOrStereoButNothingWider)
{
    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    // The layout gets one output bus and no input bus, in line with the buses the instance
    // reports, so only the width of the output varies between the three questions.
    auto layoutWith = [] (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));

    // Asking leaves the instance as it was.
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

// Hosts create and drop instances freely (scans, undo of an insert, project reloads); each
// instance is separate and the module survives them all.
TEST (HostLifecycle, instancesComeAndGoAndKeepTheirOwnState)
{
    QuorvelTestHost host;

    // The instance and its runner go at the end of each round while the host stays, so five loads
    // and unloads pass through the same host.
    for (int round = 0; round < 5; ++round)
    {
        auto plugin = loadQuorvel (host, 48000.0, 512);
        ASSERT_NE (plugin, nullptr) << "round " << round;
        QuorvelTestRunner runner (*plugin, 48000.0, 512);
        runner.transport.play (0.0, exactTempo (48000.0));
        runner.run (4096);
        EXPECT_TRUE (runner.takeMidi().empty()) << "a fresh instance has no pattern to play";
    }

    auto first = loadQuorvel (host, 48000.0, 512);
    // The second instance differs from the first in rate, block size and text, so state shared
    // between them would show in one of the chunks.
    auto second = loadQuorvel (host, 44100.0, 64);
    ASSERT_TRUE (first != nullptr && second != nullptr);

    const auto textA = patternA();
    const auto textB = makeUiStateText (R"([{"p":72,"s":0,"d":1,"v":110}])", 2);
    restoreUiState (*first, textA);
    restoreUiState (*second, textB);

    EXPECT_EQ (QuorvelTestHost::getProcessorChunk (*first), makeQuorvelStateChunk (textA));
    EXPECT_EQ (QuorvelTestHost::getProcessorChunk (*second), makeQuorvelStateChunk (textB));

    // Dropping one instance must leave the other's text untouched, so the first is read again
    // afterwards.
    second.reset();
    EXPECT_EQ (QuorvelTestHost::getProcessorChunk (*first), makeQuorvelStateChunk (textA));
}

// Whatever the rate and the block size, the output is silence, incoming MIDI is dropped and
// every event falls on the same sample: two passes of pattern A, then the stop.
struct RateAndBlocks
{
    double sampleRate;
    int blockSize;      // the maximum block size; 0 = a varying sequence up to 4096
};

class HostRatesAndBlocks : public ::testing::TestWithParam<RateAndBlocks> {};

TEST_P (HostRatesAndBlocks, everyEventFallsOnItsSample)
{
    const auto param = GetParam();
    // The varying sequence never goes above 4096, so that is the maximum the instance is prepared
    // for.
    const auto maxBlock = param.blockSize > 0 ? param.blockSize : 4096;

    // Stays empty for a fixed block size. In the varying case the lambda keeps its own position in
    // the list and starts over after the tenth size, so block borders fall at uneven places in the
    // pattern.
    std::function<int()> sizes;

    if (param.blockSize == 0)
        sizes = [sequence = std::vector<int> { 1, 7, 64, 333, 512, 1000, 4096, 13, 2048, 127 }, i = size_t (0)]() mutable
        {
            return sequence[i++ % sequence.size()];
        };

    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, param.sampleRate, maxBlock);
    ASSERT_NE (plugin, nullptr);
    restoreUiState (*plugin, patternA());

    QuorvelTestRunner runner (*plugin, param.sampleRate, maxBlock);
    runner.run (1024, sizes);                                  // stopped: nothing
    // The tempo is derived from the rate, while beats() takes no rate. The expected sample
    // positions are therefore the same numbers at 44100, 48000 and 96000 Hz.
    runner.transport.play (0.0, exactTempo (param.sampleRate));
    runner.run (beats (8.0), sizes);                           // two passes
    runner.transport.stop();
    runner.run (8192, sizes);                                  // the stop, then nothing

    Expected expected;
    // Playback starts after the 1024 stopped samples, so every expected position carries that
    // offset. The first event is the controller 123 message sent on starting.
    expected.at (1024, "cc 123 0");

    for (int pass = 0; pass < 2; ++pass)
        for (const auto& e : patternAPass())
        {
            // Note 67 is still sounding when the pattern wraps, and its end is not in the list for
            // one pass. It is therefore expected at the start of the second pass, at 1024 +
            // beats(4.0), ahead of that pass's first events.
            if (pass == 1 && e.beat == 0.0)
                expected.at (1024 + beats (4.0), "off 67");

            expected.at (1024 + beats (4.0 * pass + e.beat), e.text);
        }

    // The second pass ends where the transport stops, so the held 67 is ended there, followed by
    // controller 123. Both fall on the first sample of the run made after the stop.
    expected.at (1024 + beats (8.0), "off 67").at (1024 + beats (8.0), "cc 123 0");

    EXPECT_EQ (describeMidi (runner.takeMidi()), expected.lines);
    // Both counters cover the whole run, the stopped stretches included.
    EXPECT_EQ (runner.blocksWithSound, 0);
    EXPECT_EQ (runner.blocksPassingMidiThrough, 0);
}

INSTANTIATE_TEST_SUITE_P (Host, HostRatesAndBlocks,
                          ::testing::Values (RateAndBlocks { 44100.0, 1 }, RateAndBlocks { 44100.0, 64 },
                                             RateAndBlocks { 44100.0, 512 }, RateAndBlocks { 44100.0, 4096 },
                                             RateAndBlocks { 44100.0, 0 },
                                             RateAndBlocks { 48000.0, 1 }, RateAndBlocks { 48000.0, 64 },
                                             RateAndBlocks { 48000.0, 512 }, RateAndBlocks { 48000.0, 4096 },
                                             RateAndBlocks { 48000.0, 0 },
                                             RateAndBlocks { 96000.0, 1 }, RateAndBlocks { 96000.0, 64 },
                                             RateAndBlocks { 96000.0, 512 }, RateAndBlocks { 96000.0, 4096 },
                                             RateAndBlocks { 96000.0, 0 }),
                          [] (const auto& info)
                          {
                              // Gives names such as "44100Hz_512" or "48000Hz_varying". The cast
                              // to int matters: to_string of a double would put a decimal point in
                              // the name, and GoogleTest accepts only letters, digits and
                              // underscores.
                              return std::to_string ((int) info.param.sampleRate) + "Hz_"
                                   + (info.param.blockSize > 0 ? std::to_string (info.param.blockSize) : std::string ("varying"));
                          });

// The README's install: the bundle copied into ~/.vst3 is found where VST3 hosts look.
TEST (HostIdentity, aCopyInTheUsersVst3FolderIsFound)
{
    // Used here only for an unused path. A directory is made at that path, and it is removed with
    // its contents at the end of the test.
    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // JUCE resolves "~" through HOME, so the default search locations asked for below now lead
    // into the temporary folder. The old value is read first so that it can be put back.
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    QuorvelTestHost built;
    const auto installed = home.getFile().getChildFile (".vst3").getChildFile (built.getBundle().getFileName());
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    ASSERT_TRUE (built.getBundle().copyDirectoryTo (installed));

    juce::VST3PluginFormat format;
    // The search goes into subfolders and only returns paths. That the copy really loads is shown
    // by the scan that follows.
    const auto found = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false);
    EXPECT_TRUE (found.contains (installed.getFullPathName())) << found.joinIntoString ("\n");

    QuorvelTestHost fromHome (installed);
    EXPECT_EQ (fromHome.scan().size(), 1);

    // The variable belongs to the whole process, so tests that run later would see it too.
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.getFile().deleteRecursively();
}

// The program list a host's preset browser (and Steinberg's validator) reads through the VST3
// unit interfaces: one list whose one program carries a name.
TEST (HostIdentity, theOneProgramInTheProgramListHasAName)
{
    QuorvelTestHost host;
    auto plugin = loadQuorvel (host, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    const auto programs = programListsOf (*plugin);
    // Stops the test unless there is exactly one list, because programs[0] is read below.
    ASSERT_EQ (programs.size(), 1u);
    EXPECT_EQ (programs[0].listName, "Factory Presets");
    EXPECT_EQ (programs[0].programNames, juce::StringArray ("Default"))
        << "names: \"" << programs[0].programNames.joinIntoString ("\", \"") << "\"";
    EXPECT_TRUE (programs[0].belongsToRootUnit);
}
