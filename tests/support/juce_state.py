"""The plug-in's saved UI state as the programs keep it on disk: inside the processor's chunk
("VC2!", the text length, the XML element with its "ui" attribute), which the standalone
program keeps in its settings file in JUCE's own base-64 form."""
import json
import struct
import xml.etree.ElementTree as ET

_JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_memory_block(text):
    """Bytes from MemoryBlock::toBase64Encoding: "<size>.<chars>", 6 bits a char, lowest first."""
    size, _, chars = text.partition(".")
    value = 0
    for i, c in enumerate(chars):
        value |= _JUCE_BASE64.index(c) << (6 * i)
    return (value & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def ui_state_of_chunk(chunk):
    """The UI state (parsed JSON, or None when empty) inside the processor's own chunk."""
    at = chunk.find(b"VC2!")
    if at < 0:
        raise ValueError("no XML state in the chunk")
    (length,) = struct.unpack("<I", chunk[at + 4:at + 8])
    element = ET.fromstring(chunk[at + 8:at + 8 + length].decode("utf-8"))
    text = element.get("ui", "")
    return json.loads(text) if text else None


def standalone_ui_state(settings_file):
    """The UI state the standalone program saved in its settings file when it closed."""
    root = ET.parse(settings_file).getroot()
    for value in root.iter("VALUE"):
        if value.get("name") == "filterState":
            return ui_state_of_chunk(juce_memory_block(value.get("val")))
    raise ValueError(f"no saved processor state in {settings_file}")
