#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The native end of MIDI export: where files go, what they are called, and how the page's
// base64 text becomes bytes.

/** The last MIDI file written for a drag, so that dragging an unchanged pattern again costs
    one comparison and no disk access. Used on the message thread only.
*/
struct DragFileCache
{
    juce::String lastFile;
    juce::MemoryBlock lastData;

    /** A file in the MIDI folder holding exactly these bytes: the cached one, an identical
        file of the requested name, or a newly written one (under a free name when the
        requested one holds other content). An empty File when none could be provided,
        also for no bytes at all: an empty write would delete its target instead.
    */
    juce::File writeDragFile (const juce::MemoryBlock& bytes, const juce::String& name);
};

/** The folder "Quorvel" in the user's music folder (not created here). */
juce::File getMidiFolder();

/** The file name written for a name the page asks for: trimmed, made legal, with ".mid". */
juce::String makeMidiFileName (const juce::String& requested);

/** The bytes of the complete base64 groups before the first character outside the alphabet. */
juce::MemoryBlock decodeBase64Midi (const juce::var& text);

/** The save dialog's completion: writes the bytes to the chosen file with the extension
    ".mid"; nothing when the user cancelled or there are no bytes to write.
*/
void writeChosenMidiFile (const juce::FileChooser& chooser, const juce::MemoryBlock& bytes);

/** Writes the bytes to the chosen file, its extension replaced by ".mid". An empty File (a
    cancelled dialog) or no bytes write nothing.
*/
void writeMidiFileAs (const juce::File& chosen, const juce::MemoryBlock& bytes);
