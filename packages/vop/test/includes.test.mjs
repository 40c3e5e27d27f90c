import { test } from "node:test";
import assert from "node:assert/strict";
import { vop } from "./load-module.mjs";

test("include specifiers are found in order, not inside comments or strings", () => {
  const src = `view {\n include "../views/a.vop" // include "no.vop"\n /* include "nor.vop" */ text "include \\"x.vop\\""\n include "b.vop" }`;
  assert.deepEqual([...vop.listIncludeSpecifiers(src)], ["../views/a.vop", "b.vop"]);
  // A source that does not lex is still scanned.
  assert.deepEqual([...vop.listIncludeSpecifiers(`view { include "a.vop" ~ include "b.vop"`)], ["a.vop", "b.vop"]);
});

test("specifiers resolve relative to the including file and never leave the package", () => {
  const ok = [
    [".vop/pages/x.vop", "../views/y.vop", ".vop/views/y.vop"],
    [".vop/pages/x.vop", "./parts/y.vop", ".vop/pages/parts/y.vop"],
    [".vop/pages/x.vop", "y.vop", ".vop/pages/y.vop"],
    [".vop/app.vop", "../shared/header.vop", "shared/header.vop"],
    [".vop/pages/x.vop", "a//b/../c.vop", ".vop/pages/a/c.vop"],
  ];
  for (const [from, spec, want] of ok) assert.equal(vop.resolvePackageRelativeInclude(from, spec), want, `${from} + ${spec}`);
  const bad = [
    [".vop/app.vop", "../../x.vop", /leaves the package/],
    [".vop/app.vop", "/etc/passwd", /is absolute/],
    [".vop/app.vop", "..\\x.vop", /backslash/],
    [".vop/app.vop", "a\0.vop", /NUL/],
    [".vop/app.vop", "", /empty/],
    [".vop/app.vop", "..", /names no file/],
  ];
  for (const [from, spec, re] of bad) assert.throws(() => vop.resolvePackageRelativeInclude(from, spec), re, spec);
});

function packageReader(files) {
  const reads = [];
  const read = async (p) => {
    reads.push(p);
    return files[p];
  };
  return { read, reads };
}

test("includes are loaded ahead and spliced in place, their locale tables merged", async () => {
  const files = {
    ".vop/views/header.vop": `locale en { "h.title": "Title" }\ntext #h "$t(h.title)"\ninclude "parts/nav.vop"`,
    ".vop/views/parts/nav.vop": `action #n1 "One"\naction #n2 "Two"`,
  };
  const src = `view #page {\n  include "../views/header.vop"\n  text #body "Body"\n}`;
  const { read, reads } = packageReader(files);
  const resolveInclude = await vop.loadVopIncludes(src, { sourcePath: ".vop/pages/home.vop", read });
  assert.deepEqual(reads, [".vop/views/header.vop", ".vop/views/parts/nav.vop"]);
  const r = vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/home.vop", resolveInclude });
  assert.deepEqual(r.tree.children.map((c) => c.id), ["h", "n1", "n2", "body"]);
  assert.deepEqual(r.inlineLocales, { en: { "h.title": "Title" } });
  // The app compile takes includes the same way.
  const appSrc = `page home { include "pages/home-tree.vop" }`;
  const appRead = packageReader({ ".vop/pages/home-tree.vop": `view #from-include` });
  const appResolve = await vop.loadVopIncludes(appSrc, { sourcePath: ".vop/app.vop", read: appRead.read });
  const a = vop.compileVopDsl(appSrc, { sourcePath: ".vop/app.vop", resolveInclude: appResolve });
  assert.deepEqual(a.pages.home, { id: "from-include", type: "view" });
});

test("an error inside an included file names that file and its position", async () => {
  const files = { ".vop/views/bad.vop": `text #a "x"\n\n  view { on click { } }` };
  const src = `view {\n include "../views/bad.vop"\n}`;
  const resolveInclude = await vop.loadVopIncludes(src, { sourcePath: ".vop/pages/p.vop", read: packageReader(files).read });
  assert.throws(() => vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/p.vop", resolveInclude }),
    /VopDslError: \.vop\/views\/bad\.vop:3:19: no steps/);
});

test("missing includes, cycles and includes without a reader fail at the include", async () => {
  const src = `view {\n  include "gone.vop"\n}`;
  const { read } = packageReader({});
  const none = await vop.loadVopIncludes(src, { sourcePath: ".vop/pages/p.vop", read });
  assert.throws(() => vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/p.vop", resolveInclude: none }),
    /VopDslError: \.vop\/pages\/p\.vop:2:11: included file "gone\.vop" was not found; expected an existing \.vop file/);

  const cyc = { ".vop/pages/a.vop": `view #a { include "b.vop" }`, ".vop/pages/b.vop": `view #b { include "a.vop" }` };
  const cycSrc = cyc[".vop/pages/a.vop"];
  const cycResolve = await vop.loadVopIncludes(cycSrc, { sourcePath: ".vop/pages/a.vop", read: packageReader(cyc).read });
  assert.throws(() => vop.compileVopPageDslWithMetadata(cycSrc, { sourcePath: ".vop/pages/a.vop", resolveInclude: cycResolve }),
    /VopDslError: \.vop\/pages\/b\.vop:1:19: include cycle: \.vop\/pages\/a\.vop -> \.vop\/pages\/b\.vop -> \.vop\/pages\/a\.vop/);

  assert.throws(() => vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/p.vop" }),
    /p\.vop:2:3: cannot include "gone\.vop": no include reader was given/);

  const escape = await vop.loadVopIncludes(`view { include "../../../x.vop" }`, { sourcePath: ".vop/pages/p.vop", read });
  assert.throws(() => vop.compileVopPageDslWithMetadata(`view { include "../../../x.vop" }`, { sourcePath: ".vop/pages/p.vop", resolveInclude: escape }),
    /p\.vop:1:16: cannot include "\.\.\/\.\.\/\.\.\/x\.vop": include .* leaves the package/);
});

test("a file that includes itself is read once and reported as a cycle", async () => {
  const files = { ".vop/pages/self.vop": `view { include "self.vop" }` };
  const { read, reads } = packageReader(files);
  const src = files[".vop/pages/self.vop"];
  const resolveInclude = await vop.loadVopIncludes(src, { sourcePath: ".vop/pages/self.vop", read });
  assert.deepEqual(reads, [".vop/pages/self.vop"]);
  assert.throws(() => vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/self.vop", resolveInclude }), /include cycle/);
});

test("includes nest up to 16 files below the including file", async () => {
  const chain = (levels) => {
    const files = {};
    for (let i = 1; i <= levels; i++) files[`.vop/parts/p${i}.vop`] = i < levels ? `view #p${i} { include "p${i + 1}.vop" }` : `view #p${i}`;
    return files;
  };
  const src = `view { include "../parts/p1.vop" }`;
  const compile = async (levels) => {
    const resolveInclude = await vop.loadVopIncludes(src, { sourcePath: ".vop/pages/root.vop", read: packageReader(chain(levels)).read });
    return vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/root.vop", resolveInclude });
  };
  let node = (await compile(16)).tree;
  for (let i = 1; i <= 16; i++) {
    node = node.children[0];
    assert.equal(node.id, `p${i}`);
  }
  await assert.rejects(compile(17), /VopDslError: \.vop\/parts\/p16\.vop:1:13: includes nest deeper than 16 files/);
});
