#include "QuorvelProcessor.h"
#include "QuorvelJsonReader.h"

#include <cstring>

namespace
{
    const juce::Identifier stateType ("Quorvel");
    const juce::Identifier versionProperty ("version");
    const juce::Identifier uiProperty ("ui");
    const juce::Identifier midiOutKey ("midiOut");
    const juce::Identifier patternKey ("pattern");
    const juce::Identifier notesKey ("notes");
    const juce::Identifier barsKey ("bars");
    const juce::Identifier pitchKey ("p");
    const juce::Identifier startKey ("s");
    const juce::Identifier durationKey ("d");
    const juce::Identifier velocityKey ("v");
}

/** False for a chunk whose XML text JUCE's reader cannot be trusted with. It reads past the
    end of malformed UTF-8, and it never returns from an element whose content holds a
    processing instruction ("<?") followed by text. It recurses once per nested element and
    per entity whose text holds an element, so deep nesting, or a declared entity that holds
    itself, overflows the stack. No chunk this processor writes holds any of these: its text
    is valid UTF-8, its only "<?" is the declaration at the start, it has no "<!" (no
    declarations, comments or sections) and it holds one element, with "<" escaped in its
    attributes. Chunks that getXmlFromBinary takes no text from pass, for it to reject.
*/
bool QuorvelProcessor::isSafeToParse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto* text = static_cast<const char*> (data) + 8;
    const auto size = juce::jmin (sizeInBytes - 8, length);

    for (int pos = 0; pos < size;)
    {
        // isValidString stops at a zero byte; the rest is checked as a string of its own.
        const auto* zero = static_cast<const char*> (std::memchr (text + pos, 0, (size_t) (size - pos)));
        const auto end = zero != nullptr ? (int) (zero - text) : size;

        if (! juce::CharPointer_UTF8::isValidString (text + pos, end - pos))
            return false;

        pos = end + 1;
    }

    // Every element starts with a '<', so their count bounds the reader's depth.
    constexpr int maxTags = 64;
    int tags = 0;

    for (int i = 0; i < size; ++i)
    {
        if (text[i] != '<')
            continue;

        if (++tags > maxTags)
            return false;

        if (i + 1 < size && (text[i + 1] == '!' || (i > 0 && text[i + 1] == '?')))
            return false;
    }

    return true;
}

QuorvelProcessor::QuorvelProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      pattern (std::make_shared<const Pattern>())
{
    blockEvents.reserve (minimumEventCapacity);
    eventCapacity = minimumEventCapacity;
}

QuorvelProcessor::~QuorvelProcessor() = default;

juce::String QuorvelProcessor::getUiStateText() const
{
    const juce::ScopedLock sl (uiStateLock);
    return uiState;
}

void QuorvelProcessor::applyUiState (const juce::String& text)
{
    {
        const juce::ScopedLock sl (uiStateLock);
        uiState = text;
    }

    // Only the switch, the notes and the loop length are read; the rest of the text is the page's.
    const auto json = parseQuorvelJson (text);
    const auto* top = json.getDynamicObject();
    midiOutEnabled = (top != nullptr && top->hasProperty (midiOutKey)) ? (bool) top->getProperty (midiOutKey) : true;

    const auto& patternValue = json[patternKey];
    std::vector<Note> notes;

    if (const auto* list = patternValue[notesKey].getArray())
    {
        notes.reserve ((size_t) list->size());

        for (const auto& n : *list)
            notes.push_back ({ (int) n[pitchKey], (double) n[startKey], (double) n[durationKey], (int) n[velocityKey] });
    }

    const auto bars = (int) patternValue[barsKey];
    publishPattern (std::move (notes), bars >= 1 ? bars * 4.0 : 16.0);
}

void QuorvelProcessor::publishPattern (std::vector<Note> notes, double lengthBeats)
{
    auto next = std::make_shared<const Pattern> (Pattern { std::move (notes), lengthBeats });

    // Grow the audio thread's event list here, before the pattern that needs it is handed over.
    const auto needed = std::max (minimumEventCapacity, next->notes.size() * eventsPerNote);
    size_t current;

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        current = eventCapacity;
    }

    std::vector<BlockEvent> larger;

    if (needed > current)
        larger.reserve (needed);

    std::shared_ptr<const Pattern> unused;

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        std::swap (pattern, next);

        // next now holds the replaced pattern. One the audio thread is rendering waits in
        // retiredPattern; a retired one it no longer renders goes.
        if (retiredPattern != nullptr && retiredPattern.get() != renderingPattern)
            std::swap (unused, retiredPattern);

        if (next != nullptr && next.get() == renderingPattern && retiredPattern == nullptr)
            std::swap (retiredPattern, next);

        if (larger.capacity() > eventCapacity)
        {
            std::swap (spareBlockEvents, larger);
            spareIsNewer = true;
            eventCapacity = spareBlockEvents.capacity();
        }

        patternChanged = true;
    }

    // The old patterns and any list handed back are freed here, outside the lock.
}

void QuorvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    state.setProperty (versionProperty, "1.0.0", nullptr);
    state.setProperty (uiProperty, getUiStateText(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A chunk that is not ours is ignored: the current state stays.
    if (! isSafeToParse (data, sizeInBytes))
        return;

    if (auto xml = getXmlFromBinary (data, sizeInBytes))
    {
        const auto state = juce::ValueTree::fromXml (*xml);

        if (state.hasType (stateType))
            applyUiState (state.getProperty (uiProperty).toString());
    }
}

bool QuorvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}
