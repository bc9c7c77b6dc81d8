/*
 * Turns the page's base64 text into MIDI bytes and puts them on disk, either for a drag or through
 * the save dialog. A drag goes through the cache, which reuses a file with the same bytes before
 * it writes a new one. Both ways share the folder and the naming rule.
 */
#include "QuorvelMidiFileNatives.h"
#include "QuorvelPlatformFolders.h"

juce::File DragFileCache::writeDragFile (const juce::MemoryBlock& bytes, const juce::String& name)
{
    if (bytes.isEmpty())
        return {};

    // The bytes alone decide, so an unchanged pattern asked for under a new name still gets the
    // earlier file. The file may have been deleted meanwhile, hence the check on disk.
    if (bytes == lastData && lastFile.isNotEmpty() && juce::File (lastFile).existsAsFile())
        return juce::File (lastFile);

    const auto folder = getMidiFolder();
    folder.createDirectory();

    auto target = folder.getChildFile (makeMidiFileName (name));

    if (target.existsAsFile())
    {
        juce::MemoryBlock existing;

        // A file that cannot be read counts as different, so it is never overwritten; the new one
        // takes a free name.
        if (! target.loadFileAsData (existing) || existing != bytes)
            target = folder.getNonexistentChildFile (target.getFileNameWithoutExtension(), ".mid", false);
    }

    if (! target.existsAsFile() && ! target.replaceWithData (bytes.getData(), bytes.getSize()))
        return {};

    // Remembered only after the file is known to hold the bytes, so a failed write leaves the old
    // entry usable.
    lastFile = target.getFullPathName();
    lastData = bytes;
    return target;
}

juce::File getMidiFolder()
{
    return getQuorvelUserMusicFolder().getChildFile ("Quorvel");
}

juce::String makeMidiFileName (const juce::String& requested)
{
    auto name = juce::File::createLegalFileName (requested.trim());

    if (! name.endsWithIgnoreCase (".mid"))
        name += ".mid";

    // An empty request becomes ".mid", four characters, and gets the default name; "a" becomes
    // "a.mid", five, and stays.
    return name.length() < 5 ? juce::String ("Quorvel.mid") : name;
}

juce::MemoryBlock decodeBase64Midi (const juce::var& text)
{
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out, text.toString());
    return out.getMemoryBlock();
}

void writeChosenMidiFile (const juce::FileChooser& chooser, const juce::MemoryBlock& bytes)
{
    writeMidiFileAs (chooser.getResult(), bytes);
}

void writeMidiFileAs (const juce::File& chosen, const juce::MemoryBlock& bytes)
{
    // An empty write would delete the user's chosen file rather than write it.
    if (chosen == juce::File() || bytes.isEmpty())
        return;

    chosen.withFileExtension (".mid").replaceWithData (bytes.getData(), bytes.getSize());
}
