/*
 * Walks a var recursively and appends its JSON to one string, without spaces or line breaks. The
 * var's type picks the form; texts, property names and binary data share one string writer, so the
 * same escapes hold for them. Everything is added at the end of out, which lets a caller build a
 * larger text around a value.
 */
#include "QuorvelBridgeJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace
{
void appendJsonString (std::string& out, const juce::String& text)
{
    out += '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x2028 || c == 0x2029)
                {
                    char escape[8];
                    std::snprintf (escape, sizeof (escape), "\\u%04x", (unsigned) c);
                    out += escape;
                }
                else
                {
                    // A character takes at most four bytes in UTF-8, so it fits with its null.
                    char utf8[8];
                    juce::CharPointer_UTF8 writer (utf8);
                    writer.write (c);
                    writer.writeNull();
                    out += utf8;
                }
        }
    }

    out += '"';
}

void appendJsonNumber (std::string& out, double d)
{
    // to_chars would write inf or nan, which JSON.parse rejects.
    if (! std::isfinite (d))
    {
        out += "null";
        return;
    }

    // The shortest text that reads back as the same double, with a decimal point whatever
    // locale the host process has set (printf's would follow LC_NUMERIC: 127,5).
    char buffer[32];
    // The longest shortest form of a double has 24 characters, so the buffer suffices. No null is
    // written; written.ptr marks the end.
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), d);
    out.append (buffer, written.ptr);
}
} // namespace

// value must not contain itself, since the recursion ends only at plain values. Binary data is
// written in JUCE's own 64-character encoding, which is not standard Base64. An object that is not
// a DynamicObject becomes null.
void appendQuorvelJson (std::string& out, const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isMethod())
        out += "null";
    else if (value.isBool())
        out += static_cast<bool> (value) ? "true" : "false";
    else if (value.isInt() || value.isInt64())
        out += std::to_string (static_cast<juce::int64> (value));
    else if (value.isDouble())
        appendJsonNumber (out, static_cast<double> (value));
    else if (value.isString())
        appendJsonString (out, value.toString());
    else if (auto* array = value.getArray())
    {
        out += '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += ',';

            appendQuorvelJson (out, array->getReference (i));
        }

        out += ']';
    }
    else if (auto* block = value.getBinaryData())
        appendJsonString (out, block->toBase64Encoding());
    else if (auto* object = value.getDynamicObject())
    {
        out += '{';
        bool first = true;

        for (const auto& property : object->getProperties())
        {
            if (! first)
                out += ',';

            first = false;
            appendJsonString (out, property.name.toString());
            out += ':';
            appendQuorvelJson (out, property.value);
        }

        out += '}';
    }
    else
        out += "null";
}

std::string toQuorvelJson (const juce::var& value)
{
    std::string out;
    appendQuorvelJson (out, value);
    return out;
}
