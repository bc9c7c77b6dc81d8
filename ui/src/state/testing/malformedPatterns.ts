// Stored patterns the page cannot use, made from a usable one: every field and every note
// key missing or holding each JSON type but its own, lengths other than the four, and notes
// that are not objects.
type Json = Record<string, unknown>;

const valuesOfEachType: [string, unknown][] = [
    ["a string", "4"], ["a number", 4], ["true", true], ["null", null], ["an array", [1]], ["an object", { a: 1 }],
];

const typeOf = (x: unknown) => (x === null ? "null" : Array.isArray (x) ? "array" : typeof x);

function wrongValues (own: unknown): [string, unknown][]
{
    return valuesOfEachType.filter (([, v]) => typeOf (v) !== typeOf (own));
}

export function malformedPatterns (usable: Json & { notes: Json[] }): [string, unknown][]
{
    const cases: [string, unknown][] = [];
    for (const key of ["name", "bars", "root", "scale", "part", "notes"])
    {
        const { [key]: _dropped, ...without } = usable;
        cases.push ([`no ${key}`, without]);
        for (const [what, value] of wrongValues (usable[key]))
            cases.push ([`${what} as its ${key}`, { ...usable, [key]: value }]);
    }
    for (const bars of [3, 0, -4, 2.5, 1e9])
        cases.push ([`${bars} bars`, { ...usable, bars }]);
    for (const key of ["p", "s", "d", "v"])
    {
        const { [key]: _dropped, ...without } = usable.notes[0];
        cases.push ([`a note without ${key}`, { ...usable, notes: [...usable.notes, without] }]);
        for (const [what, value] of wrongValues (usable.notes[0][key]))
            cases.push ([`${what} as a note's ${key}`, { ...usable, notes: [...usable.notes, { ...usable.notes[0], [key]: value }] }]);
    }
    for (const [what, value] of valuesOfEachType.filter (([, v]) => typeOf (v) !== "object"))
        cases.push ([`${what} as a note`, { ...usable, notes: [...usable.notes, value] }]);
    return cases;
}
