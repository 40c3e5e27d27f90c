import { test } from "node:test";
import assert from "node:assert/strict";
import { vop } from "./load-module.mjs";

const app = (src, opts = {}) => vop.compileVopDsl(src, { sourcePath: ".vop/app.vop", validate: false, customPrimitives: ["auto-surface"], ...opts });

test("an app source gives the manifest, its pages and its locale tables", () => {
  const r = app(`
    title "My Computer"
    defaultPage "home"
    tone "clean"; palette "blue"; fontPair "precision-ui"; mode "light"
    locales ["en", "zh"]
    contextChat { enabled: true }
    page home "pages/home.vop" title="$t(nav.home)"
    page files "./pages/files.vop" wrapper=false access={ requireLogin: true } explorer={ view: "list" }
    page settings title="Settings" configDir="~/.kel"
    wrapper "shell.vop"
    locale en { "nav.home": "Home" }
    locale zh { "nav.home": "主页" }
  `);
  assert.deepEqual(r.app, {
    defaultPage: "home",
    title: "My Computer",
    tone: "clean",
    palette: "blue",
    fontPair: "precision-ui",
    mode: "light",
    locales: ["en", "zh"],
    contextChat: { enabled: true },
    pages: {
      home: { tree: "pages/home.vop", title: "$t(nav.home)" },
      files: { tree: "./pages/files.vop", wrapper: false, access: { requireLogin: true }, explorer: { view: "list" } },
      settings: { title: "Settings", configDir: "~/.kel" },
    },
    wrapper: "shell.vop",
  });
  assert.deepEqual(r.inlineLocales, { en: { "nav.home": "Home" }, zh: { "nav.home": "主页" } });
  assert.equal(r.pages, undefined);
  assert.equal(r.wrapper, undefined);
});

test("inline pages and an inline wrapper are compiled with the app", () => {
  const r = app(`
    page about { view #about { text "About" action "x" webauthn=true } }
    wrapper { view #shell { slot } }
  `);
  assert.equal(r.app.defaultPage, "about");
  assert.deepEqual(r.app.pages, { about: { tree: "app.vop#about" } });
  assert.deepEqual(r.pages.about.children[0], { type: "text", props: { content: "About" } });
  assert.deepEqual(r.pages.about.children[1].props, { label: "x" }, "auth capabilities are refused by default");
  assert.equal(app(`page a { action webauthn=true }`, { allowAuthCapabilities: true }).pages.a.props.webauthn, true);
  assert.deepEqual(r.wrapper, { id: "shell", type: "view", children: [{ id: "content", type: "view", $ref: "content" }] });
  assert.equal(r.app.wrapper, undefined);
});

test("a pages pattern adds every listed file; a declared page keeps its own entry", () => {
  const asked = [];
  const resolvePages = (pattern) => {
    asked.push(pattern);
    return [{ name: "a", tree: "pages/a.vop" }, { name: "home", tree: "pages/home.vop" }, { name: "", tree: "x" }];
  };
  const r = app(`pages "pages/*.vop"\npage home "pages/start.vop" title="Start"`, { resolvePages });
  assert.deepEqual(asked, ["pages/*.vop"]);
  assert.deepEqual(r.app.pages, { a: { tree: "pages/a.vop" }, home: { tree: "pages/start.vop", title: "Start" } });
  assert.equal(r.app.defaultPage, "a", "the first page named is the default when none is given");
});

test("a failing pages pattern is reported at the pattern", () => {
  const resolvePages = (p) => {
    throw new Error(`Unsupported pages glob: ${p}`);
  };
  assert.throws(() => app(`title "x"\npages "pages/**/a*.vop"`, { resolvePages }),
    /VopDslError: \.vop\/app\.vop:2:7: cannot list "pages\/\*\*\/a\*\.vop": Unsupported pages glob: pages\/\*\*\/a\*\.vop; expected/);
  assert.throws(() => app(`pages "pages/*.vop"`), /app\.vop:1:7: cannot list "pages\/\*\.vop": no page lister was given/);
});

test("app errors name the position and what was expected", () => {
  const cases = [
    [`title "a"\ntitle "b"`, "2:1", /"title" is given twice/],
    [`title 3`, "1:7", /"title" is not a string; expected a string for "title"/],
    [`locales "en"`, "1:9", /locales is not a list of locale codes/],
    [`page a "x.vop"\npage a "y.vop"`, "2:6", /page "a" is declared twice/],
    [`page a "x.vop" { view }`, "1:16", /has both a file and an inline tree/],
    [`page a { }`, "1:8", /the page holds no node/],
    [`page a { view view }`, "1:15", /a second root node/],
    [`wrapper { view }`, "1:9", /the wrapper has no place for the page/],
    [`wrapper 3`, "1:9", /expected a wrapper file path string or an inline \{ tree \}/],
    [`title "only"`, "1:13", /the app names no page; expected a defaultPage or at least one "page"/],
    [`view #home`, "1:1", /expected an app statement/],
    [`page a title=`, "1:14", /expected a value/],
  ];
  for (const [src, at, re] of cases) {
    assert.throws(() => app(src), (e) => {
      assert.ok(e.message.startsWith(`.vop/app.vop:${at}: `), `${src}: ${e.message}`);
      assert.match(e.message, re, src);
      return true;
    });
  }
});

test("a palette given as an object is passed on as written", () => {
  const r = app(`palette { name: "teal", accent: "#0aa" }\npage a "a.vop"`);
  assert.deepEqual(r.app.palette, { name: "teal", accent: "#0aa" });
});
