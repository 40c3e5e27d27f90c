// Content collections, source bindings, sorting, prop resolution and the YAML reading of the site
// compiler, called directly over small sites written for each case.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { SITE_MODULES } from "./driver_harness.mjs";

const c = await import(path.join(SITE_MODULES, "collections.mjs"));
const { createSiteReader } = await import(path.join(SITE_MODULES, "site_io.mjs"));

let scratch;
before(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vop-collections-"));
});
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let counter = 0;
function siteWith(files) {
  const root = path.join(scratch, `site${++counter}`);
  fs.mkdirSync(root, { recursive: true });
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  }
  return createSiteReader(root);
}
const doc = (fm) => `---\n${fm}\n---\nBody text.\n`;
const slugs = (records) => records.map((r) => r.slug);

describe("YAML and front matter", () => {
  test("YAML reads as YAML: nesting, quoting, flow lists, and nothing from a broken text", () => {
    const text = 'title: "Quoted: yes"\nname: \'single\'\nempty:\ntags: ["a", "b"]\nauthor:\n  name: Ada\n' +
      "sort: -order\ndate: 2026-01-02\ncount: 3\n";
    assert.deepEqual(c.readYaml(text), { title: "Quoted: yes", name: "single", empty: null, tags: ["a", "b"],
      author: { name: "Ada" }, sort: "-order", date: "2026-01-02", count: 3 });
    for (const broken of ["title: A\nbad: [1,\nsort: x\n", "a: 1\n  b: 2\n", "- a\n- b\n", "just text", ""]) {
      assert.deepEqual(c.readYaml(broken), {}, broken);
    }
    assert.deepEqual(c.readYaml("x: 1", () => ({ from: "given" })), { from: "given" });
  });

  test("front matter only at the very start", () => {
    const parse = (text) => c.readYaml(text, undefined);
    assert.deepEqual(c.frontMatter("---\r\ntitle: A\r\n---\r\nbody"), { title: "A" });
    assert.deepEqual(c.frontMatter("\n---\ntitle: A\n---\n"), {});
    assert.deepEqual(c.frontMatter("---\ntitle: A\nno end\n"), {});
    assert.deepEqual(c.frontMatter("---\ntitle: A\n--- trailing\n"), parse("title: A"));
  });
});

describe("collections", () => {
  test("records per locale, a Chinese-only item, root metadata", () => {
    const reader = siteWith({
      "content/docs/content.md": doc("title: Docs\nsort: -order"),
      "content/docs/content.zh.md": doc("title: 文档"),
      "content/docs/intro/content.md": doc('title: Intro\norder: "1"\nslug: ignored'),
      "content/docs/intro/content.zh.md": doc("title: 介绍"),
      "content/docs/zh-only/content.zh.md": doc("title: 只有中文"),
      "content/docs/empty/notes.txt": "no document",
      "content/docs/.draft/content.md": doc("title: Hidden"),
      "content/media/x/content.md": doc("title: Media"),
      "content/.git/x/content.md": doc("title: Git"),
      "content/blog/content.md": "no front matter",
    });
    const collections = c.loadCollections(reader);
    assert.deepEqual([...collections.keys()], ["blog", "docs"]);
    const docs = collections.get("docs");
    assert.deepEqual(docs.root, { en: { title: "Docs", sort: "-order" }, zh: { title: "文档", sort: "-order" } });
    assert.deepEqual(collections.get("blog").root, { en: {}, zh: {} });
    assert.deepEqual(slugs(docs.en), ["intro", "zh-only"]);
    const [intro, zhOnly] = docs.en;
    assert.deepEqual(intro, { title: "Intro", order: "1", slug: "intro", translatedLocales: "en,zh",
      meta: { title: "Intro", order: "1", slug: "intro", translatedLocales: "en,zh" } });
    assert.equal(docs.zh[0].title, "介绍");
    assert.equal(docs.zh[0].order, "1");
    assert.equal(zhOnly.title, "只有中文");
    assert.equal(zhOnly.translatedLocales, "zh");
    assert.equal(docs.zh[1].title, "只有中文");
  });

  test("sources folders and front-matter overlays", () => {
    const reader = siteWith({
      "pages/blog/sources/posts": " /content/blog \n",
      "pages/blog/sources/posts.limit": " 2 ",
      "pages/blog/sources/posts.sort": " -datePublished ",
      "pages/blog/sources/posts.filter": "# comment\n\ntags = walks, rivers ,\n=x\nnovalue=\n",
      "pages/blog/sources/tips": "content/tips",
      "pages/blog/sources/tips.limit": "many",
      "pages/blog/sources/empty": "",
      "pages/blog/sources/.hidden": "/content/x",
    });
    const specs = c.readSourcesDir(reader, "pages/blog/sources");
    assert.deepEqual({ ...specs }, {
      posts: { path: "/content/blog", limit: 2, sort: "-datePublished", filter: [{ field: "tags", values: ["walks", "rivers"] }] },
      tips: { path: "content/tips" },
    });
    assert.deepEqual({ ...c.readSourcesDir(reader, "pages/none/sources") }, {});
    const overlaid = c.overlaySources(specs, { tips: "/content/other", more: { path: "/content/more", limit: 3,
      filter: ["kind=a", { field: "level", values: ["1"] }, 7] }, bad: 5 });
    assert.deepEqual(overlaid.tips, { path: "/content/other" });
    assert.deepEqual(overlaid.more, { path: "/content/more", limit: 3,
      filter: [{ field: "kind", values: ["a"] }, { field: "level", values: ["1"] }] });
    assert.ok(!("bad" in overlaid));
  });

  test("source paths", () => {
    const rows = [
      ["/content/blog", { collection: "blog", sub: "" }], ["content/blog/", { collection: "blog", sub: "" }],
      ["packages/content/docs/a/b/", { collection: "docs", sub: "a/b" }],
      ["/packages/content/docs", { collection: "docs", sub: "" }], ["  /content/docs//x// ", { collection: "docs", sub: "x" }],
      ["/content/..", undefined], ["/content/docs/../secret", undefined], ["/pages/blog", undefined], ["blog", undefined],
      ["/content/", undefined],
    ];
    for (const [text, expected] of rows) assert.deepEqual(c.sourcePath(text), expected, text);
  });
});

describe("bindings", () => {
  const record = (slug, fields) => ({ ...fields, slug, meta: { ...fields, slug } });
  const collection = (name, records, root) => ({ name, en: records, zh: records, root, items: [] });
  const posts = [
    record("a-walk", { datePublished: "2026-03-01", tags: ["walks"], order: "2" }),
    record("b-river", { datePublished: "2026-05-10", tags: ["rivers", "maps"], order: 10 }),
    record("c-hill", { datePublished: "2025-12-24", tags: "walks", order: 2 }),
    record("d-none", { order: "x" }),
  ];
  const collections = new Map([
    ["blog", collection("blog", posts)],
    ["docs", collection("docs", [record("intro", { name: "Intro" }), record("advanced", { name: "Advanced" }),
      record("guide/setup", { name: "Setup" }), record("guide", { name: "Guide" })])],
    ["glossary", collection("glossary", [record("term", {})])],
  ]);
  const bind = (text, specs = {}, fallback = undefined) => slugs(c.resolveBinding(text, "en", { collections, specs, fallback }));

  test("collection choice never falls back to an unrelated collection", () => {
    assert.deepEqual(bind("$source.posts.items", {}, "blog"), ["b-river", "a-walk", "c-hill", "d-none"]);
    assert.deepEqual(bind("$source.posts", {}, "docs"), []);
    assert.deepEqual(bind("$source.all", {}, "docs"), ["advanced", "guide", "intro", "guide/setup"]);
    assert.deepEqual(bind("$source.undeclared", {}, "blog"), []);
    assert.deepEqual(bind("$source.terms"), ["term"]);
    assert.deepEqual(bind("$source.learning"), []);
    assert.deepEqual(bind("$source.glossary", { glossary: "/content/missing" }), []);
    assert.deepEqual(bind("$source.x", { x: "/content/docs/guide" }), ["guide", "guide/setup"]);
    assert.deepEqual(bind("$source.x", { x: { path: "/pages/docs" } }), []);
  });

  test("filters, sorting and limits", () => {
    const tags = [{ field: "tags", values: ["walks", "maps"] }];
    assert.deepEqual(bind("$source.p", { p: { path: "/content/blog", filter: tags, sort: "slug" } }), ["a-walk", "b-river", "c-hill"]);
    assert.deepEqual(bind("$source.p", { p: { path: "/content/blog", filter: [{ field: "order", values: ["2"] }] } }),
      ["a-walk", "c-hill"]);
    assert.deepEqual(bind("$source.p", { p: { path: "/content/blog", limit: 2 } }), ["b-river", "a-walk"]);
    assert.deepEqual(bind("$source.p", { p: { path: "/content/blog", limit: 0 } }).length, 4);
  });

  test("sorting records", () => {
    const rows = [
      ["", ["b-river", "a-walk", "c-hill", "d-none"]],          // newest datePublished first
      ["datePublished", ["d-none", "c-hill", "a-walk", "b-river"]],
      ["-order", ["d-none", "b-river", "c-hill", "a-walk"]],    // "x" compares as text; ties by slug, reversed
      ["order", ["a-walk", "c-hill", "b-river", "d-none"]],
      ["-", ["b-river", "a-walk", "c-hill", "d-none"]],
    ];
    for (const [sort, expected] of rows) assert.deepEqual(slugs(c.sortRecords(posts, sort)), expected, sort);
    const undated = [record("b", { order: 2 }), record("a", { order: 2 }), record("c", { order: 1 })];
    assert.deepEqual(slugs(c.sortRecords(undated, "")), ["c", "a", "b"]);
    assert.deepEqual(slugs(c.sortRecords(undated, "-order")), ["b", "a", "c"]);
    assert.deepEqual(slugs(c.sortRecords([record("b", {}), record("a", {})], "")), ["a", "b"]);
    // Values come from the record, else from its metadata.
    const metaOnly = [{ slug: "x", meta: { rank: 2 } }, { slug: "y", meta: { rank: 1 } }];
    assert.deepEqual(slugs(c.sortRecords(metaOnly, "rank")), ["y", "x"]);
  });

  test("docs sort by name unless told otherwise; the collection root's sort applies", () => {
    assert.deepEqual(bind("$source.docs"), ["advanced", "guide", "intro", "guide/setup"]);
    assert.deepEqual(bind("$source.d", { d: { path: "/content/docs", sort: "slug" } }), ["advanced", "guide", "guide/setup", "intro"]);
    const rooted = new Map([["notes", collection("notes", [record("a", { order: 1 }), record("b", { order: 2 })],
      { en: { sort: "-order" }, zh: {} })]]);
    assert.deepEqual(slugs(c.resolveBinding("$source.notes", "zh", { collections: rooted, specs: {} })), ["b", "a"]);
  });
});

describe("prop resolution", () => {
  const pageTables = { en: { "nav.home": "Home (page)" }, zh: { "nav.home": "首页" } };
  const siteTables = { en: { "nav.home": "Home", "site.only": "Site" }, zh: {} };
  const ctx = (locale, meta) => ({
    locale, meta, t: c.translator(pageTables, siteTables, locale), bind: (text) => [`bound ${text}`],
  });

  test("translations, the locale word, metadata and bindings", () => {
    assert.equal(c.resolveProp("$t(nav.home) · $locale", ctx("zh")), "首页 · zh");
    assert.equal(c.resolveProp("$t(site.only)/$t(missing.key) $locales", ctx("zh")), "Site/missing.key $locales");
    assert.equal(c.resolveProp("$t(nav.home)", ctx("en")), "Home (page)");
    const meta = { author: { name: "Ada" }, "a.b": "dotted", title: "T" };
    assert.equal(c.resolveProp("$meta.author.name", ctx("en", meta)), "");
    assert.equal(c.resolveProp("$meta.a.b", ctx("en", meta)), "dotted");
    assert.equal(c.resolveProp("$meta.title", ctx("en")), "");
    assert.equal(c.resolveProp("by $meta.title", ctx("en", meta)), "by $meta.title");
    assert.deepEqual(c.resolveProp({ list: ["$source.posts.items", 3, null], ref: { $ref: "$source.docs" },
      keep: { $ref: "other" }, flag: true }, ctx("en")),
    { list: [["bound $source.posts.items"], 3, null], ref: ["bound $source.docs"], keep: { $ref: "other" }, flag: true });
    assert.equal(c.resolveProp("$source.posts items", ctx("en")), "$source.posts items");
  });
});
