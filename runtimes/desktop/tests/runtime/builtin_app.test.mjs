// The built-in app the main window opens compiles cleanly under both runtimes, and what it shows
// is complete: every page is there, every text has an English and a Chinese translation, and
// every navigation names a page of the app.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeRuntimes, repo, runApp } from "./driver_harness.mjs";

const appDir = path.join(repo, "tinkets/my-kel-computer/.vop");
const runtimes = makeRuntimes();
after(() => runtimes.forEach((rt) => rt.dir && fs.rmSync(rt.dir, { recursive: true, force: true })));

function compile(rt) {
  const r = runApp(rt, appDir);
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

function* walk(node) {
  yield node;
  for (const child of node.children ?? []) yield* walk(child);
}

function* stepsOf(binding) {
  for (const step of Array.isArray(binding) ? binding : [binding]) {
    yield step;
    if (step.afterSuccess) yield* stepsOf(step.afterSuccess);
    if (step.applyResult) yield* stepsOf(step.applyResult);
  }
}

const records = runtimes.map((rt) => [rt.name, compile(rt)]);

test("the built-in app compiles without errors into its pages and wrapper", () => {
  for (const [name, out] of records) {
    assert.deepEqual(out.errors, [], name);
    assert.equal(out.manifest.defaultPage, "home");
    assert.deepEqual(out.manifest.locales, ["en", "zh"]);
    assert.deepEqual(Object.keys(out.pages).sort(), Object.keys(out.manifest.pages).sort(), name);
    assert.ok(Object.keys(out.pages).length >= 4);
    assert.ok([...walk(out.wrapper)].some((n) => n.$ref === "content"), "the wrapper holds the page slot");
    const types = new Set(Object.values(out.pages).flatMap((tree) => [...walk(tree)].map((n) => n.type)));
    for (const t of ["view", "text", "input", "action"]) assert.ok(types.has(t), `the app uses ${t}`);
  }
  assert.deepEqual(records[0][1], records[1][1], "both runtimes give the same record");
});

test("every translated text has an English and a Chinese entry", () => {
  const [, out] = records[0];
  const text = JSON.stringify([out.manifest, out.wrapper, out.pages]);
  const keys = new Set([...text.matchAll(/\$t\(([^)]*)\)/g)].map((m) => m[1]));
  assert.ok(keys.size > 20);
  for (const locale of ["en", "zh"]) {
    const missing = [...keys].filter((k) => typeof out.inlineLocales[locale]?.[k] !== "string");
    assert.deepEqual(missing, [], `missing in ${locale}`);
  }
});

test("every navigation names a page of the app", () => {
  const [, out] = records[0];
  const pageIds = new Set(Object.keys(out.manifest.pages));
  const targets = [];
  for (const tree of [out.wrapper, ...Object.values(out.pages)]) {
    for (const node of walk(tree)) {
      for (const binding of Object.values(node.events ?? {})) {
        for (const step of stepsOf(binding)) {
          for (const target of [step.navigate, step.page]) if (typeof target === "string") targets.push(target);
          if (typeof node.props?.activeOnPage === "string") targets.push(node.props.activeOnPage);
        }
      }
    }
  }
  assert.ok(targets.length > 0);
  for (const target of targets) {
    const id = target.startsWith("/") ? target.slice(1).split("?")[0] : target;
    assert.ok(pageIds.has(id), `navigation to ${target}`);
  }
});
