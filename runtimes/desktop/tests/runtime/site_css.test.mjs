// The site compiler's CSS subset, called directly: desktop filtering, selectors and the cascade,
// lengths and the other numbers, colours, and the container style mapping.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { SITE_MODULES } from "./driver_harness.mjs";

const css = await import(path.join(SITE_MODULES, "css.mjs"));
const { parseHtml } = await import(path.join(SITE_MODULES, "html.mjs"));

// The elements of an HTML text with their ancestors (root first, the parse root left out).
function elements(html) {
  const out = [];
  const walk = (el, ancestors) => {
    for (const child of el.children) {
      if (child.tag === undefined) continue;
      out.push({ el: child, ancestors });
      walk(child, [...ancestors, child]);
    }
  };
  walk(parseHtml(html), []);
  return out;
}
const find = (list, id) => list.find((e) => e.el.attrs.id === id);
const declsOf = (sheet, html, id) => {
  const e = find(elements(html), id);
  return css.cascade(css.parseSheet(sheet), e.el, e.ancestors);
};

describe("rules", () => {
  test("desktop filter keeps wide-screen media and drops the rest", () => {
    const sheet = `
      /* .gone { color: red } */
      @import url(x.css);
      .a { color: #111 }
      @media (max-width: 700px) { .a { color: #222 } }
      @media (min-width: 900px) { .a { padding: 4px } }
      @media (min-width: 1600px) { .a { margin: 2px } }
      @media (prefers-reduced-motion: reduce) { .a { opacity: 1 } }
      @keyframes spin { from { top: 0 } to { top: 1px } }
      @supports (display: grid) { .a { display: grid } }`;
    const rules = css.parseSheet(sheet);
    assert.deepEqual(rules.map((r) => [r.selector, r.decls]), [
      [".a", { color: "#111" }], [".a", { padding: "4px" }],
    ]);
  });

  test("selector lists, dropped pseudo-classes and :is()", () => {
    const rules = css.parseSheet(`
      .card:hover, .card { color: #123 }
      :is(.x, .y) p { margin: 0 }
      a:focus-visible, p::first-line, .is-rolling b, body:has(.m) i, html, body, * { color: red }
      .z { }
      .w { color: red !important; COLOR : blue ; bad; :x }`);
    assert.deepEqual(rules.map((r) => [r.selector, r.order]), [[".card", 1], [".x p", 2], [".y p", 3], [".w", 4]]);
    assert.deepEqual(rules[3].decls, { color: "blue" });
  });

  test("strings, escapes and nested rules read as a browser reads them", () => {
    const rules = css.parseSheet(`.q { content: "}"; color: #222 } .s { font-family: "a/*b*/c", serif }
      .card { color: red; .title { color: blue } margin: 0 } .u { background: url(data:x;base64,AA==) }`);
    assert.deepEqual(rules.map((r) => [r.selector, r.decls]), [
      [".q", { content: '"}"', color: "#222" }], [".s", { "font-family": '"a/*b*/c", serif' }],
      [".card", { color: "red", margin: "0" }], [".u", { background: "url(data:x;base64,AA==)" }],
    ]);
    const html = `<div id="e" class="md:flex b">x</div>`;
    assert.equal(declsOf(".md\\:flex { display: flex }", html, "e").display, "flex");
    assert.equal(declsOf("div { color: #111 } div:not(.a, .b) { color: #222 }", html, "e").color, "#111");
  });

  test("specificity", () => {
    const rows = [
      ["#a .b c", [1, 1, 1]], ["a:not(.x) b", [0, 1, 2]], ["[data-k] .y:first-child", [0, 3, 0]],
      [".a.b", [0, 2, 0]], ["ul > li", [0, 0, 2]],
    ];
    for (const [selector, spec] of rows) assert.deepEqual(css.specificity(selector), spec, selector);
  });

  test("matching: combinators, attributes, structural pseudo-classes", () => {
    const html = `<main id="m" class="page"><section class="s"><div id="d" data-kind="card-big" lang="en">
      <p id="p1" class="x">a</p><p id="p2">b</p></div></section></main>`;
    const list = elements(html);
    const rows = [
      ["#p1", ".page p", true], ["#p1", ".page > p", false], ["#p1", ".s > div > p", true],
      ["#p1", "main p.x", true], ["#p1", ".x + p", false], ["#p2", ".x ~ p", false], ["#p2", ".x + p", false],
      ["#d", "[data-kind*=zzz]", true], ["#d", "[data-kind~=zzz]", true], ["#d", "[data-kind^=card]", true],
      ["#d", "[data-kind$='big']", true], ["#d", '[data-kind="card"]', false], ["#d", "[data-other]", false],
      ["#p1", "p:first-child", true], ["#p2", "p:first-child", false], ["#p2", "p:last-child", true],
      ["#p1", "p:not(.x)", false], ["#p2", "p:not(.x)", true], ["#p1", "p:nth-child(1)", false],
      ["#d", "div:lang(en)", false], ["#d", "div:has(p)", false], ["#p1", "p:checked", false], ["#p1", "P", true],
      ["#p1", "*", true], ["#p1", ".s .page p", false],
    ];
    for (const [id, selector, expected] of rows) {
      const e = find(list, id.slice(1));
      assert.equal(css.matchSelector(e.el, e.ancestors, selector), expected, `${id} ${selector}`);
    }
  });

  test("cascade order: specificity, then the later rule", () => {
    const html = `<div id="box" class="a b">x</div>`;
    assert.equal(declsOf(".a.b { color: #111 } .a { color: #222 }", html, "box").color, "#111");
    assert.equal(declsOf(".a { color: #111 } .b { color: #222 }", html, "box").color, "#222");
    assert.equal(declsOf("#box { color: #333 } .a.b { color: #111 }", html, "box").color, "#333");
    assert.equal(declsOf("div { color: #444; gap: 1px } .a { color: #555 }", html, "box").gap, "1px");
  });
});

describe("numbers", () => {
  test("lengths", () => {
    const rows = [
      ["clamp(2rem, 5vw, 4rem)", 59], ["clamp(10px,1vw,20px)", 12], ["font: 600 clamp(1rem, 50vw, 30px)/1.2 x", 30],
      ["1.5rem", 24], ["0.875em", 14], [".5em", 8], ["12.5px", 12.5], ["-4px", -4], ["0", 0], ["50%", undefined],
      ["calc(1px + 2px)", undefined], ["", undefined], [undefined, undefined], ["1".repeat(126) + "px", Number("1".repeat(126))],
      ["1".repeat(127) + "px", undefined], ["3vh", undefined],
    ];
    for (const [text, expected] of rows) assert.equal(css.evalLength(text), expected, String(text));
    assert.equal(css.evalLength("2em", 20), 40);
  });

  test("margins", () => {
    const rows = [
      [{ margin: "8px 0 64px" }, { top: 8, bottom: 44 }], [{ margin: "12px" }, { top: 12, bottom: 12 }],
      [{ margin: "3px 9px" }, { top: 3, bottom: 3 }], [{ margin: "4px", "margin-block": "2px 50px" }, { top: 2, bottom: 44 }],
      [{ margin: "10px", "margin-top": "auto" }, { top: 0, bottom: 10 }], [{ "margin-bottom": "-8px" }, { top: 0, bottom: 0 }],
      [{ "margin-top": "1.5em" }, { top: 24, bottom: 0 }],
    ];
    for (const [decls, expected] of rows) assert.deepEqual(css.margins(decls), expected, JSON.stringify(decls));
  });

  test("font size, line height and weight", () => {
    assert.equal(css.fontSize({ "font-size": "1.25rem" }), 20);
    assert.equal(css.fontSize({ font: "700 clamp(2rem, 5vw, 4rem)/1.1 serif" }), 59);
    assert.equal(css.fontSize({ font: "500 18px/1.4 var(--font-utility)" }), 18);
    assert.equal(css.fontSize({ "font-size": "inherit", font: "600 1rem sans" }), 16);
    assert.equal(css.fontSize({ "font-size": "larger" }), undefined);
    assert.equal(css.lineHeight({ "line-height": "1.5" }), 1.5);
    assert.equal(css.lineHeight({ "line-height": "2px" }), undefined);
    assert.equal(css.lineHeight({ "line-height": "3", font: "1rem/1.3 x" }), 1.3);
    const weights = [["700", "bold"], ["Bold", "bold"], ["650", "semibold"], ["medium", "medium"], ["400", ""]];
    for (const [w, expected] of weights) assert.equal(css.fontWeight({ "font-weight": w }), expected, w);
    assert.equal(css.fontWeight({ font: "600 1rem serif" }), "semibold");
    assert.equal(css.fontWeight({ font: "italic 600 1rem serif" }), "");
  });

  test("grid tracks", () => {
    const rows = [
      ["repeat(auto-fill, minmax(220px, 1fr))", [1, 1, 1, 1].map((weight) => ({ weight }))],
      ["repeat(auto-fit, minmax(400px, 1fr))", [{ weight: 1 }, { weight: 1 }]],
      ["repeat(auto-fit, minmax(12rem, 1fr))", [1, 1, 1].map((weight) => ({ weight }))],
      ["repeat(3, 1fr)", [1, 1, 1].map((weight) => ({ weight }))], ["repeat(9, 1fr)", Array(6).fill({ weight: 1 })],
      ["2fr 1fr", [{ weight: 2 }, { weight: 1 }]], ["1fr 320px", [{ weight: 1 }, { fixed: 320 }]],
      ["auto 0.1fr 30% minmax(0, 2fr) 10em", [{ auto: true }, { weight: 0.15 }, { weight: 0.6 }, { weight: 2 },
        { weight: 1 }]],
      ["none", [{ weight: 1 }]], [undefined, [{ weight: 1 }]], ["1fr", [{ weight: 1 }]],
    ];
    for (const [value, expected] of rows) assert.deepEqual(css.gridTracks(value), expected, String(value));
  });
});

describe("colours", () => {
  const tokens = { "--color-accent": "#0A7", "--color-ink": "var(--color-deep)", "--color-deep": "#123456" };
  test("static colours", () => {
    const rows = [
      ["color-mix(in srgb, black 25%, transparent)", {}, "#bdbebd"],
      ["color-mix(in srgb, #000000 25%, transparent)", {}, "#bdbebd"],
      ["color-mix(in srgb, #ffffff 50%, #000 80%)", {}, "#808080"],
      ["color-mix(in oklab, #fff 50%, #000)", {}, "FB"], ["var(--color-accent)", tokens, "#00aa77"],
      ["var(--color-ink)", tokens, "#123456"], ["var(--missing, #abc)", tokens, "#aabbcc"], ["var(--missing)", tokens, "FB"],
      ["#ABCD", {}, "#aabbcc"], ["#11223344", {}, "#112233"], ["rgb(0,0,0)", {}, "FB"], ["currentColor", {}, "FB"],
      ["", {}, "FB"],
    ];
    for (const [value, t, expected] of rows) assert.equal(css.staticColour(value, "FB", t), expected, value);
    const loop = { "--a": "var(--b)", "--b": "var(--a)" };
    assert.equal(css.staticColour("var(--a)", "FB", loop), "FB");
  });

  test("theme colours keep theme references", () => {
    const rows = [
      ["var(--color-accent)", "var(--color-accent)"], ["var(nope)", "FB"],
      ["color-mix(in srgb, var(--color-accent) 20%, transparent)", "color-mix(in srgb, var(--color-accent) 20%, transparent)"],
      ["color-mix(in srgb, #000 25%, transparent)", "#bdbebd"], ["#FFF", "#ffffff"], ["rgb(1, 2, 3)", "FB"],
      ["transparent", "FB"], ["none", "FB"], ["inherit", "FB"],
    ];
    for (const [value, expected] of rows) assert.equal(css.themeColour(value, "FB", {}), expected, value);
  });
});

describe("container style mapping", () => {
  const mapped = (sheet, html, id, tokens = {}) => {
    const rules = css.parseSheet(sheet);
    const list = elements(html);
    for (const e of list) e.el.decls = css.cascade(rules, e.el, e.ancestors);
    const e = find(list, id);
    return css.containerStyle(e.el, e.el.decls, {}, e.ancestors, tokens);
  };

  test("a flex row with its spacing, border and background", () => {
    const props = mapped(`.r { display: flex; flex-wrap: wrap; gap: 60px; align-items: baseline;
      justify-content: space-between; padding: 50px 40px 8px; border: 1px solid #ccc; border-radius: 40px;
      background: var(--color-surface); overflow: hidden; margin: 8px 0 64px; width: 900px; height: 300px }`,
    `<div id="r" class="r"><i></i></div>`, "r");
    assert.deepEqual(props, {
      layout: { direction: "row", wrap: true, gap: "md" },
      style: { height: "300px", justifyContent: "space-between", alignItems: "center", gap: "44px",
        background: "var(--color-surface)", padding: "44px 32px 8px", marginTop: "8px", marginBottom: "44px",
        border: "1px solid var(--color-border)", borderRadius: "32px", overflow: "hidden" },
    });
  });

  test("shapes, positions, grids and page backgrounds", () => {
    assert.deepEqual(mapped(".e { aspect-ratio: 1; position: relative; place-items: center; border-radius: 50% }",
      `<div id="e" class="e"></div>`, "e").style, { position: "relative", width: "360px", height: "360px",
      margin: "0 auto", justifyContent: "center", alignItems: "center", gap: "14px", borderRadius: "999px",
      scrim: "mint-orb", border: "1px solid var(--color-border)" });
    assert.deepEqual(mapped(".g { display: grid } .sq { aspect-ratio: 1 }", `<div class="g"><div id="s" class="sq"></div></div>`,
      "s").style, { flex: "0 0 112px", width: "112px", height: "112px", overflow: "hidden" });
    assert.deepEqual(mapped(".f { display: flex } .c { flex: 1 1 auto }", `<div class="f"><div id="c" class="c"></div></div>`,
      "c").style, { flex: "1 1 0px" });
    assert.deepEqual(mapped(".p { position: relative } .a { position: absolute; top: 4px; left: 1rem; bottom: 10% }",
      `<div class="p"><div id="a" class="a"></div></div>`, "a").style, { position: "absolute", top: "4px", left: "16px" });
    assert.deepEqual(mapped(".a { position: absolute; inset: 0 }", `<div id="a" class="a"></div>`, "a"), {});
    assert.deepEqual(mapped(".g { display: grid; place-items: center; background: radial-gradient(#fff, #000) }",
      `<div id="g" class="g"></div>`, "g").style, { alignItems: "center", justifyContent: "center", textAlign: "center",
      scrim: "mint-wash", width: "100%" });
    assert.deepEqual(mapped(".b { background: #FCFDFC; border-top: 1px solid red; border-bottom: 0 }",
      `<div id="b" class="b"></div>`, "b").style, { borderTop: "1px solid var(--color-border)", paddingTop: "20px" });
    assert.deepEqual(mapped(".b { background: #eee }", `<div id="b" class="b"></div>`, "b", { "--color-bg": "#eeeeee" }), {});
    assert.deepEqual(mapped("nav { gap: 0 }", `<nav id="n"><a>1</a><a>2</a></nav>`, "n"),
      { layout: { direction: "row", wrap: true, gap: "md" }, style: { gap: "0px" } });
  });
});
