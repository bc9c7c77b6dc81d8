import { toAsciiDocument } from "../scripts/asciiPack.ts";

describe ("toAsciiDocument", () => {
    it.each ([
        ["<p>caf\u00e9</p>", "<p>caf&#xe9;</p>"],
        ["<script>let s = \"\u2014\u{1F3B9}\";</script>", "<script>let s = \"\\u2014\\ud83c\\udfb9\";</script>"],
        ["<style>a::after{content:\"\u2192\"}</style>", "<style>a::after{content:\"\\2192 \"}</style>"],
        ["plain", "plain"],
    ]) ("%s", (input, expected) => {
        expect (toAsciiDocument (input)).toBe (expected);
    });

    it ("keeps the meaning of escaped script text", () => {
        const source = "\"\u00e9\u2014\u{1F3B9}\"";
        const packed = toAsciiDocument (`<script>${source}</script>`).slice (8, -9);
        expect (eval (packed)).toBe (eval (source));
    });
});
