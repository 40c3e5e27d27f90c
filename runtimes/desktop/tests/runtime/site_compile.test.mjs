// The site compiler run the way the program runs it (inline module script behind the prelude,
// arguments after "--") under bun with the page-language compiler's source modules, over small
// sites written for each case.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { SITE_SCRIPT, repo, run } from "./driver_harness.mjs";

const bun = {
  exe: process.env.KEL_BUN || "bun",
  pre: [],
  compiler: path.join(repo, "packages/vop/src/vop-dsl.ts"),
  icons: path.join(repo, "packages/vop/src/icons.ts"),
};

let scratch;
before(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vop-sites-"));
});
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let counter = 0;
// Writes a site: file path to text (or Buffer, or { link }); pages/ always exists.
function makeSite(files) {
  const root = path.join(scratch, `site${++counter}`);
  fs.mkdirSync(path.join(root, "pages"), { recursive: true });
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (typeof content === "object" && !Buffer.isBuffer(content)) fs.symlinkSync(content.link, p);
    else fs.writeFileSync(p, content);
  }
  return root;
}

function compile(root) {
  const r = run(bun, SITE_SCRIPT, [bun.compiler, bun.icons, root]);
  assert.equal(r.status, 0, r.stderr);
  return { record: JSON.parse(r.stdout), stdout: r.stdout, stderr: r.stderr };
}

const decoded = (uri) => Buffer.from(uri.slice(uri.indexOf(",") + 1), "base64").toString("utf8");
const stageOf = (page) => page.children[0];

describe("site values", () => {
  test("the record is compact, in its key order, and alone on standard output", () => {
    const { record, stdout } = compile(makeSite({}));
    assert.deepEqual(Object.keys(record), ["siteName", "pages", "inlineLocales", "tone", "palette", "navItems",
      "logoLightUri", "logoDarkUri", "errors"]);
    assert.equal(stdout, JSON.stringify(record));
    assert.deepEqual(record, {
      siteName: "", pages: {}, inlineLocales: { en: {}, zh: {} }, tone: "editorial", palette: "neutral",
      navItems: [], logoLightUri: "", logoDarkUri: "", errors: [],
    });
  });

  test("name, tone, palette and translations", () => {
    const { record } = compile(makeSite({
      "tinket.yaml": "name: field-notes\ntitle: Field Notes\nauthor:\n  name: Ada\n",
      ".web/tone": "  quiet \n",
      ".web/palette": "moss\n",
      ".vop/locales/en.json": JSON.stringify({ nav: { home: "Home", count: 3, list: ["a"] }, title: "Field" }),
      ".vop/locales/zh.json": JSON.stringify({ nav: { home: "首页" } }),
      ".vop/locales/fr.json": JSON.stringify({ nav: { home: "Accueil" } }),
      ".vop/locales/de.json": "{ not json",
    }));
    assert.equal(record.siteName, "field-notes");
    assert.equal(record.tone, "quiet");
    assert.equal(record.palette, "moss");
    // Only the English and Chinese site translations start the inline tables.
    assert.deepEqual(record.inlineLocales, { en: { "nav.home": "Home", title: "Field" }, zh: { "nav.home": "首页" } });
  });

  test("an accent colour token decides the palette over the palette file", () => {
    const { record } = compile(makeSite({
      ".web/palette": "moss",
      ".web/tokens.json": JSON.stringify({ "--color-accent": " #0a7 " }),
    }));
    assert.equal(record.palette, "corvane-signature");
  });

  test("the logo takes the text colours and loses colour() stops", () => {
    const { record } = compile(makeSite({
      ".web/tokens.json": JSON.stringify({ "--color-text": "#223344", dark: { "--color-text": "#ddeeff" } }),
      ".web/template/logo.svg": '  <svg><stop style="stop-color : COLOR(display-p3 1 0 0)"/>' +
        '<path fill="currentColor" stroke="#121319"/></svg>\n',
    }));
    assert.equal(decoded(record.logoLightUri), '<svg><stop style=""/><path fill="#223344" stroke="#121319"/></svg>');
    assert.equal(decoded(record.logoDarkUri), '<svg><stop style=""/><path fill="#ddeeff" stroke="#ddeeff"/></svg>');
    assert.ok(record.logoLightUri.startsWith("data:image/svg+xml;base64,"));

    const plain = compile(makeSite({ ".web/template/logo.svg": "<svg><path fill='currentColor'/></svg>" })).record;
    assert.equal(decoded(plain.logoLightUri), "<svg><path fill='#111a17'/></svg>");
    assert.equal(decoded(plain.logoDarkUri), "<svg><path fill='#e8f2ee'/></svg>");
    const notSvg = compile(makeSite({ ".web/template/logo.svg": "<png>" })).record;
    assert.equal(notSvg.logoLightUri, "");
  });

  test("navigation keeps safe links as written", () => {
    const entries = [
      { label: "Blog", href: "/blog" }, { label: "Script", href: "javascript:alert(1)" },
      { label: "Other host", href: "//evil.example" }, { label: "Back", href: "/\\evil" },
      { label: "Relative", href: "docs/intro" }, { label: "Mail", href: "MAILTO:a@b.c" },
      { label: "Data", href: "data:text/html,x" }, { href: "/no-label" }, { label: "Spaced", href: " /s ", icon: "x" },
    ];
    const { record } = compile(makeSite({ ".web/template/navigation": JSON.stringify(entries) }));
    assert.deepEqual(record.navItems, [
      { label: "Blog", href: "/blog" }, { label: "Relative", href: "docs/intro" },
      { label: "Mail", href: "MAILTO:a@b.c" }, { label: "Spaced", href: " /s " },
    ]);
  });

  test("reads stay inside the site and within 1 byte to 2 MiB of UTF-8 text", () => {
    const outside = path.join(scratch, "outside.yaml");
    fs.writeFileSync(outside, "name: stolen\n");
    const linked = compile(makeSite({ "tinket.yaml": { link: outside } })).record;
    assert.equal(linked.siteName, "");
    const big = compile(makeSite({ ".web/tone": "x".repeat(2 * 1024 * 1024 + 1) })).record;
    assert.equal(big.tone, "editorial");
    const binary = compile(makeSite({ ".web/tone": Buffer.from([0x71, 0xff, 0x71]) })).record;
    assert.equal(binary.tone, "editorial");
    const exact = compile(makeSite({ ".web/tone": "y".repeat(2 * 1024 * 1024) })).record;
    assert.equal(exact.tone.length, 2 * 1024 * 1024);
  });
});

describe("pages", () => {
  const layout = (body) => `view #v {\n  text "${body}"\n}\n`;

  test("discovery to depth 3, with /index stripped and hidden folders skipped", () => {
    const { record } = compile(makeSite({
      "pages/layout.vop": layout("never read"),
      "pages/index/layout.vop": layout("home"),
      "pages/blog/index/layout.vop": layout("blog"),
      "pages/a/b/c/d/layout.vop": layout("deepest"),
      "pages/a/b/c/d/e/layout.vop": layout("too deep"),
      "pages/.drafts/layout.vop": layout("hidden"),
      "pages/notes.vop": layout("not a folder"),
    }));
    assert.deepEqual(Object.keys(record.pages).sort(), ["a/b/c/d", "blog", "index"]);
    assert.equal(record.pages["a/b/c/d"].id, "page-a-b-c-d");
    assert.equal(stageOf(record.pages["a/b/c/d"]).id, "stage-a-b-c-d");
  });

  test("lowering: sections out of the root and section nodes, built-in instances, widgets dropped", () => {
    const { record } = compile(makeSite({
      "pages/index/layout.vop": [
        "section {",
        "  text #hello \"Hello\"",
        "  widget #w",
        "  component #g component=\"globe\" variant=\"flat\"",
        "}",
        "view #card {",
        "  section {",
        "    text #inner \"Inner\"",
        "  }",
        "  component #c component=\"comments-surface\"",
        "  component #l component=\"leaf-shadow\"",
        "}",
        "component #g2 component=\"globe\"",
        "",
      ].join("\n"),
    }));
    const page = record.pages.index;
    assert.deepEqual(page.props, { bleed: "full", style: { gap: "0px" } });
    const stage = stageOf(page);
    assert.deepEqual(stage.props.style, { maxWidth: "1180px", width: "100%", margin: "0 auto",
      padding: "28px 28px 44px 28px", gap: "44px" });
    assert.deepEqual(stage.children.map((c) => c.id), ["hello", "index-globe-1", "card", "index-globe-4"]);
    assert.deepEqual(stage.children[1].props, { height: "380px", variant: "flat" });
    assert.deepEqual(stage.children[3].props, { height: "380px", variant: "orthographic" });
    const card = stage.children[2];
    assert.deepEqual(card.children.map((c) => [c.id, c.type]),
      [["inner", "text"], ["index-comments-surface-2", "comments-surface"]]);
  });

  test("a broken layout is recorded and the other pages still compile", () => {
    const { record } = compile(makeSite({
      "pages/index/layout.vop": layout("fine"),
      "pages/broken/layout.vop": "view #x {\n",
      "pages/empty/layout.vop": "",
    }));
    assert.deepEqual(Object.keys(record.pages), ["index"]);
    assert.equal(record.errors.length, 1);
    assert.match(record.errors[0], /^broken: /);
  });

  test("inline locales of the pages merge over the site translations", () => {
    const { record } = compile(makeSite({
      ".vop/locales/en.json": JSON.stringify({ greeting: "Hi", keep: "Kept" }),
      "pages/index/layout.vop": 'text #t "$t(greeting)"\n\nlocale en {\n  "greeting": "Hello"\n}\nlocale ja {\n  "greeting": "こんにちは"\n}\n',
    }));
    assert.deepEqual(record.inlineLocales.en, { greeting: "Hello", keep: "Kept" });
    assert.deepEqual(record.inlineLocales.ja, { greeting: "こんにちは" });
  });

  test("ready pages come as written unless a compiled page has their slug", () => {
    const about = { id: "about", type: "action", props: { label: "Go", serviceCall: "/x" } };
    const { record } = compile(makeSite({
      "pages/index/layout.vop": layout("home"),
      ".vop/pages/about.json": JSON.stringify(about),
      ".vop/pages/index.json": JSON.stringify({ id: "shadow", type: "view" }),
      ".vop/pages/list.json": "[\"x\", \"view\"]",
      ".vop/pages/bad.json": "{",
      ".vop/pages/scalar.json": "3",
    }));
    assert.deepEqual(record.pages.about, about);
    assert.deepEqual(record.pages.list, ["x", "view"]);
    assert.equal(record.pages.index.id, "page-index");
    assert.ok(!("bad" in record.pages) && !("scalar" in record.pages));
  });
});

describe("components", () => {
  const component = (name, render, css = "", script = "") => ({
    [`.web/components/${name}/render.js`]: render,
    ...(css ? { [`.web/components/${name}/style.css`]: css } : {}),
    ...(script ? { [`.web/components/${name}/script.js`]: script } : {}),
  });
  const sectionsOf = (record, key = "index") => stageOf(record.pages[key]).children;

  test("per-locale trees: identical HTML collapses, different HTML gives two conditioned views", () => {
    const { record } = compile(makeSite({
      ...component("same", "export function render() { return '<p>Same</p>'; }"),
      ...component("greet", "export default function render({ props, t }) { return `<p>${t('hi')} ${props.who}</p>`; }"),
      ...component("broken", "export function render( {"),
      ...component("thrower", "function render({ locale }) { if (locale === 'zh') throw new Error('x'); return '<p>en only</p>'; }"),
      ...component("blank", "function render() { return { html: '  ' }; }"),
      ".vop/locales/en.json": JSON.stringify({ hi: "Hello" }),
      ".vop/locales/zh.json": JSON.stringify({ hi: "你好" }),
      "pages/index/layout.vop": "same #a\ngreet #b who=\"$locale\"\nbroken #c\nthrower #d\nblank #e\n",
    }));
    const [same, greet, thrower, ...rest] = sectionsOf(record);
    assert.equal(rest.length, 0);
    assert.deepEqual(same, { id: "index-same-1-en-txt-1", type: "text", props: { content: "Same" } });
    assert.deepEqual(greet, { id: "index-greet-2", type: "view", props: { style: { width: "100%", gap: "0px" } }, children: [
      { id: "index-greet-2-en-txt-1", type: "text", props: { content: "Hello en" }, visible: "$session.locale != 'zh'" },
      { id: "index-greet-2-zh-txt-1", type: "text", props: { content: "你好 zh" }, visible: "$session.locale == 'zh'" },
    ] });
    assert.deepEqual(thrower.props, { content: "en only" });
  });

  test("render receives the resolved props, the helpers and the bound records", () => {
    const { record } = compile(makeSite({
      ...component("probe", `export function render(ctx) {
        const seen = { props: ctx.props, slots: ctx.slots, locale: ctx.locale, esc: ctx.escapeHtml("<a & 'b'>"),
          safe: [ctx.safeHref("/x"), ctx.safeHref("javascript:1")], icon: ctx.icon("no-such-icon-name"),
          hasIcon: ctx.icon("search").startsWith("<svg") };
        return "<p>" + ctx.escapeHtml(JSON.stringify(seen)) + "</p>";
      }`),
      "content/blog/one/content.md": "---\ntitle: One\ndatePublished: 2026-01-02\n---\n",
      "content/blog/two/content.md": "---\ntitle: Two\ndatePublished: 2026-02-03\n---\n",
      "pages/blog/index/layout.vop": "probe #p posts=\"$source.posts\" label=\"$t(missing)\"\n",
    }));
    const seen = JSON.parse(sectionsOf(record, "blog")[0].children[0].props.content);
    assert.deepEqual(seen.props.posts.map((p) => p.slug), ["two", "one"]);
    assert.equal(seen.props.label, "missing");
    assert.equal(seen.props.locale, "en");
    assert.deepEqual(seen.slots, {});
    assert.equal(seen.esc, "&lt;a &amp; &#39;b&#39;&gt;");
    assert.deepEqual(seen.safe, ["/x", null]);
    assert.equal(seen.icon, "");
    assert.equal(seen.hasIcon, true);
  });

  test("island components carry a document per locale with escaped closers", () => {
    const { record } = compile(makeSite({
      ...component("learning-map", "function render({ locale }) { return locale === 'en' ? '<div>Map</div>' : ''; }",
        ".m { color: red } /* </STYLE> */", "const s = '</Script>';"),
      ".web/enhancements/knowledge-globe/script.js": "globe();",
      ".web/enhancements/learning-atlas/style.css": ".atlas {}",
      ".web/enhancements/map-inspector/script.js": "never();",
      ...component("map-inspector", "function render() { return '<b>I</b>'; }"),
      "pages/index/layout.vop": "learning-map #m\ncomponent #i component=\"map-inspector\"\n",
    }));
    const [map, inspector] = sectionsOf(record);
    assert.deepEqual(map, { id: "index-learning-map-1", type: "component", props: {
      component: "learning-map", __allowWebViewIsland: true, __islandHeight: 620, __islandHtmlByLocale: {
        en: "<style>.m { color: red } /* <\\/style> */\n\n.atlas {}</style><div class=\"vop-wc-island\" " +
          "data-component=\"learning-map\"><div>Map</div></div><script>const s = '<\\/script>';\nglobe();\n</script>",
      } } });
    assert.deepEqual(Object.keys(map.props), ["component", "__allowWebViewIsland", "__islandHtmlByLocale", "__islandHeight"]);
    assert.equal(inspector.props.__islandHtmlByLocale.zh,
      "<style>\n</style><div class=\"vop-wc-island\" data-component=\"map-inspector\"><b>I</b></div><script>\nnever();</script>");
  });

  test("realm components share the realm hero's sheet", () => {
    const { record } = compile(makeSite({
      ...component("realm-hero", "function render() { return '<p class=\"k\">Hero</p>'; }", ".k { font-size: 30px }"),
      ...component("realm-card", "function render() { return '<p class=\"k\">Card</p>'; }", ".other {}"),
      "pages/index/layout.vop": "realm-hero #h\nrealm-card #c\n",
    }));
    assert.deepEqual(sectionsOf(record).map((s) => s.props.style), [{ fontSize: "30px" }, { fontSize: "30px" }]);
  });

  test("the footer ends every lowered page; collection pages and their metadata", () => {
    const { record } = compile(makeSite({
      "tinket.yaml": "name: site\ntitle: The Site\ndescription: About it\n",
      ".web/template/footer": " foot \n",
      ".web/template/footer-links": JSON.stringify([{ label: "$t(nav.blog)", href: "/blog" }]),
      ".web/template/logo.svg": "<svg><stop style=\"stop-color: color(srgb 1 0 0)\"/><path fill=\"currentColor\"/></svg>",
      ...component("foot", `function render({ props }) {
        return "<p>" + [props.siteName, props.siteDescription, props.basePath, props.logoSvg,
          props.footerLinks.map((l) => l.label).join("+")].join("|").replaceAll("<", "&lt;") + "</p>";
      }`),
      ...component("meta-probe", "function render({ props }) { return `<p>${props.title}/${props.author}</p>`; }"),
      ".vop/locales/en.json": JSON.stringify({ nav: { blog: "Blog" } }),
      "pages/index/layout.vop": "text #t \"Home\"\n",
      "pages/docs/layout.vop": "text #d \"Docs page\"\n",
      "content/docs/layout.vop": "text #never \"Not compiled\"\n",
      "content/notes/content.md": "---\ntitle: Notes\n---\n",
      "content/notes/content.zh.md": "---\ntitle: 笔记\n---\n",
      "content/notes/layout.vop": "meta-probe #m title=\"$meta.title\" author=\"$meta.author.name\"\n",
      "content/notes/first/content.md": "---\ntitle: First\nauthor:\n  name: Ada\n---\n",
      "content/notes/first/layout.vop": "meta-probe #m title=\"$meta.title\" author=\"$meta.author.name\"\n",
      ".vop/pages/ready.json": JSON.stringify({ id: "ready", type: "view" }),
    }));
    assert.deepEqual(Object.keys(record.pages), ["docs", "index", "notes", "notes/first", "ready"]);
    assert.deepEqual(stageOf(record.pages.docs).children.map((c) => c.id), ["d"]);
    const footer = record.pages.index.children[1];
    assert.deepEqual(record.pages.notes.children[1], footer);
    assert.equal(record.pages.ready.children, undefined);
    assert.equal(footer.id, "site-footer-wrap");
    assert.deepEqual(footer.children[0].children[0], { id: "site-chrome-foot-0-en-txt-1", type: "text", props: {
      content: "The Site|About it|/|<svg><stop style=\"\"/><path fill=\"currentColor\"/></svg>|Blog" } });
    const notes = stageOf(record.pages.notes).children[0];
    assert.deepEqual(notes.children.map((c) => c.props.content), ["Notes/", "笔记/"]);
    assert.equal(stageOf(record.pages["notes/first"]).children[0].props.content, "First/");
  });
});
