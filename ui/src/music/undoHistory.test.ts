import { UndoHistory } from "./undoHistory.ts";

describe ("UndoHistory", () => {
    it ("holds the last 30 of 35 pushes and walks back and forth", () => {
        const history = new UndoHistory<number>();
        expect (history.limit).toBe (30);
        for (let k = 1; k <= 35; ++k)
            history.push (k);
        expect (history.past).toEqual (Array.from ({ length: 30 }, (_, k) => k + 6));
        expect (history.undo (36)).toBe (35);
        expect (history.canRedo).toBe (true);
        expect (history.redo (35)).toBe (36);
        expect (history.canRedo).toBe (false);
        expect (history.past).toHaveLength (30);

        for (let k = 0; k < 30; ++k)
            history.undo (0);
        expect (history.canUndo).toBe (false);
        expect (history.undo (0)).toBeUndefined();
        expect (history.future).toHaveLength (30);
        expect (history.past.length + history.future.length).toBeLessThanOrEqual (30);
    });

    it ("ends the redo chain on a new push", () => {
        const history = new UndoHistory<string> (3);
        history.push ("a");
        history.push ("b");
        expect (history.undo ("c")).toBe ("b");
        history.push ("d");
        expect (history.canRedo).toBe (false);
        expect (history.redo ("x")).toBeUndefined();
        expect (history.past).toEqual (["a", "d"]);
    });

    it ("treats the empty value as a record, unlike an empty stack", () => {
        const history = new UndoHistory<{ name: string } | null>();
        expect (history.canUndo).toBe (false);
        expect (history.undo ({ name: "x" })).toBeUndefined();
        expect (history.future).toEqual ([]);
        history.push (null);
        const current = { name: "first" };
        expect (history.undo (current)).toBeNull();
        expect (history.redo (null)).toBe (current);
    });

    it ("redo puts the current record back without the limit test", () => {
        const history = new UndoHistory<number> (2);
        history.push (1);
        history.push (2);
        expect (history.undo (3)).toBe (2);
        expect (history.undo (2)).toBe (1);
        expect (history.redo (1)).toBe (2);
        expect (history.redo (2)).toBe (3);
        expect (history.past).toEqual ([1, 2]);
    });
});
