// Benchmark reporter: after vitest's own tables, prints every benchmark's median time per
// call, the figure the README records.
import type { Reporter, TestModule } from "vitest/node";

interface TaskLike
{
    name: string;
    tasks?: TaskLike[];
    meta?: { benchmark?: boolean };
    result?: { benchmark?: { median?: number; sampleCount?: number } };
}

function collect (task: TaskLike, path: string[], rows: [string, number, number][]): void
{
    const here = task.name ? [...path, task.name] : path;
    const bench = task.result?.benchmark;
    if (task.meta?.benchmark && bench?.median !== undefined)
        rows.push ([here.join (" > "), bench.median, bench.sampleCount ?? 0]);
    for (const child of task.tasks ?? [])
        collect (child, here, rows);
}

export default class BenchMedians implements Reporter
{
    onTestRunEnd (testModules: ReadonlyArray<TestModule>): void
    {
        const rows: [string, number, number][] = [];
        for (const m of testModules)
            for (const child of (m as unknown as { task: TaskLike }).task.tasks ?? [])
                collect (child, [m.moduleId.replace (/^.*\/ui\//, "")], rows);
        if (rows.length === 0)
            return;
        const width = Math.max (...rows.map (([name]) => name.length));
        console.log ("\nMedian time per call:");
        for (const [name, median, samples] of rows)
            console.log (`  ${name.padEnd (width)}  ${median < 1 ? (median * 1000).toFixed (1) + " us" : median.toFixed (3) + " ms"}  (${samples} samples)`);
    }
}
