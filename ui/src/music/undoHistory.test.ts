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

    // Unlike a push, a redo leaves the rest of the redo chain alone and drops nothing old, also
    // when it fills the history up to its limit. (Past and future together never hold more than
    // the limit, so a redo can never need to drop anything.)
    it ("redo moves one record back, keeping the rest of the redo chain and the oldest record", () => {
        const history = new UndoHistory<string> (3);
        for (const r of ["a", "b", "c"])
            history.push (r);
        expect (history.undo ("d")).toBe ("c");
        expect (history.undo ("c")).toBe ("b");
        expect ([history.past, history.future]).toEqual ([["a"], ["d", "c"]]);

        expect (history.redo ("b")).toBe ("c");
        expect ([history.past, history.future]).toEqual ([["a", "b"], ["d"]]);
        expect (history.redo ("c")).toBe ("d");
        expect ([history.past, history.future]).toEqual ([["a", "b", "c"], []]);

        expect (["d", "c", "b"].map ((current) => history.undo (current))).toEqual (["c", "b", "a"]);
    });
});
