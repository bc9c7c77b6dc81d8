// Rewrites the packed document so that it is plain ASCII: the native side embeds the
// bytes verbatim and serves them without a charset, so nothing may depend on one.
// Each non-ASCII character is written as an escape that its context understands.

const scriptOrStyle = /(<script\b[^>]*>)([\s\S]*?)(<\/script>)|(<style\b[^>]*>)([\s\S]*?)(<\/style>)/gi;

function codePoints (text: string, escape: (cp: number) => string): string
{
    let out = "";
    for (const ch of text)
    {
        const cp = ch.codePointAt (0)!;
        out += cp < 0x80 ? ch : escape (cp);
    }
    return out;
}

// JavaScript: \u escapes are valid in strings, templates, regular expressions and
// identifiers alike; astral characters become a surrogate pair.
export function escapeScript (text: string): string
{
    let out = "";
    for (let i = 0; i < text.length; ++i)
    {
        const unit = text.charCodeAt (i);
        out += unit < 0x80 ? text[i] : "\\u" + unit.toString (16).padStart (4, "0");
    }
    return out;
}

// CSS: a hex escape ended by one space.
export function escapeStyle (text: string): string
{
    return codePoints (text, (cp) => "\\" + cp.toString (16) + " ");
}

// HTML text and attribute values: numeric character references.
export function escapeMarkup (text: string): string
{
    return codePoints (text, (cp) => "&#x" + cp.toString (16) + ";");
}

export function toAsciiDocument (html: string): string
{
    let out = "";
    let last = 0;
    for (const m of html.matchAll (scriptOrStyle))
    {
        out += escapeMarkup (html.slice (last, m.index));
        out += m[1] !== undefined ? m[1] + escapeScript (m[2]) + m[3]
                                  : m[4] + escapeStyle (m[5]) + m[6];
        last = m.index! + m[0].length;
    }
    return out + escapeMarkup (html.slice (last));
}
