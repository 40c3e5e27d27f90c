#!/usr/bin/env node
// Lists which folder of the program's sources includes which, and the cycles among them:
//   node scripts/folder-includes.mjs                        the program's sources (runtimes/desktop/src)
//   node scripts/folder-includes.mjs SRC_DIR                another tree, with no allowed includes
//   node scripts/folder-includes.mjs --files FOLDER [SRC_DIR]
//                                  the files of one folder of the tree instead of its folders
// A folder is a directory holding sources (a subfolder counts apart from its parent). With
// --files, a header and its source are one part (`x.hpp` and `x.cpp` are `x`), so two parts that
// include each other are a cycle even when no header includes itself through others. An include
// counts when its header lies in the source tree: named from the tree's root, as the program
// names its headers, or from the including file's own folder. Exits 1 when folders (or parts)
// include each other through any chain, naming each cycle and the includes that make it, and
// when an allowed include (below) no longer exists, so the list only shrinks.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

// Includes against the direction the folders are meant to go, each left out of the cycle search
// with the reason it is still there (`from`, `to`, `why`); none while no two folders include each
// other.
export const kAllowed = [];

const kSourceEnding = /\.(cpp|hpp|h|mm)$/;
const kInclude = /^\s*#\s*include\s+"([^"]+)"/;

function* sourceFiles(dir) {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) {
            if (entry.name !== "node_modules") yield* sourceFiles(path);
        } else if (kSourceEnding.test(entry.name)) {
            yield path;
        }
    }
}

const slashed = (path) => path.split(sep).join("/");
const folderOf = (file) => slashed(dirname(file));

// The headers a source file includes that exist in the tree under `root`, as absolute paths.
function* includedHeaders(root, path) {
    for (const line of readFileSync(path, "utf8").split("\n")) {
        const match = kInclude.exec(line);
        if (!match) continue;
        const candidates = [join(root, match[1]), join(dirname(path), match[1])];
        const found = candidates.find((c) => existsSync(c));
        if (found && !relative(root, found).startsWith("..")) yield found;
    }
}

// Map of node to map of included node to the includes ("file -> header") that make the edge, for
// the files under `dir`; `nodeOf` names the node of a path relative to `dir`.
function includeGraph(root, dir, nodeOf) {
    const graph = new Map();
    for (const path of sourceFiles(dir)) {
        const file = relative(dir, path);
        const from = nodeOf(file);
        if (!graph.has(from)) graph.set(from, new Map());
        for (const header of includedHeaders(root, path)) {
            const target = relative(dir, header);
            if (target.startsWith("..")) continue;
            const to = nodeOf(target);
            if (to === from) continue;
            const edges = graph.get(from);
            if (!edges.has(to)) edges.set(to, []);
            edges.get(to).push(`${slashed(relative(root, path))} -> ${slashed(relative(root, header))}`);
        }
    }
    return graph;
}

// The folders of the tree and which include which.
export function folderGraph(srcDir) {
    const root = resolve(srcDir);
    return includeGraph(root, root, folderOf);
}

// The parts of one folder of the tree (its subfolders' files too) and which include which.
export function fileGraph(srcDir, folder) {
    const root = resolve(srcDir);
    return includeGraph(root, join(root, folder), (file) => slashed(file).replace(kSourceEnding, ""));
}

// The strongly connected groups of two or more folders (Tarjan), each sorted, in sorted order.
function strongGroups(graph) {
    const index = new Map(), low = new Map(), stack = [], onStack = new Set(), groups = [];
    let next = 0;
    const visit = (v) => {
        index.set(v, next), low.set(v, next), next++;
        stack.push(v), onStack.add(v);
        for (const w of graph.get(v)?.keys() ?? []) {
            if (!index.has(w)) {
                visit(w);
                low.set(v, Math.min(low.get(v), low.get(w)));
            } else if (onStack.has(w)) {
                low.set(v, Math.min(low.get(v), index.get(w)));
            }
        }
        if (low.get(v) !== index.get(v)) return;
        const group = [];
        for (let w; w !== v; ) (w = stack.pop()), onStack.delete(w), group.push(w);
        if (group.length > 1) groups.push(group.sort());
    };
    for (const v of [...graph.keys()].sort()) if (!index.has(v)) visit(v);
    return groups.sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

// The shortest way from `start` back to itself inside `group`, as the folders passed.
function shortestCycle(graph, group, start) {
    const inGroup = new Set(group);
    const came = new Map([[start, null]]);
    for (let queue = [start]; queue.length; ) {
        const v = queue.shift();
        for (const w of [...(graph.get(v)?.keys() ?? [])].sort()) {
            if (!inGroup.has(w)) continue;
            if (w === start) {
                const path = [start];
                for (let at = v; at !== start; at = came.get(at)) path.splice(1, 0, at);
                return [...path, start];
            }
            if (!came.has(w)) came.set(w, v), queue.push(w);
        }
    }
    return [start];
}

// What the check reports: the cycles left once the allowed includes are taken out, each with its
// folders, one way round and the includes inside it, and the allowed includes that are gone.
export function findCycles(graph, allowed = kAllowed) {
    const stale = allowed.filter((a) => !graph.get(a.from)?.has(a.to));
    const kept = new Map();
    for (const [from, edges] of graph) {
        const isAllowed = (to) => allowed.some((a) => a.from === from && a.to === to);
        kept.set(from, new Map([...edges].filter(([to]) => !isAllowed(to))));
    }
    const cycles = strongGroups(kept).map((folders) => ({
        folders,
        path: shortestCycle(kept, folders, folders[0]),
        includes: folders.flatMap((from) =>
            [...kept.get(from)]
                .filter(([to]) => folders.includes(to))
                .sort(([a], [b]) => (a < b ? -1 : 1))
                .map(([to, lines]) => ({ from, to, lines }))),
    }));
    return { cycles, stale };
}

// `what` names the nodes ("folder"); `listing` prints every node's includes before the cycles.
export function report(graph, { cycles, stale }, { out = console.log, what = "folder", listing = true } = {}) {
    if (listing)
        for (const node of [...graph.keys()].sort()) {
            const edges = [...graph.get(node)].sort(([a], [b]) => (a < b ? -1 : 1));
            out(`${node} includes ${edges.length ? edges.map(([to, l]) => `${to} (${l.length})`).join(", ") : "nothing else"}`);
        }
    for (const cycle of cycles) {
        out(`\ncycle: ${cycle.path.join(" -> ")}`);
        out(`  ${what}s: ${cycle.folders.join(", ")}`);
        for (const { from, to, lines } of cycle.includes) {
            out(`  ${from} -> ${to}:`);
            for (const line of lines) out(`    ${line}`);
        }
    }
    for (const a of stale) out(`\nallowed include no longer made, take it off the list: ${a.from} -> ${a.to}`);
    out(cycles.length || stale.length
        ? `\n${cycles.length} ${what} cycles, ${stale.length} stale allowances`
        : `\nno ${what} cycles`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
    const here = dirname(fileURLToPath(import.meta.url));
    const args = process.argv.slice(2);
    const files = args[0] === "--files" ? args.splice(0, 2)[1] ?? "" : undefined;
    if (files === "") {
        console.error("usage: folder-includes.mjs [--files FOLDER] [SRC_DIR]");
        process.exit(2);
    }
    const src = args[0] ?? join(here, "..", "runtimes", "desktop", "src");
    if (files !== undefined && !existsSync(join(src, files))) {
        console.error(`no folder ${files} in ${src}`);
        process.exit(2);
    }
    const graph = files === undefined ? folderGraph(src) : fileGraph(src, files);
    // The allowances are the program's folders'; another tree or a folder's files have none.
    const found = findCycles(graph, args[0] || files !== undefined ? [] : kAllowed);
    if (files === undefined) {
        report(graph, found);
    } else {
        console.log(`the files of ${files}:`);
        report(graph, found, { what: "file", listing: false });
    }
    process.exit(found.cycles.length || found.stale.length ? 1 : 0);
}
