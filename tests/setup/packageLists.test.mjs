// The set-up's two package lists against what the build and the tests really use: the lists
// are disjoint and installed; every Debian package that a test's programs or test-only CMake
// look-ups come from is brought by the test list and never named in the run list; and the
// program's own configuration needs none of the tests' libraries.
// Needs QUORVEL_BUILD_DIR: the configured build folder of the whole suite.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, realpathSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const root = join (dirname (fileURLToPath (import.meta.url)), "..", "..");
const build = process.env.QUORVEL_BUILD_DIR;

function readList (name)
{
    return readFileSync (join (root, "scripts", name), "utf8").split ("\n")
        .map ((line) => line.replace (/#.*/, "").trim()).filter (Boolean);
}

const runList = readList ("packages-run.txt");
const testList = readList ("packages-test.txt");
// Installed by the set-up itself when node is missing, and may come from outside Debian.
const fromSetUp = new Set (["nodejs", "npm"]);

// ---- the installed packages and what each one brings along (the set-up installs recommends)

function installedPackages ()
{
    const text = execFileSync ("dpkg-query", ["-W", "-f",
        "${Package}\t${Status}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}, ${Recommends}\n"],
        { encoding: "utf8", maxBuffer: 64 << 20 });
    const packages = new Map();
    const providers = new Map();
    for (const line of text.split ("\n"))
    {
        const [name, status, essential, priority, provides, relations] = line.split ("\t");
        if (! name || ! status.endsWith (" installed"))
            continue;
        const names = (list) => list.split (",").map ((alternatives) =>
            alternatives.split ("|").map ((a) => a.trim().split (/[\s(:]/)[0]).filter (Boolean)).filter ((a) => a.length > 0);
        packages.set (name, { always: essential === "yes" || priority === "required", needs: names (relations) });
        for (const [virtual] of names (provides))
            providers.set (virtual, [...(providers.get (virtual) ?? []), name]);
    }
    return { packages, providers };
}

const installed = installedPackages();

function closure (list)
{
    const seen = new Set();
    const todo = [...list];
    while (todo.length > 0)
    {
        const name = todo.pop();
        for (const real of installed.packages.has (name) ? [name] : installed.providers.get (name) ?? [])
        {
            if (seen.has (real))
                continue;
            seen.add (real);
            for (const alternatives of installed.packages.get (real).needs)
                todo.push (...alternatives);
        }
    }
    return seen;
}

// ---- the programs that files call, and the packages those come from

function filesUnder (folder, keep)
{
    const out = [];
    const walk = (dir) => {
        for (const entry of readdirSync (dir, { withFileTypes: true }))
        {
            const path = join (dir, entry.name);
            if (entry.isDirectory() && entry.name !== "node_modules" && entry.name !== "screenshots")
                walk (path);
            else if (entry.isFile() && keep (path))
                out.push (path);
        }
    };
    if (existsSync (folder))
        walk (folder);
    return out;
}

// Keywords, wrappers that run the next word, and builtins that bash runs itself.
const shellSkip = new Set (["if", "then", "else", "elif", "fi", "do", "done", "while", "until", "time", "exec",
    "command", "-v", "env", "nohup", "sudo", "builtin", "!", "[", "[[", "{", "}", ".", "source",
    "local", "export", "declare", "readonly", "unset", "set", "shopt", "return", "exit", "eval", "trap", "wait",
    "read", "mapfile", "shift", "echo", "printf", "test", "true", "false", "cd", "pwd", "kill", "type", "hash",
    "ulimit", "umask", "let", "getopts", "pushd", "popd", "alias"]);

// The first word of every simple command, after assignments, keywords and wrappers.
function shellCommands (text)
{
    const words = [];
    for (const rawLine of text.split ("\n"))
    {
        const line = rawLine.replace (/(^|\s)#.*$/, "");
        for (const segment of line.split (/\|\||&&|[|;`({]|\$\(|[<>]\(/))
        {
            const tokens = segment.trim().split (/\s+/).filter (Boolean);
            if (tokens[0] === "for" || tokens[0] === "case" || tokens[0] === "select")
                continue;
            let i = 0;
            while (i < tokens.length)
            {
                if (shellSkip.has (tokens[i]) || /^[A-Za-z_][A-Za-z0-9_]*=/.test (tokens[i]))
                    i += 1;
                else if (tokens[i - 1] === "env" && tokens[i] === "-u")
                    i += 2;
                else if (tokens[i] === "timeout")
                    for (i += 1; i < tokens.length && /^(-.*|[0-9.]+[smhd]?)$/.test (tokens[i]); ++i) {}
                else
                    break;
            }
            if (i < tokens.length)
                words.push (tokens[i].replace (/^["']|["']$/g, ""));
        }
    }
    return words;
}

function cmakeCommands (text)
{
    const code = text.replace (/#.*$/gm, "");
    const words = [...code.matchAll (/\bCOMMAND\s+([^\s)]+)/g)].map ((m) => m[1]);
    for (const m of code.matchAll (/find_program\s*\(\s*\S+\s+(?:NAMES\s+)?([^\s)]+)/gi))
        words.push (m[1]);
    return words;
}

// Programs named to child_process, and the names a file tries one by one with `command -v`.
function scriptCommands (text)
{
    const words = [...text.matchAll (/\b(?:spawn|spawnSync|exec|execSync|execFile|execFileSync)\s*\(\s*["'`]([^"'`\s$]+)/g)].map ((m) => m[1]);
    if (/command -v/.test (text))
        for (const m of text.matchAll (/for\s*\(\s*const\s+\w+\s+of\s+\[([^\]]*)\]/g))
            words.push (...[...m[1].matchAll (/["']([^"']+)["']/g)].map ((s) => s[1]));
    return words;
}

function commandsIn (file)
{
    const text = readFileSync (file, "utf8");
    if (/CMakeLists\.txt$|\.cmake$/.test (file))
        return cmakeCommands (text);
    if (/\.(mjs|js|ts|tsx)$/.test (file))
        return scriptCommands (text);
    if (/\.sh$/.test (file) || /^#!.*\b(ba)?sh\b/.test (text))
        return shellCommands (text);
    return [];
}

const systemPath = ["/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"];

function whereIs (word)
{
    if (word.startsWith ("/"))
        return existsSync (word) ? word : null;
    if (! /^[A-Za-z0-9][A-Za-z0-9._+-]*$/.test (word))
        return null;
    for (const dir of systemPath)
    {
        const path = join (dir, word);
        if (existsSync (path) && statSync (path).isFile() && (statSync (path).mode & 0o111))
            return path;
    }
    return null;
}

// The package that holds a file, looked up under the names usrmerge gives it; null when no
// package does (a file of our own, or one installed from outside Debian).
const owners = new Map();
function ownerOf (path)
{
    if (! owners.has (path))
    {
        let file = path;
        if (statSync (path).isDirectory())
        {
            // A package folder: the package of its config file.
            const cmake = readdirSync (path).find ((f) => /(Config|-config)\.cmake$/.test (f));
            file = cmake ? join (path, cmake) : path;
        }
        const names = new Set ([file, realpathSync (file)]);
        for (const n of [...names])
        {
            if (n.startsWith ("/usr/"))
                names.add (n.slice (4));
            else
                names.add ("/usr" + n);
        }
        const found = spawnSync ("dpkg", ["-S", ...names], { encoding: "utf8" }).stdout
            .split ("\n").map ((line) => line.split (": ")[0]).filter ((o) => o && ! o.includes (","));
        owners.set (path, found.length > 0 ? found[0].split (":")[0] : null);
    }
    return owners.get (path);
}

// Which packages a set of files calls, each with the first place that needs it.
function packagesCalledBy (files)
{
    const needs = new Map();
    for (const file of files)
        for (const word of commandsIn (file))
        {
            const path = whereIs (word);
            const pkg = path && ownerOf (path);
            if (pkg && ! needs.has (pkg))
                needs.set (pkg, `${word} in ${relative (root, file)}`);
        }
    return needs;
}

// ---- CMake look-ups: every program, library and package folder a configuration found

function cacheEntries (file)
{
    const entries = new Map();
    if (! existsSync (file))
        return entries;
    const text = readFileSync (file, "utf8");
    // Compilers given on the command line are kept as typed, by name.
    for (const m of text.matchAll (/^(CMAKE_(?:C|CXX)_COMPILER):[A-Z]+=(.+)$/gm))
    {
        const path = whereIs (m[2]);
        if (path)
            entries.set (m[1], path);
    }
    for (const m of text.matchAll (/^([^#/\n][^:\n]*):(FILEPATH|PATH)=(\/.+)$/gm))
    {
        // CMake's own tool probes take whichever linker or binutils a machine has; the
        // compilers and the build program are what a build needs.
        if (/^CMAKE_/.test (m[1]) && ! /^CMAKE_(C|CXX)_COMPILER$|^CMAKE_MAKE_PROGRAM$/.test (m[1]))
            continue;
        if (existsSync (m[3]))
            entries.set (m[1], m[3]);
    }
    return entries;
}

let runConfiguration = null;
function configureRunBuild ()
{
    if (runConfiguration)
        return runConfiguration;
    const dir = join (build, "setup-run-configuration");
    const result = spawnSync ("cmake", ["-S", root, "-B", dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        "-DQUORVEL_BUILD_TESTS=OFF", "-DQUORVEL_BUILD_BENCHMARKS=OFF",
        // Any look-up of these would fail the configuration.
        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON",
        "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"], { encoding: "utf8" });
    runConfiguration = { dir, result };
    return runConfiguration;
}

const testSideFiles = [
    ...filesUnder (join (root, "tests"), () => true),
    ...filesUnder (join (root, "bench"), () => true),
    ...filesUnder (join (root, "ui", "e2e"), () => true),
    ...["scripts/test.sh", "scripts/bench.sh", ".ci/run"].map ((f) => join (root, f)).filter (existsSync),
].filter ((f) => ! /\.(cpp|h|lua|png)$/.test (f));
const runSideFiles = [
    ...["CMakeLists.txt", "ui/CMakeLists.txt", "scripts/run.sh", "scripts/setup.sh", "scripts/check-node.sh"].map ((f) => join (root, f)),
    ...filesUnder (join (root, "source"), (f) => f.endsWith ("CMakeLists.txt")),
].filter (existsSync);

test ("the two lists are disjoint, free of repeats, and installed", () => {
    assert.deepEqual (runList.filter ((p) => testList.includes (p)), [], "named in both lists");
    for (const [name, list] of [["packages-run.txt", runList], ["packages-test.txt", testList]])
    {
        assert.deepEqual (list.filter ((p, i) => list.indexOf (p) !== i), [], `repeated in ${name}`);
        assert.deepEqual (list.filter ((p) => ! installed.packages.has (p) && ! installed.providers.has (p)), [],
                          `in ${name} but not installed`);
    }
});

test ("the program's configuration needs none of the tests' libraries", () => {
    assert.ok (build, "QUORVEL_BUILD_DIR is not set");
    const { result } = configureRunBuild();
    assert.equal (result.status, 0, result.stdout + result.stderr);
});

test ("what the tests call comes from the test list, and the run list names none of it", () => {
    assert.ok (build, "QUORVEL_BUILD_DIR is not set");
    const runNeeds = packagesCalledBy (runSideFiles);
    const testNeeds = packagesCalledBy (testSideFiles);
    assert.ok (testNeeds.size >= 5, `the scan found too few programs: ${[...testNeeds.keys()]}`);

    // What the whole configuration found beyond the program's own is the tests'.
    const { dir, result } = configureRunBuild();
    assert.equal (result.status, 0, "the program's configuration failed");
    const runCache = cacheEntries (join (dir, "CMakeCache.txt"));
    for (const [key, path] of runCache)
    {
        const pkg = ownerOf (path);
        if (pkg && ! runNeeds.has (pkg))
            runNeeds.set (pkg, `${key} of the program's configuration`);
    }
    const testCaches = [join (build, "CMakeCache.txt"),
                        ...readdirSync (build).filter ((d) => d.startsWith ("sanitized-")).map ((d) => join (build, d, "CMakeCache.txt"))];
    for (const cache of testCaches)
        for (const [key, path] of cacheEntries (cache))
        {
            if (runCache.get (key) === path || path.startsWith (build) || path.startsWith (root))
                continue;
            const pkg = ownerOf (path);
            if (pkg && ! testNeeds.has (pkg))
                testNeeds.set (pkg, `${key} of ${relative (build, cache)}`);
        }

    const always = (pkg) => fromSetUp.has (pkg) || installed.packages.get (pkg)?.always;
    const byTestList = closure (testList);
    const byRunList = closure (runList);
    const problems = [];
    for (const [pkg, where] of testNeeds)
    {
        if (always (pkg) || runNeeds.has (pkg))
            continue;
        if (runList.includes (pkg))
            problems.push (`${pkg} (${where}) is only the tests' but named in packages-run.txt`);
        if (! byTestList.has (pkg))
            problems.push (`${pkg} (${where}) is not brought by packages-test.txt`);
    }
    for (const [pkg, where] of runNeeds)
        if (! always (pkg) && ! byRunList.has (pkg))
            problems.push (`${pkg} (${where}) is not brought by packages-run.txt`);
    assert.deepEqual (problems, []);
    console.log ("test-only packages in use:", [...testNeeds.keys()].filter ((p) => ! always (p) && ! runNeeds.has (p)).sort().join (" "));
    console.log ("program packages in use:", [...runNeeds.keys()].filter ((p) => ! always (p)).sort().join (" "));
});
