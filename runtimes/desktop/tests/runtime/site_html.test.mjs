// The site compiler's HTML to page-tree converter, called directly: parsing, visibility, text,
// links and buttons, images and site media, inline SVG, headings, grids and the id numbering.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { SITE_MODULES } from "./driver_harness.mjs";

const h = await import(path.join(SITE_MODULES, "html.mjs"));

const convert = (html, css = "", env = {}) => h.convertHtml(html, css, "c", env);
const decodedSvg = (node) => Buffer.from(node.src.slice(node.src.indexOf(",") + 1), "base64").toString("utf8");

describe("reading HTML", () => {
  test("safeHref", () => {
    const rows = [
      ["/docs", "/docs"], ["#top", "#top"], ["?q=1", "?q=1"], [" https://x.example/a ", "https://x.example/a"],
      ["HTTP://x", "HTTP://x"], ["mailto:a@b.c", "mailto:a@b.c"], ["tel:123", "tel:123"], ["docs/intro", "docs/intro"],
      ["java\u0000script:alert(1)", undefined], ["javascript:alert(1)", undefined], ["//evil.example", undefined],
      ["/\\evil", undefined], ["", undefined], ["  \n ", undefined], ["data:text/html,x", undefined],
      ["/a\u0007b", "/ab"], [42, undefined], [undefined, undefined],
    ];
    for (const [value, expected] of rows) assert.equal(h.safeHref(value), expected, JSON.stringify(value));
  });

  test("entities and escaping", () => {
    const root = h.parseHtml(`<p title="caf&eacute; &amp; &quot;x&quot;">a &amp; b &lt;i&gt; &quot;&apos;&nbsp;&copy;&middot;` +
      `&mdash;&ndash;&hellip;&rarr;&larr;&nearr;&rsquo;&lsquo;&rdquo;&ldquo;&bull;&times;&eacute;&trade;&#65;&#x4e2d;` +
      `&#X41;&#0;&#xD800;&#x110000;&unknown;</p><a href="?a=1&copy=2">x</a>`);
    const [p, a] = root.children;
    assert.equal(p.attrs.title, 'café & "x"');
    assert.equal(p.children[0].text, "a & b <i> \"'\u00a0©·—–…→←↗’‘”“•×é™A中A\ufffd\ufffd\ufffd&unknown;");
    // In an attribute a name followed by "=" is not a reference.
    assert.equal(a.attrs.href, "?a=1&copy=2");
    assert.equal(h.escapeHtml(`<a href="x">'&'</a>`), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    assert.equal(h.escapeHtml(undefined), "");
  });

  test("tags close and attributes read as a browser reads them", () => {
    const shape = (node) => node.tag === undefined ? node.text : [node.tag, ...node.children.map(shape)];
    const rows = [
      // A list item or paragraph ends where the next one starts.
      ["<ul><li>a<li>b</ul>", [["ul", ["li", "a"], ["li", "b"]]]],
      ["<p>one<p>two", [["p", "one"], ["p", "two"]]],
      // A block closes an open paragraph.
      ["<p>lead<div>box</div>", [["p", "lead"], ["div", "box"]]],
      // A ">" inside a quoted value belongs to the value.
      [`<a title="1 > 0" href="/x">go</a>`, [["a", "go"]]],
      // A script's text that looks like markup stays inside the script.
      ["<script>if (a<b) document.write('<p>x</p>')</script><b>y</b>", [["b", "y"]]],
    ];
    for (const [html, expected] of rows) assert.deepEqual(h.parseHtml(html).children.map(shape), expected, html);
    assert.equal(h.parseHtml(`<a title="1 > 0" href="/x">go</a>`).children[0].attrs.title, "1 > 0");
    const svg = h.parseHtml(`<svg viewBox="0 0 1 1"><!-- drawn by hand --><path d="M0 0"/></svg>`).children[0];
    assert.equal(svg.rawSvg, `<svg viewBox="0 0 1 1"><path d="M0 0"/></svg>`);
  });

  test("parsing: comments, scripts, void and self-closing tags, stray closers, raw svg", () => {
    const root = h.parseHtml(`<!-- c --><SCRIPT>x<y</SCRIPT><style>p{}</style><div class=" a  b " data-x=1 hidden>
      <img src='i.png'><br/><span>t</span></b><p/>after</div><svg viewBox="0 0 2 2"><path d="M0 0"/></svg >tail`);
    const div = root.children.find((c) => c.tag === "div");
    assert.deepEqual([...div.classSet], ["a", "b"]);
    assert.deepEqual({ ...div.attrs }, { class: " a  b ", "data-x": "1", hidden: "" });
    assert.deepEqual(div.children.filter((c) => c.tag).map((c) => [c.tag, c.childIndex, c.isLastElementChild]),
      [["img", 0, false], ["br", 1, false], ["span", 2, false], ["p", 3, true]]);
    const svg = root.children.find((c) => c.tag === "svg");
    assert.equal(svg.rawSvg, `<svg viewBox="0 0 2 2"><path d="M0 0"/></svg >`);
    assert.equal(svg.attrs.viewbox, "0 0 2 2");
    assert.deepEqual(svg.children, []);
    assert.equal(root.children.at(-1).text, "tail");
  });

  test("HTML nested deeper than 63 elements opens no further element", () => {
    const html = "<div>".repeat(63) + "<span>inner</span>after" + "</div>".repeat(63);
    let el = h.parseHtml(html);
    for (let depth = 0; depth < 63; depth++) el = el.children[0];
    assert.equal(el.tag, "div");
    assert.deepEqual(el.children.map((c) => c.tag ?? c.text), ["span", "inner", "after"]);
    assert.deepEqual(el.children[0].children, []);
  });
});

describe("converting", () => {
  test("hidden or blank content converts to nothing", () => {
    const rows = [
      `<div hidden>x</div>`, `<p class="sr-only">x</p>`, `<span inert>x</span>`, `<div class="gone">x</div>`,
      `<button data-feature-next>Next</button>`, `<p class="clip">x</p>`, `<p class="tiny">x</p>`,
      `<p class="faded">x</p>`, "  \n ", `<div><p> </p></div>`,
    ];
    const sheet = `.gone { display: none } .clip { clip-path: inset(50%) } .tiny { width: 1px; height: 1px }
      .faded { opacity: 0 }`;
    for (const html of rows) assert.equal(convert(html, sheet), undefined, html);
    assert.equal(convert(`<p class="faded is-current">x</p>`, sheet).props.content, "x");
  });

  test("a div holding one paragraph gives the text node itself", () => {
    assert.deepEqual(convert(`<div><p>Hello   <em>there</em> world</p></div>`),
      { id: "c-txt-1", type: "text", props: { content: "Hello there world" } });
  });

  test("smart join of visible texts", () => {
    assert.equal(h.smartJoin(["Read", "more", "→ next", "(", "a", ")", "中文", "字", "end", ".", "x / ", "y"]),
      "Read more  → next (a)中文字end. x /y");
  });

  test("inline links: a row of three, or the link alone", () => {
    const row = convert(`<p>See <a href="/docs">the docs</a> today</p>`);
    assert.equal(row.id, "c-inl-4");
    assert.deepEqual(row.props, { layout: { direction: "row", wrap: true, gap: "xs" } });
    assert.deepEqual(row.children.map((c) => [c.id, c.props.content]),
      [["c-txt-1", "See"], ["c-lk-2", "the docs"], ["c-txt-3", "today"]]);
    assert.deepEqual(row.children[1].props, { content: "the docs", href: "/docs", intent: "accent", weight: "semibold" });
    const alone = convert(`<p><a href="javascript:x()">Only</a></p>`);
    assert.deepEqual(alone, { id: "c-lk-1", type: "text", props: { content: "Only", intent: "accent", weight: "semibold" } });
  });

  test("filled and bordered links become actions", () => {
    const sheet = `.primary { background: var(--color-accent); min-height: 48px; padding: 10px 18px 4px;
        border-radius: 40px; font-size: 15px }
      .quiet { background: var(--color-surface); color: var(--color-text) }
      .ghost { border: 1px solid var(--color-line); min-height: 30px }`;
    const rows = [
      [`<a class="primary" href="/go">Go</a>`, { label: "Go", href: "/go", variant: "primary", size: "md",
        style: { background: "var(--color-accent)", color: "var(--color-on-accent)", minHeight: "48px",
          padding: "10px 18px", borderRadius: "32px", fontSize: "15px" } }],
      [`<a class="quiet" href="/q">Quiet</a>`, { label: "Quiet", href: "/q", variant: "outline", size: "sm",
        style: { background: "var(--color-surface)", color: "var(--color-text)", borderColor: "var(--color-border)" } }],
      [`<a class="ghost" href="/g">Ghost</a>`, { label: "Ghost", href: "/g", variant: "outline", size: "sm",
        style: { color: "var(--color-text)", borderColor: "var(--color-border)" } }],
    ];
    for (const [html, props] of rows) {
      const node = convert(html, sheet);
      assert.equal(node.type, "action", html);
      assert.deepEqual(node.props, props, html);
    }
    const noHref = convert(`<a class="primary">Fill only</a>`, sheet);
    assert.deepEqual(noHref, { id: "c-lk-1", type: "text", props: { content: "Fill only", intent: "accent",
      weight: "semibold", style: { fontSize: "15px" } } });
  });

  test("images resolve to site media references", () => {
    const files = new Set(["content/blog/walk.jpg", ".web/public/img/logo.png", "photo.webp"]);
    const env = { siteFile: (rel) => files.has(rel) };
    const rows = [
      [`<img src="/img/logo.png" alt="Logo">`, "vop-site-media://img/logo.png"],
      [`<img src="/zh/blog/walk.jpg?v=2#x">`, "vop-site-media://blog/walk.jpg"],
      [`<img src="//photo.webp">`, "vop-site-media://photo.webp"],
      [`<img src="https://cdn.example/a.png">`, "https://cdn.example/a.png"],
      [`<img src="data:image/png;base64,AAAA">`, "data:image/png;base64,AAAA"],
    ];
    for (const [html, src] of rows) assert.equal(convert(html, "", env)?.src, src, html);
    for (const html of [`<img src="/missing.png">`, `<img src="../secret.png">`, `<img src="a\\b.png">`, `<img>`]) {
      assert.equal(convert(html, "", env), undefined, html);
    }
    assert.deepEqual(convert(`<img src="/img/logo.png" alt="L" width="200" height="80">`, "", env).props,
      { alt: "L", fit: "cover", width: 200, height: 80 });
  });

  test("image sizes from their boxes", () => {
    const env = { siteFile: () => true };
    const sheet = `.row { display: flex } .sq { aspect-ratio: 1 } .wide { aspect-ratio: 16 / 10 }
      .g { grid-template-columns: 1fr 240px } .card { aspect-ratio: 4/3 } .icon { height: 24px; max-width: 300px }
      .fill { position: absolute; inset: 0 } .contain { object-fit: contain }`;
    const rows = [
      [`<div class="row"><div class="sq"><img src="a.jpg"></div></div>`, { alt: "", fit: "cover", width: 112, height: 112 }],
      [`<div class="wide"><img src="a.jpg"></div>`, { alt: "", fit: "cover", height: 356 }],
      [`<div class="g"><div class="card"><img src="a.jpg"></div></div>`, { alt: "", fit: "cover", width: 240, height: 180 }],
      [`<div class="card"><img src="a.svg"></div>`, { alt: "", fit: "contain", height: 200 }],
      [`<img class="icon" src="a.png" width="64" height="32">`, { alt: "", fit: "cover", height: 24, width: 48, maxWidth: 300 }],
      [`<div class="fill"><img class="contain" src="a.png"></div>`, { alt: "", fit: "contain", height: "100%" }],
    ];
    for (const [html, props] of rows) {
      const node = JSON.stringify(convert(html, sheet, env));
      assert.ok(node.includes(JSON.stringify(props)), `${html}\n${node}`);
    }
  });

  test("inline SVG icons", () => {
    const bare = convert(`<svg viewBox="0 0 24 24"><path stroke="currentColor" d="M0 0"/></svg>`, "",
      { tokens: { "--color-accent": "#2F7D5B" } });
    assert.deepEqual({ ...bare, src: undefined }, { id: "c-svg-1", type: "media", src: undefined,
      props: { alt: "", height: 24, fit: "contain", width: 24 } });
    assert.equal(decodedSvg(bare),
      `<svg width="24" height="24" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path stroke="#2f7d5b" d="M0 0"/></svg>`);

    const sheet = `.stage { position: relative; height: 200px } .art { position: absolute; color: #123 }`;
    const absolute = convert(`<div class="stage"><svg class="art" aria-label="Art" viewBox="0 0 300 200" width="900" height="600">` +
      `<stop class="realm-art-glow" style="stop-color: color(display-p3 1 0 0)"/></svg></div>`, sheet);
    const wrapper = absolute.children[0];
    assert.equal(wrapper.id, "c-svgpos-2");
    assert.deepEqual(wrapper.props.style, { position: "absolute", inset: "0", justifyContent: "center", alignItems: "center" });
    const art = wrapper.children[0];
    assert.deepEqual(art.props, { alt: "Art", height: 360, fit: "contain", width: 540 });
    assert.equal(decodedSvg(art), `<svg width="540" height="360" xmlns="http://www.w3.org/2000/svg" class="art" ` +
      `aria-label="Art" viewBox="0 0 300 200"><stop stop-color="#a2f2d4" stop-opacity="0.9" style=""/></svg>`);

    const big = convert(`<svg viewBox="0 0 4000 1000"></svg>`);
    assert.deepEqual(big.props, { alt: "", height: 240, fit: "contain" });
    const capped = convert(`<svg width="5000" height="2000"></svg>`);
    assert.deepEqual(capped.props, { alt: "", height: 340, fit: "contain" });
    assert.ok(decodedSvg(capped).startsWith(`<svg width="1600" height="1600"`));
    assert.deepEqual(convert(`<svg width="0"></svg>`).props, { alt: "", height: 48, fit: "contain", width: 48 });
  });

  test("headings: sizes, upper case, links, lines", () => {
    const sheet = `.big { font-size: 80px; margin: 0 0 12px } .loud { text-transform: uppercase }
      .lines > span { display: block } .sub { color: var(--color-dim) }`;
    assert.deepEqual(convert(`<h1 class="big">Title</h1>`, sheet).props,
      { content: "Title", level: 1, style: { fontSize: "64px", lineHeight: "1.08", marginBottom: "12px" } });
    assert.deepEqual(convert(`<h2 class="loud"><a href="/x">Read</a> on</h2>`, sheet).props,
      { content: "READ ON", level: 2, href: "/x", style: { fontSize: "36px", lineHeight: "1.08" } });
    assert.deepEqual(convert(`<h4 aria-label=" Label "><svg></svg></h4>`).props,
      { content: "Label", level: 4, style: { fontSize: "22px", lineHeight: "1.2" } });
    const lines = convert(`<h1 class="lines"><span>First</span><span class="sub">Second</span></h1>`, sheet);
    assert.equal(lines.id, "c-h1vur-3");
    assert.deepEqual(lines.children.map((l) => [l.id, l.props.content, l.props.style.color]),
      [["c-h1-1", "First", undefined], ["c-h1-2", "Second", "var(--color-dim)"]]);
  });

  test("leaf text kinds", () => {
    const sheet = `.eyebrow { font-size: 12px } .mono { font: 500 14px/1.5 var(--font-utility) }
      .up { text-transform: uppercase; font-family: var(--font-utility) } .heavy { font-weight: 600; font-size: 120px }`;
    const rows = [
      [`<span class="hero-eyebrow">New</span>`, { content: "New", scale: "xs", intent: "accent", weight: "semibold", format: "code" }],
      [`<code class="mono">x</code>`, { content: "x", format: "code", weight: "medium", style: { fontSize: "14px", lineHeight: "1.5" } }],
      [`<span class="up">tag</span>`, { content: "TAG", scale: "xs", intent: "accent", weight: "semibold", format: "code" }],
      [`<small>fine</small>`, { content: "fine", scale: "xs", intent: "muted" }],
      [`<strong class="heavy">Big</strong>`, { content: "Big", weight: "bold", style: { fontSize: "92px" } }],
      [`<p class="heavy">Big</p>`, { content: "Big", weight: "semibold", style: { fontSize: "92px" } }],
    ];
    for (const [html, props] of rows) assert.deepEqual(convert(html, sheet).props, props, html);
  });

  test("the wordmark numbers itself before its lines", () => {
    const node = convert(`<span class="mark"><b>The</b>Field Notes</span>`, ".mark b { display: block } .mark { font-size: 100px }");
    assert.deepEqual(node, { id: "c-wmark-1", type: "view", props: { style: { alignItems: "center", textAlign: "center", gap: "2px" } },
      children: [
        { id: "c-wpre-2", type: "text", props: { content: "The", weight: "medium",
          style: { fontSize: "32px", lineHeight: "1.15", color: "var(--color-hero-ink)", textAlign: "center" } } },
        { id: "c-wmain-3", type: "text", props: { content: "Field Notes", level: 2, weight: "bold",
          style: { fontSize: "88px", lineHeight: "1.0", color: "var(--color-hero-ink)", textAlign: "center" } } },
      ] });
  });

  test("containers: stretched anchors, display contents, several roots", () => {
    const sheet = `.card { position: relative; padding: 12px } .stretch { position: absolute; inset: 0 } .c { display: contents }`;
    const card = convert(`<div class="card"><h3>Title</h3><a class="stretch" href="/post"></a><div class="c"><p>One</p><p>Two</p></div></div>`,
      sheet);
    assert.deepEqual(card.props, { href: "/post", style: { position: "relative", padding: "12px" } });
    assert.deepEqual(card.children.map((c) => c.props.content), ["Title", "One", "Two"]);
    assert.equal(card.id, "c-div-4");
    const roots = convert(`<p>a</p><hr><p>b</p>`);
    assert.equal(roots.id, "c-root");
    assert.deepEqual(roots.props, { style: { gap: "18px" } });
    assert.deepEqual(roots.children.map((c) => c.id), ["c-txt-1", "c-hr-2", "c-txt-3"]);
  });
});

describe("grids", () => {
  test("a two-track grid swaps two items when only the second sits in the first cell", () => {
    const sheet = `.g { display: grid; grid-template-columns: 2fr 1fr; align-items: end }
      .second { grid-column: 1; grid-row: 1 }`;
    const node = convert(`<div class="g"><p>First</p><p class="second">Second</p></div>`, sheet);
    assert.equal(node.id, "c-row2-3");
    assert.deepEqual(node.props, { layout: { direction: "row", gap: "xl" },
      style: { width: "100%", alignItems: "flex-end", gap: "36px" } });
    assert.deepEqual(node.children.map((col) => [col.id, col.props.style, col.children[0].props.content]), [
      ["c-col-4", { flex: "2 1 0px", gap: "16px" }, "Second"],
      ["c-col-5", { flex: "1 1 0px", gap: "16px" }, "First"],
    ]);
  });

  test("split, flow, plain grid and full-span bands", () => {
    const sheet = `.s { display: grid; grid-template-columns: 2fr 1fr } .lead { grid-row: 1 / 3 }
      .f { display: grid; grid-template-columns: 120px 1fr auto } .p { display: grid; grid-template-columns: repeat(8, 1fr);
      border-top: 1px solid #ccc } .wide { grid-column: 1 / -1 }`;
    const split = convert(`<div class="s"><p class="lead">Lead</p><p>A</p><p>B</p></div>`, sheet);
    assert.equal(split.id, "c-split-4");
    assert.deepEqual(split.children.map((col) => [col.id, col.props.style, col.children.length]), [
      ["c-col-5", { flex: "2 1 0px", gap: "14px" }, 1], ["c-col-6", { flex: "1 1 0px", gap: "14px", justifyContent: "space-between" }, 2],
    ]);
    const flow = convert(`<div class="f"><p>a</p><p>b</p><p>c</p></div>`, sheet);
    assert.equal(flow.id, "c-flow-4");
    assert.deepEqual(flow.children.map((col) => col.props.style), [{ flex: "0 0 120px", textAlign: "center" },
      { flex: "1 1 0px", gap: "8px" }, { flex: "1 1 0px", gap: "8px" }]);
    const plain = convert(`<div class="p"><p>a</p><p class="wide">w</p><p>b</p></div>`, sheet);
    assert.equal(plain.id, "c-gwrap-7");
    assert.deepEqual(plain.props, { style: { width: "100%", gap: "24px", borderTop: "1px solid var(--color-border)",
      paddingTop: "20px" } });
    assert.deepEqual(plain.children.map((b) => [b.id, b.props.layout.columns, b.children.length]),
      [["c-grid-4", 6, 1], ["c-grid-5", 6, 1], ["c-grid-6", 6, 1]].map(([id, n, k]) => [id, Math.min(n, 5), k]));
  });
});
