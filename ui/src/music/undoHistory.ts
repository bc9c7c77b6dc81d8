// Bounded undo and redo stacks of whole records (the page stores its pattern records, null
// standing for "no pattern"). undefined means an empty stack, never a record.
export class UndoHistory<T>
{
    readonly limit: number;
    private readonly pastRecords: T[] = [];
    private readonly futureRecords: T[] = [];

    constructor (limit = 30)
    {
        this.limit = limit;
    }

    // Oldest first.
    get past (): readonly T[] { return this.pastRecords; }
    // The most recently undone last.
    get future (): readonly T[] { return this.futureRecords; }

    // A separate history holding the same records, so that a caller can change the copy and
    // keep the original as it was (the App keeps its history in immutable state).
    copy (): UndoHistory<T>
    {
        const other = new UndoHistory<T> (this.limit);
        other.pastRecords.push (...this.pastRecords);
        other.futureRecords.push (...this.futureRecords);
        return other;
    }

    get canUndo (): boolean { return this.pastRecords.length > 0; }
    get canRedo (): boolean { return this.futureRecords.length > 0; }

    // Called before a new pattern replaces the shown one; ends the redo chain.
    push (record: T): void
    {
        this.pastRecords.push (record);
        if (this.pastRecords.length > this.limit)
            this.pastRecords.shift();
        this.futureRecords.length = 0;
    }

    undo (current: T): T | undefined
    {
        if (this.pastRecords.length === 0)
            return undefined;
        const record = this.pastRecords.pop() as T;
        this.futureRecords.push (current);
        return record;
    }

    redo (current: T): T | undefined
    {
        if (this.futureRecords.length === 0)
            return undefined;
        const record = this.futureRecords.pop() as T;
        this.pastRecords.push (current);
        return record;
    }
}
