// Runs the app-directory and single-page driver scripts the way the program does (inline module
// script, arguments after "--"), under node with only the built compiler module and under bun
// with the TypeScript sources.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { APP_SCRIPT, PAGE_SCRIPT, makeRuntimes, run, runApp } from "./driver_harness.mjs";

let scratch;
before(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vop-drivers-"));
});
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let counter = 0;
// Writes files below a fresh package folder; a value { link } makes a symbolic link.
function makePackage(files) {
  const root = path.join(scratch, `pkg${++counter}`);
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (typeof content === "object" && content.link) fs.symlinkSync(content.link, p);
    else if (typeof content === "object" && content.dir) fs.mkdirSync(p, { recursive: true });
    else fs.writeFileSync(p, content);
  }
  return root;
}

function record(r) {
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// A compiler module that prints the way careless foreign code does, then does the real work.
function noisyCompiler(rt) {
  const p = path.join(scratch, `noisy${++counter}.mjs`);
  const real = pathToFileURL(rt.compiler).href;
  fs.writeFileSync(p, `
    import * as real from ${JSON.stringify(real)};
    export * from ${JSON.stringify(real)};
    const noise = () => { console.log("log noise"); console.info("info noise"); console.warn("warn noise"); process.stdout.write("raw noise\\n"); };
    export function compileVopPageDslWithMetadata(src, opts) { noise(); return real.compileVopPageDslWithMetadata(src, opts); }
    export function compileVopDsl(src, opts) { noise(); return real.compileVopDsl(src, opts); }
  `);
  return p;
}

const runtimes = makeRuntimes();
after(() => runtimes.forEach((rt) => rt.dir && fs.rmSync(rt.dir, { recursive: true, force: true })));

for (const rt of runtimes) {
  describe(rt.name, () => {
    test("an app source compiles into manifest, pages, wrapper, locales and per-page errors", () => {
      const pkg = makePackage({
        ".vop/app.vop": `title "Demo"
          palette { name: "teal", accent: "#0aa" }
          locales ["en", "zh"]
          page home "pages/home.vop" title="Home"
          page about { view #about { text "About" } }
          wrapper "shell.vop"
          locale en { "app.name": "Demo" }`,
        ".vop/pages/home.vop": `view #home {\n  include "../views/header.vop"\n  text "$t(home.title)"\n}\nlocale en { "home.title": "Welcome" }`,
        ".vop/views/header.vop": `text #header "$t(app.name)"\nlocale zh { "app.name": "演示" }`,
        ".vop/pages/extra.json": `{"id":"extra","type":"view"}`,
        ".vop/pages/notes.txt": "not a page",
        ".vop/pages/broken.vop": `view {\n  sparkle #x\n}`,
        ".vop/shell.vop": `view #shell { slot }`,
      });
      const r = runApp(rt, path.join(pkg, ".vop"));
      const out = record(r);
      assert.ok(!r.stdout.endsWith("\n"), "the record is printed without a line break");
      assert.deepEqual(Object.keys(out), ["manifest", "wrapper", "pages", "inlineLocales", "errors"]);
      assert.equal(out.manifest.palette, "teal");
      assert.equal(out.manifest.title, "Demo");
      assert.deepEqual(Object.keys(out.manifest.pages).sort(), ["about", "home"]);
      assert.deepEqual(Object.keys(out.pages).sort(), ["about", "extra", "home"]);
      assert.deepEqual(out.pages.home.children.map((c) => c.id ?? c.type), ["header", "text"]);
      assert.deepEqual(out.pages.about, { id: "about", type: "view", children: [{ type: "text", props: { content: "About" } }] });
      assert.deepEqual(out.wrapper, { id: "shell", type: "view", children: [{ id: "content", type: "view", $ref: "content" }] });
      assert.deepEqual(out.inlineLocales, { en: { "app.name": "Demo", "home.title": "Welcome" }, zh: { "app.name": "演示" } });
      assert.equal(out.errors.length, 1);
      assert.match(out.errors[0], /^pages\/broken\.vop: \.vop\/pages\/broken\.vop:2:3: unknown node type "sparkle"; expected /);
    });

    test("a pages pattern in the app source lists the page files", () => {
      const pkg = makePackage({
        ".vop/app.vop": `defaultPage "b"\npages "pages/*.vop"`,
        ".vop/pages/b.vop": `view #b`,
        ".vop/pages/a.vop": `view #a`,
        ".vop/pages/c.json": `{"id":"c"}`,
      });
      const out = record(runApp(rt, path.join(pkg, ".vop")));
      assert.deepEqual(out.manifest.pages, { a: { tree: "pages/a.vop" }, b: { tree: "pages/b.vop" } });
      assert.deepEqual(Object.keys(out.pages).sort(), ["a", "b", "c"]);
      assert.deepEqual(out.errors, []);
    });

    test("with app.json the routes come only from the argument, in index-then-insertion order, each file once", () => {
      const pkg = makePackage({
        ".vop/app.vop": "this is not compiled",
        ".vop/pages/x.vop": `view #x`,
        ".vop/pages/m1.vop": `view { nope }`,
        ".vop/pages/dir.vop": { dir: true },
        ".vop/pages/y.txt": "ignored",
      });
      const routes = JSON.stringify({ z: "pages/m1.vop", b: "pages/x.vop", a: "./pages/x.vop", 7: "pages/dir.vop", again: "pages/m1.vop", t: "pages/y.txt" });
      const out = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", routes }));
      assert.equal(out.manifest, null);
      assert.deepEqual(out.pages.a, { id: "x", type: "view" });
      assert.deepEqual(out.pages.b, out.pages.a);
      assert.deepEqual(Object.keys(out.pages).sort(), ["a", "b"]);
      // dir.vop (route 7) comes first; m1 is compiled once although two routes name it; the
      // claimed directory is not taken again as an undeclared page.
      assert.equal(out.errors.length, 2);
      assert.equal(out.errors[0], "pages/dir.vop: page file not found inside .vop directory");
      assert.match(out.errors[1], /^pages\/m1\.vop: \.vop\/pages\/m1\.vop:1:8: unknown node type "nope"/);
    });

    test("a .vop wrapper named by the argument is compiled; one that fails is only an error", () => {
      const pkg = makePackage({ ".vop/shell.vop": `view #shell { slot }`, ".vop/bad.vop": `view #shell { text "no slot" }`, ".vop/pages/a.vop": "view #a" });
      const ok = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", wrapper: " ./shell.vop " }));
      assert.equal(ok.wrapper.id, "shell");
      const bad = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", wrapper: "bad.vop" }));
      assert.equal(bad.wrapper, null);
      assert.match(bad.errors[0], /^bad\.vop: \.vop\/bad\.vop:1:1: the wrapper has no place for the page/);
      assert.deepEqual(Object.keys(bad.pages), ["a"]);
      const json = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", wrapper: "shell.json" }));
      assert.equal(json.wrapper, null, "a JSON wrapper is left to the program");
      assert.deepEqual(json.errors, []);
    });

    test("output of foreign code goes to standard error, never into the record", () => {
      const pkg = makePackage({ ".vop/app.vop": `page a "pages/a.vop"`, ".vop/pages/a.vop": `view #a` });
      const noisy = noisyCompiler(rt);
      const r = runApp(rt, path.join(pkg, ".vop"), { compiler: noisy, includes: rt.includes === rt.compiler ? noisy : rt.includes });
      const out = record(r);
      assert.deepEqual(out.pages, { a: { id: "a", type: "view" } });
      for (const text of ["log noise", "info noise", "warn noise", "raw noise"]) assert.ok(r.stderr.includes(text), text);

      const page = path.join(pkg, ".vop/pages/a.vop");
      const p = run(rt, PAGE_SCRIPT, [noisy, page, "0"]);
      assert.equal(p.status, 0, p.stderr);
      assert.deepEqual(JSON.parse(p.stdout).tree, { id: "a", type: "view" });
      assert.ok(p.stderr.includes("log noise") && p.stderr.includes("raw noise"));
    });

    test("a page file that is not a node becomes that page's error and the record keeps its form", () => {
      let deep = `{"type":"leaf"}`;
      for (let i = 0; i < 70; i++) deep = `{"type":"view","children":[${deep}]}`;
      const pkg = makePackage({
        ".vop/pages/good.json": `{"id":"good","type":"view"}`,
        ".vop/pages/number.json": "42",
        ".vop/pages/text.json": `"a page?"`,
        ".vop/pages/list.json": "[1, 2]",
        ".vop/pages/kids.json": `{"type":"view","children":{"a":1}}`,
        ".vop/pages/step.json": `{"type":"action","events":{"click":{"open":"yes"}}}`,
        ".vop/pages/nullid.json": `{"id":null}`,
        ".vop/pages/deep.json": deep,
        ".vop/pages/nothing.json": "null",
        ".vop/pages/arrayform.json": `["arr","view"]`,
      });
      const out = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1" }));
      assert.deepEqual(Object.keys(out.pages).sort(), ["arrayform", "good"]);
      const byFile = Object.fromEntries(out.errors.map((e) => [e.slice(0, e.indexOf(":")), e]));
      assert.deepEqual(Object.keys(byFile).sort(), ["pages/deep.json", "pages/kids.json", "pages/list.json", "pages/nullid.json", "pages/number.json", "pages/step.json", "pages/text.json"]);
      assert.match(byFile["pages/number.json"], /not a page tree: page is number, not a node object/);
      assert.match(byFile["pages/kids.json"], /page\.children is not a list/);
      assert.match(byFile["pages/step.json"], /page\.events\.click is not a step or a list of steps/);
      assert.match(byFile["pages/list.json"], /page\.id is not a string/);
      assert.match(byFile["pages/deep.json"], /nests deeper than 125 levels/);
    });

    test("the byte budget: unusable arguments give the default, a small one refuses big pages", () => {
      const pkg = makePackage({ ".vop/pages/a.vop": "view #a", ".vop/pages/b.vop": "view #b", ".vop/pages/c.vop": "view #c" });
      for (const budget of ["0", "-5", "abc", ""]) {
        const out = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", budget }));
        assert.deepEqual(Object.keys(out.pages), ["a", "b", "c"], `budget ${JSON.stringify(budget)}`);
      }
      // Each tree is 24 bytes of JSON: the second passes 40 and stops the compile.
      const out = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", budget: "40" }));
      assert.deepEqual(Object.keys(out.pages), ["a"]);
      assert.deepEqual(out.errors, ["pages/b.vop: compiled pages exceed the 40-byte budget"]);

      const inc = makePackage({ ".vop/pages/p.vop": `view { include "../big.vop" }`, ".vop/big.vop": `text "${"x".repeat(500)}"` });
      const big = record(runApp(rt, path.join(inc, ".vop"), { appJson: "1", budget: "300" }));
      assert.deepEqual(big.errors, ["pages/p.vop: expands past the 300-byte compile budget through its includes"]);
      assert.deepEqual(big.pages, {});

      const app = makePackage({ ".vop/app.vop": `page a "pages/a.vop" title="${"t".repeat(100)}"` });
      const refused = runApp(rt, path.join(app, ".vop"), { budget: "50" });
      assert.equal(refused.status, 1);
      assert.equal(refused.stderr, "app.vop expands past the 50-byte compile budget\n");
      assert.equal(refused.stdout, "");
    });

    test("an include cycle is counted once along the chain and compiles to a cycle error", () => {
      const pkg = makePackage({ ".vop/pages/a.vop": `view #a { include "b.vop" }`, ".vop/pages/b.vop": `view #b { include "a.vop" }` });
      const out = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1", routes: JSON.stringify({ a: "pages/a.vop" }) }));
      assert.match(out.errors[0], /^pages\/a\.vop: \.vop\/pages\/b\.vop:1:19: include cycle/);
    });

    test("files outside the app directory or package are not read", () => {
      const outside = makePackage({ "secret.vop": `view #secret`, "secret-part.vop": `text "secret"` });
      const pkg = makePackage({
        ".vop/pages/linked.vop": { link: path.join(outside, "secret.vop") },
        ".vop/pages/inc.vop": `view { include "../part.vop" }`,
        ".vop/part.vop": { link: path.join(outside, "secret-part.vop") },
      });
      const out = record(runApp(rt, path.join(pkg, ".vop"), { appJson: "1" }));
      assert.deepEqual(out.pages, {});
      assert.deepEqual(out.errors.sort(), [
        'pages/inc.vop: .vop/pages/inc.vop:1:16: included file "../part.vop" was not found; expected an existing .vop file inside the package',
        "pages/linked.vop: page file not found inside .vop directory",
      ]);
      const noApp = makePackage({ ".vop/app.vop": { link: path.join(outside, "secret.vop") } });
      const r = runApp(rt, path.join(noApp, ".vop"));
      assert.equal(r.status, 1);
      assert.equal(r.stderr, "app.vop not found or escapes .vop directory\n");
    });

    test("uncaught failures end the script unsuccessfully with the reason on standard error", () => {
      const broken = makePackage({ ".vop/app.vop": `title "x"\npage home "pages/home.vop" title=` });
      const r1 = runApp(rt, path.join(broken, ".vop"));
      assert.notEqual(r1.status, 0);
      assert.match(r1.stderr, /\.vop\/app\.vop:2:34: expected a value/);
      assert.equal(r1.stdout, "");

      const glob = makePackage({ ".vop/app.vop": `pages "pages/**/*.vop"` });
      const r2 = runApp(rt, path.join(glob, ".vop"));
      assert.notEqual(r2.status, 0);
      assert.match(r2.stderr, /Unsupported pages glob: pages\/\*\*\/\*\.vop/);

      assert.notEqual(runApp(rt, path.join(scratch, "no-such-app")).status, 0);
      assert.notEqual(runApp(rt, path.join(glob, ".vop"), { appJson: "1", routes: "{not json" }).status, 0);
    });

    test("the page script prints the compiled page; auth capabilities only with the flag", () => {
      const pkg = makePackage({ "home.vop": `view #home {\n  action #login "Sign in" webauthn={ mode: "get" }\n}\nlocale zh { hi: "你好" }` });
      const page = path.join(pkg, "home.vop");
      const refused = run(rt, PAGE_SCRIPT, [rt.compiler, page, "0"]);
      assert.equal(refused.status, 0, refused.stderr);
      assert.ok(!refused.stdout.endsWith("\n"));
      const out = JSON.parse(refused.stdout);
      assert.deepEqual(out, { tree: { id: "home", type: "view", children: [{ id: "login", type: "action", props: { label: "Sign in" } }] }, inlineLocales: { zh: { hi: "你好" } } });
      const allowed = JSON.parse(run(rt, PAGE_SCRIPT, [rt.compiler, page, "1"]).stdout);
      assert.deepEqual(allowed.tree.children[0].props.webauthn, { mode: "get" });
    });

    test("a page that fails to compile names its file, line and column", () => {
      const pkg = makePackage({ "bad.vop": `view {\n  text #t label=\n}` });
      const page = path.join(pkg, "bad.vop");
      const r = run(rt, PAGE_SCRIPT, [rt.compiler, page, "0"]);
      assert.notEqual(r.status, 0);
      assert.equal(r.stdout, "");
      assert.ok(r.stderr.includes(`${page}:3:1: expected a value`), r.stderr);
      assert.notEqual(run(rt, PAGE_SCRIPT, [rt.compiler, path.join(pkg, "missing.vop"), "0"]).status, 0);
    });
  });
}
