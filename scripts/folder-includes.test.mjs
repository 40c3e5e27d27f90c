// The include check on small trees of its own: what it counts as an include, the cycles it names
// among folders and among one folder's files, and the exit status the test suite relies on.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { fileGraph, findCycles, folderGraph } from "./folder-includes.mjs";

const script = join(dirname(fileURLToPath(import.meta.url)), "folder-includes.mjs");
const made = [];
after(() => made.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

// A tree of files, each given as its path and the headers it includes.
function tree(files) {
    const root = mkdtempSync(join(tmpdir(), "folder-includes-"));
    made.push(root);
    for (const [file, includes] of Object.entries(files)) {
        mkdirSync(dirname(join(root, file)), { recursive: true });
        writeFileSync(join(root, file), includes.map((h) => `#include "${h}"\n`).join("") + "int x;\n");
    }
    return root;
}

const run = (...args) => spawnSync(process.execPath, [script, ...args], { encoding: "utf8" });

test("two folders that include each other are a cycle, named with the includes that make it", () => {
    const root = tree({
        "a/x.hpp": ["b/y.hpp"],
        "b/y.hpp": [],
        "b/y.cpp": ["b/y.hpp", "a/x.hpp"],
        "c/z.cpp": ["a/x.hpp"],
    });
    const { cycles } = findCycles(folderGraph(root), []);
    assert.deepEqual(cycles.map((c) => [c.folders, c.path]), [[["a", "b"], ["a", "b", "a"]]]);
    assert.deepEqual(cycles[0].includes, [
        { from: "a", to: "b", lines: ["a/x.hpp -> b/y.hpp"] },
        { from: "b", to: "a", lines: ["b/y.cpp -> a/x.hpp"] },
    ]);
    const out = run(root);
    assert.equal(out.status, 1);
    assert.match(out.stdout, /^c includes a \(1\)$/m);
    assert.match(out.stdout, /^cycle: a -> b -> a$/m);
    assert.match(out.stdout, /^    b\/y\.cpp -> a\/x\.hpp$/m);
});

test("a cycle through three folders is found whole, with its shortest way round", () => {
    const root = tree({
        "a/x.hpp": ["b/y.hpp"],
        "b/y.hpp": ["c/z.hpp"],
        "c/z.hpp": ["a/x.hpp", "d/w.hpp"],
        "d/w.hpp": [],
    });
    const { cycles } = findCycles(folderGraph(root), []);
    assert.deepEqual(cycles.map((c) => [c.folders, c.path]), [[["a", "b", "c"], ["a", "b", "c", "a"]]]);
});

test("includes that only point one way pass, and so do a folder's own, an own-folder name and a missing header", () => {
    const root = tree({
        "a/x.cpp": ["a/x.hpp", "b/y.hpp", "c/z.hpp", "generated/build_info.hpp"],
        "a/x.hpp": [],
        "b/y.hpp": ["z.hpp", "c/z.hpp"],
        "b/z.hpp": [],
        "c/z.hpp": [],
        "c/sub/s.hpp": ["c/z.hpp"],
    });
    const graph = folderGraph(root);
    assert.deepEqual([...graph.get("a").keys()].sort(), ["b", "c"]);
    assert.deepEqual([...graph.get("b").keys()], ["c"]);
    assert.deepEqual([...graph.get("c/sub").keys()], ["c"]);
    const out = run(root);
    assert.equal(out.status, 0, out.stdout);
    assert.match(out.stdout, /no folder cycles/);
});

test("an allowed include leaves its cycle out, and an allowance whose include is gone is reported", () => {
    const root = tree({ "a/x.hpp": ["b/y.hpp"], "b/y.hpp": ["a/x.hpp"] });
    const graph = folderGraph(root);
    const allowed = [
        { from: "b", to: "a", why: "for now" },
        { from: "a", to: "c", why: "gone" },
    ];
    const { cycles, stale } = findCycles(graph, allowed);
    assert.deepEqual(cycles, []);
    assert.deepEqual(stale, [allowed[1]]);
});

test("the files of one folder: a header and its source are one part, and parts that include each other are a cycle", () => {
    const root = tree({
        "w/a.hpp": ["w/c.hpp"],
        "w/a.cpp": ["w/a.hpp", "w/b.hpp"],
        "w/b.hpp": [],
        "w/b.cpp": ["w/b.hpp", "w/a.hpp"],
        "w/c.hpp": ["other/o.hpp"],
        "other/o.hpp": ["w/a.hpp"],
    });
    const graph = fileGraph(root, "w");
    assert.deepEqual([...graph.keys()].sort(), ["a", "b", "c"]);
    const { cycles } = findCycles(graph, []);
    assert.deepEqual(cycles.map((c) => [c.folders, c.path]), [[["a", "b"], ["a", "b", "a"]]]);
    assert.deepEqual(cycles[0].includes, [
        { from: "a", to: "b", lines: ["w/a.cpp -> w/b.hpp"] },
        { from: "b", to: "a", lines: ["w/b.cpp -> w/a.hpp"] },
    ]);
    const out = run("--files", "w", root);
    assert.equal(out.status, 1);
    assert.match(out.stdout, /^cycle: a -> b -> a$/m);
    assert.match(out.stdout, /^  files: a, b$/m);
    assert.match(out.stdout, /^    w\/b\.cpp -> w\/a\.hpp$/m);
    // The way round through another folder is the folders' check, not this one's.
    assert.doesNotMatch(out.stdout, /other/);
});

test("the files of a folder that include one way pass, and a folder that is not there is an error", () => {
    const root = tree({ "w/a.hpp": ["w/sub/b.hpp"], "w/sub/b.hpp": ["w/c.hpp"], "w/c.hpp": [] });
    const graph = fileGraph(root, "w");
    assert.deepEqual([...graph.get("a").keys()], ["sub/b"]);
    const out = run("--files", "w", root);
    assert.equal(out.status, 0, out.stdout);
    assert.match(out.stdout, /no file cycles/);
    assert.equal(run("--files", "gone", root).status, 2);
    assert.equal(run("--files").status, 2);
});
