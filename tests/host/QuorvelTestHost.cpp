/*
 * Loads a built plug-in bundle as a VST3 host would and plays it block by block without an audio
 * device. State passes through three nested layers, the host's XML, the component state and the
 * processor's chunk, and the helpers here wrap or unwrap one layer at a time. For playback, the
 * runner lends its transport to the plug-in as play head, fills a block with noise and a marker
 * note, calls processBlock, and stores the MIDI that comes back at absolute sample positions. Only
 * then do clock and transport move, so changes a test makes between blocks apply from the next
 * block's first sample.
 */
#include "QuorvelTestHost.h"

//==============================================================================
QuorvelTestHost::QuorvelTestHost (juce::File bundleToLoad)
    : bundle (std::move (bundleToLoad))
{
    // The manager takes ownership. This is the only format added, which is why scan() can ask for
    // index 0.
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::File QuorvelTestHost::defaultBundle()
{
    // The build hands over the module inside the bundle: <bundle>/Contents/x86_64-linux/<name>.so
    return juce::File (QUORVEL_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> QuorvelTestHost::scan()
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (auto* format = formats.getFormat (0))
        format->findAllTypesForFile (found, bundle.getFullPathName());

    return found;
}

std::unique_ptr<juce::AudioPluginInstance> QuorvelTestHost::createInstance (double sampleRate, int maxBlockSize,
                                                                            juce::String& error)
{
    // Every call scans the bundle anew, and the first class reported is the one instantiated.
    auto found = scan();

    if (found.isEmpty())
    {
        error = "no plug-in class found in " + bundle.getFullPathName();
        return {};
    }

    return formats.createPluginInstance (*found[0], sampleRate, maxBlockSize, error);
}

// Undoes setComponentState(): parses the host's XML and decodes the text of its IComponent
// element. If the XML or that element is absent, the result is an empty block.
juce::MemoryBlock QuorvelTestHost::getComponentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

// Cuts off the trailer by measuring from the end. With a 100-byte chunk and 20 private bytes the
// total is 100 + 8 + 20 + 8 + 15 = 151; the private size is read at offset 128, and 151 - 20 - 15
// - 16 gives back 100. A block that does not end in the id is returned whole.
juce::MemoryBlock QuorvelTestHost::processorChunkOf (const juce::MemoryBlock& componentState)
{
    static constexpr char trailerId[] = "JUCEPrivateData";
    constexpr size_t idSize = sizeof (trailerId) - 1;
    const auto* bytes = static_cast<const char*> (componentState.getData());
    auto size = componentState.getSize();

    // The length test must come first, or memcmp could read before the start of a short block.
    if (size < idSize + 16 || std::memcmp (bytes + size - idSize, trailerId, idSize) != 0)
        return componentState;

    // ... <processor chunk> <int64 0> <private data> <int64 its size> "JUCEPrivateData"
    const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - idSize - 8);

    if (privateSize + idSize + 16 > size)
        return componentState;

    return juce::MemoryBlock (bytes, size - privateSize - idSize - 16);
}

void QuorvelTestHost::setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState)
{
    // The layout JUCE's VST3 host writes for a project: the component's bytes in its own
    // base-64 form inside a "VST3PluginState" element.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

//==============================================================================
juce::MemoryBlock makeQuorvelStateChunk (const juce::String& uiStateText)
{
    juce::XmlElement element ("Quorvel");
    element.setAttribute ("version", "1.0.0");
    // The text is JSON full of quotes; XmlElement escapes them on writing and restores them on
    // parsing, so the text survives the round trip.
    element.setAttribute ("ui", uiStateText);
    const auto text = element.toString (juce::XmlElement::TextFormat().singleLine());

    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so the bytes come out as 56 43 32 21, the tag in reading
    // order.
    out.writeInt (0x21324356); // "VC2!"
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero byte.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A chunk that parses but has no "ui" attribute gives an empty string, not "<no state>".
juce::String uiStateTextOf (const juce::MemoryBlock& processorChunk)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (processorChunk.getData(), (int) processorChunk.getSize()))
        return xml->getStringAttribute ("ui");

    return "<no state>";
}

// The notes are pasted in unescaped, so they must already be a valid JSON array. The bar count
// goes into both the settings and the pattern, which keeps the two in agreement.
juce::String makeUiStateText (const juce::String& notesJson, int bars, bool midiOut)
{
    return juce::String (R"({"v":1,"settings":{"part":"lead","root":9,"scale":"minor","bars":)") + juce::String (bars)
         + R"(,"bpm":142,"followHost":true,"snap":true,"engine":"builtin","provider":"anthropic","model":"","idea":"",)"
           R"("preview":{"sound":"auto","kick":true,"volume":0.8,"filter":1,"reso":0,"reverb":0.5},"lock":"none"},)"
           R"("pattern":{"name":"Host test","bars":)" + juce::String (bars)
         + R"(,"root":9,"scale":"minor","part":"lead","notes":)" + notesJson
         + R"(},"midiOut":)" + (midiOut ? "true" : "false") + "}";
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> QuorvelTestTransport::getPosition() const
{
    if (! hasPosition)
        return {};

    PositionInfo info;
    info.setTimeInSamples (timeInSamples);
    info.setIsPlaying (playing);
    info.setTimeSignature (TimeSignature { 4, 4 });

    // An empty tempo or beat position is left unset rather than sent as 0, so the plug-in can tell
    // "not reported" from a real value.
    if (bpm)
        info.setBpm (*bpm);

    if (ppq)
    {
        // The bar start assumes the four beats of the 4/4 set above. Rounding down also suits a
        // count-in: beat 5.5 gives 4, beat -1 gives -4.
        info.setPpqPosition (*ppq);
        info.setPpqPositionOfLastBarStart (std::floor (*ppq / 4.0) * 4.0);
    }

    if (loop)
    {
        info.setIsLooping (true);
        info.setLoopPoints (*loop);
    }

    return info;
}

void QuorvelTestTransport::advance (int numSamples, double sampleRate)
{
    if (! playing)
        return;

    timeInSamples += numSamples;

    if (ppq && bpm && sampleRate > 0.0)
    {
        *ppq += (double) numSamples * (*bpm / 60.0) / sampleRate;

        // The overshoot is kept: in a cycle from 0 to 2, beat 2.25 becomes 0.25. A block crossing
        // the end is not split, so the plug-in sees the jump only at the next block.
        if (loop && *ppq >= loop->ppqEnd)
            *ppq = loop->ppqStart + (*ppq - loop->ppqEnd);
    }
}

//==============================================================================
juce::String describeMidi (const CapturedMidi& event)
{
    const auto& m = event.message;
    juce::String text (event.sample);

    // JUCE treats a note-on with velocity 0 as a note-off, so such a message is described as
    // "off".
    if (m.isNoteOn())
        text << " on " << m.getNoteNumber() << " " << (int) m.getVelocity();
    else if (m.isNoteOff())
        text << " off " << m.getNoteNumber() << (m.getVelocity() != 0 ? " velocity " + juce::String (m.getVelocity()) : juce::String());
    else if (m.isController())
        text << " cc " << m.getControllerNumber() << " " << m.getControllerValue();
    else
        text << " raw " << juce::String::toHexString (m.getRawData(), m.getRawDataSize());

    if (m.getChannel() != 1)
        text << " channel " << m.getChannel();

    return text;
}

std::vector<juce::String> describeMidi (const std::vector<CapturedMidi>& events)
{
    std::vector<juce::String> lines;

    for (const auto& e : events)
        lines.push_back (describeMidi (e));

    return lines;
}

//==============================================================================
QuorvelTestRunner::QuorvelTestRunner (juce::AudioPluginInstance& p, double rate, int maxBlock)
    : plugin (p), sampleRate (rate), maxBlockSize (maxBlock),
      buffer (juce::jmax (2, p.getTotalNumOutputChannels()), maxBlock)
{
    // The plug-in now points at a member of this runner; the destructor has to clear that pointer.
    plugin.setPlayHead (&transport);
    plugin.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    plugin.prepareToPlay (sampleRate, maxBlockSize);
    midi.ensureSize (4096);
}

// Uses the plug-in, so the runner must be destroyed before the instance it drives.
QuorvelTestRunner::~QuorvelTestRunner()
{
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
}

// The last block is trimmed to fit: 1200 samples at a maximum of 512 run as 512, 512 and 176. A
// size of 0 is processed but brings the end no closer, so nextBlockSize must not return 0 forever.
void QuorvelTestRunner::run (juce::int64 numSamples, std::function<int()> nextBlockSize)
{
    while (numSamples > 0)
    {
        const auto wanted = nextBlockSize ? nextBlockSize() : maxBlockSize;
        const auto size = (int) juce::jmin ((juce::int64) juce::jlimit (0, maxBlockSize, wanted), numSamples);
        processOneBlock (size);
        numSamples -= size;
    }
}

void QuorvelTestRunner::processOneBlock (int numSamples)
{
    // A host hands over whatever its buffers held: noise, and a note that must not come back.
    buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, noise.nextFloat() - 0.5f);

    const auto marker = juce::MidiMessage::noteOn (16, 1, (juce::uint8) 1);
    midi.clear();
    midi.addEvent (marker, 0);

    plugin.processBlock (buffer, midi);

    // Only exact zeros count as silence, and the break counts a block once however many channels
    // sound.
    for (int channel = 0; channel < buffer.getNumChannels() && numSamples > 0; ++channel)
        if (buffer.findMinMax (channel, 0, numSamples) != juce::Range<float>())
        {
            ++blocksWithSound;
            break;
        }

    for (const auto metadata : midi)
    {
        auto message = metadata.getMessage();

        if (message.getChannel() == 16 && message.isNoteOn() && message.getNoteNumber() == 1)
        {
            ++blocksPassingMidiThrough;
            continue;
        }

        // Positions in the buffer are relative to the block; adding the clock makes them
        // comparable across blocks.
        captured.push_back ({ clock + metadata.samplePosition, message });
    }

    // The clock also runs while the transport is stopped, unlike the transport's own sample time.
    clock += numSamples;
    transport.advance (numSamples, sampleRate);
}

std::vector<CapturedMidi> QuorvelTestRunner::takeMidi()
{
    // Leaves an empty list behind but does not reset the clock, so later events continue on the
    // same time line.
    return std::exchange (captured, {});
}
