import { test } from "node:test";
import assert from "node:assert/strict";
import { vop } from "./load-module.mjs";

const page = (src, opts = {}) => vop.compileVopPageDslWithMetadata(src, { sourcePath: ".vop/pages/p.vop", ...opts });

test("a node's header gives type, id, main text and props of every value kind", () => {
  const { tree } = page(`
    view #root gap=12 wide=true ratio=-0.5 none=null tags=["a", "b"] style={ padding: "8px", "max-width": 3e2 } {
      text #t "Hello"
      markdown "# Title"
      action #go "Open"
      vop:webview #web url="https://example.org"
    }`);
  assert.deepEqual(tree.props, { gap: 12, wide: true, ratio: -0.5, none: null, tags: ["a", "b"], style: { padding: "8px", "max-width": 300 } });
  assert.deepEqual(tree.children.map((c) => [c.id, c.type, c.props]), [
    ["t", "text", { content: "Hello" }],
    [undefined, "markdown", { content: "# Title" }],
    ["go", "action", { label: "Open" }],
    ["web", "vop:webview", { url: "https://example.org" }],
  ]);
});

test("body clauses fill the node's members, written in the page model's key order", () => {
  const { tree } = page(`
    view #n variant="card" {
      testId "n-test"
      on click { open #n }
      // a comment is not a clause
      visible "$state.open == 'yes'"
      state { open: "yes", count: 0 }
      bindProp { label: "$state.name" }
      bind "profile"
      src "files/readme.md"
      props { extra: 1 }
      ref "content"
      text "child"
    }`);
  assert.deepEqual(Object.keys(tree), ["id", "type", "$ref", "props", "src", "bind", "propBind", "state", "visible", "events", "children", "testId"]);
  assert.deepEqual(tree.props, { variant: "card", extra: 1 });
  assert.equal(tree.visible, "$state.open == 'yes'");
  assert.deepEqual(tree.state, { open: "yes", count: 0 });
  assert.deepEqual(tree.propBind, { label: "$state.name" });
  assert.equal(tree.$ref, "content");
  assert.deepEqual(tree.children, [{ type: "text", props: { content: "child" } }]);
});

test("visible takes a boolean as well as a condition; a bare node has only its type", () => {
  const { tree } = page(`view { divider { visible false } divider }`);
  assert.deepEqual(tree.children, [{ type: "divider", visible: false }, { type: "divider" }]);
  assert.deepEqual(tree, { type: "view", children: tree.children });
});

test("each kind of step compiles to its step object; one step is an object, several a list", () => {
  const { tree } = page(`
    action #a {
      on click {
        navigate "files"
        page "/settings?tab=1"
        set #panel { state: { open: true } }
        set { page: "home" }
        open #drawer; close #dialog
        locale "zh"
        action "open-window" args { tinket: "kel-photos" }
        when "$state.ready" exec "files/list" #list args { path: "/" } reload #list #count then { navigate "done" } result { set #list { state: { rows: "$result.rows" } } step { target: "x" } }
        step { target: "_root", set: { page: "about" }, open: false }
      }
      on hover { navigate "x" }
    }`);
  assert.deepEqual(tree.events.hover, { navigate: "x" });
  assert.deepEqual(tree.events.click, [
    { navigate: "files" },
    { page: "/settings?tab=1" },
    { target: "panel", set: { state: { open: true } } },
    { set: { page: "home" } },
    { target: "drawer", open: true },
    { target: "dialog", close: true },
    { action: "set-locale", locale: "zh" },
    { args: { tinket: "kel-photos" }, action: "open-window" },
    {
      target: "list",
      when: "$state.ready",
      exec: "files/list",
      args: { path: "/" },
      applyResult: [{ target: "list", set: { state: { rows: "$result.rows" } } }, { target: "x" }],
      reloadOnSuccess: ["list", "count"],
      afterSuccess: { navigate: "done" },
    },
    { target: "_root", set: { page: "about" }, open: false },
  ]);
  assert.deepEqual(Object.keys(tree.events.click[8]), ["target", "when", "exec", "args", "applyResult", "reloadOnSuccess", "afterSuccess"]);
});

test("an action step hands its outcome on with then and result, in either order, once each", () => {
  const { tree } = page(`
    action #save "Save" {
      on click {
        action "read-file" args { path: "/Notes/a.md" } result { set #body { state: { value: "$result.content" } } } then { navigate "notes" }
      }
    }`);
  assert.deepEqual(tree.events.click, {
    action: "read-file",
    args: { path: "/Notes/a.md" },
    applyResult: { target: "body", set: { state: { value: "$result.content" } } },
    afterSuccess: { navigate: "notes" },
  });
  assert.throws(() => page(`action { on click { action "write-file" then { navigate "a" } then { navigate "b" } } }`));
});

test("strings: escapes, and text blocks lose their common indentation", () => {
  const { tree } = page(`
    markdown #m {
      props { content: """
        # Title

          indented line
        last
        """ }
    }
    `);
  assert.equal(tree.props.content, "# Title\n\n  indented line\nlast");
  const esc = page(String.raw`text "tab\there \"q\" \u4e2d \\ /* not a comment */"`).tree;
  assert.equal(esc.props.content, 'tab\there "q" 中 \\ /* not a comment */');
});

test("locale tables in a page come back as inline locales, later keys replacing earlier", () => {
  const r = page(`
    locale en { "home.title": "Home", greet: "Hi" }
    view #v { text "$t(home.title)" }
    locale zh { "home.title": "主页" }
    locale en { greet: "Hello" }`);
  assert.deepEqual(r.inlineLocales, { en: { "home.title": "Home", greet: "Hello" }, zh: { "home.title": "主页" } });
});

test("auth-capability props are left out unless the caller allows them", () => {
  const src = `action #a webauthn={ mode: "get" } formSubmit=true popup="x" postMessageToOpener=true postMessageOnSuccess=true
    serviceCall="svc" persistPreference=true walletLocale="en" walletAppInfo={} walletMemberAppInfo={} mobileFirst=true
    pickFile=true poll={ serviceCall: "s", intervalMs: 500 } label="Sign in" other={ serviceCall: "kept" }`;
  const stripped = page(src).tree.props;
  assert.deepEqual(stripped, { poll: { intervalMs: 500 }, label: "Sign in", other: { serviceCall: "kept" } });
  const refused = page(src, { allowAuthCapabilities: false }).tree.props;
  assert.deepEqual(refused, stripped);
  const kept = page(src, { allowAuthCapabilities: true }).tree.props;
  assert.equal(Object.keys(kept).length, 15);
  assert.deepEqual(kept.poll, { serviceCall: "s", intervalMs: 500 });
  // Nested nodes are covered too.
  const nested = page(`view { view { action pickFile=true label="x" } }`).tree;
  assert.deepEqual(nested.children[0].children[0].props, { label: "x" });
});

test("unknown node types fail unless validation is off or they are listed as custom primitives", () => {
  assert.throws(() => page(`view { hero "x" }`), /p\.vop:1:8: unknown node type "hero"; expected .*customPrimitives/);
  assert.equal(page(`view { hero "x" }`, { customPrimitives: ["hero"] }).tree.children[0].type, "hero");
  assert.equal(page(`hero "x"`, { validate: false }).tree.type, "hero");
});

test("several root nodes fail, or come back inside one plain view when allowed", () => {
  assert.throws(() => page(`view #a\nview #b`), /p\.vop:2:1: a second root node; expected one root node per page/);
  const { tree } = page(`section #a\nsection #b`, { allowMultipleRoots: true });
  assert.deepEqual(tree, { type: "view", children: [{ id: "a", type: "section" }, { id: "b", type: "section" }] });
  assert.deepEqual(page(`section #a`, { allowMultipleRoots: true }).tree, { id: "a", type: "section" });
});

test("a wrapper must hold the slot where the page is drawn", () => {
  const w = vop.compileVopWrapperDslWithMetadata(`view #shell { action "Home" slot }`, { sourcePath: ".vop/shell.vop" });
  assert.deepEqual(w.tree.children[1], { id: "content", type: "view", $ref: "content" });
  assert.deepEqual(w.inlineLocales, {});
  const viaRef = vop.compileVopWrapperDslWithMetadata(`view { view #main { ref "content" } }`);
  assert.equal(viaRef.tree.children[0].$ref, "content");
  assert.throws(() => vop.compileVopWrapperDslWithMetadata(`view #shell { text "x" }`, { sourcePath: ".vop/shell.vop" }),
    /\.vop\/shell\.vop:1:1: the wrapper has no place for the page; expected a "slot"/);
});

test("errors name the file, line and column and say what was expected", () => {
  const cases = [
    ["", "1:1", /the file holds no node; expected one root node/],
    ["view {", "1:7", /expected a child node, a clause .* or "}" to close the node, found end of file/],
    ["view #", "1:7", /expected a node id after "#", found end of file/],
    ['text "open', "1:6", /string is never closed; expected a closing "/],
    ['text """open', "1:6", /text block is never closed/],
    ["view /* x", "1:6", /comment is never closed/],
    ["view gap=12px", "1:10", /malformed number "12p"/],
    ["view gap=", "1:10", /expected a value \(a string, a number/],
    ['view style={ a: 1, a: 2 }', "1:20", /duplicate key "a"; expected each key once/],
    ["view a=1 a=2", "1:10", /prop "a" is given twice/],
    ["view gap: 3", "1:9", /props are written key=value; expected "=" after the prop name "gap"/],
    ["view { state [1] }", "1:14", /expected an \{object\} of initial state/],
    ["view { state {} state {} }", "1:17", /"state" is given twice in this node/],
    ["view { on click { } }", "1:17", /no steps; expected at least one step/],
    ["view { on click { jump \"x\" } }", "1:19", /expected a step \(navigate/],
    ["view { on click { navigate 3 } }", "1:28", /expected the page to open, as a string/],
    ["view { on click {navigate \"a\"} on click {navigate \"b\"} }", "1:35", /event "click" is bound twice/],
    ["view { on click { step { goto: 1 } } }", "1:24", /unknown step key "goto"; expected one of target, when/],
    ["view { on click { step { open: \"yes\" } } }", "1:24", /step key "open" is not true or false/],
    ["view { on click { exec \"a\" args 1 args 2 } }", "1:35", /"args" is given twice for this exec/],
    ["view { bindProp { a: 1 } }", "1:17", /bindProp "a" is not a string/],
    ["view { text \"\\q\" }", "1:14", /unknown escape \\q/],
    ["locale en { k: 1 }\nview", "1:11", /translation "k" of locale en is not text/],
    ["state { }", "1:1", /expected a node type \(clauses such as state/],
    ["view ~", "1:6", /unexpected character "~"/],
    ["view { on { navigate \"x\" } }", "1:11", /expected an event name such as click/],
    ["view { on click { open panel } }", "1:24", /expected "#" and the id of the target node/],
    ["view { on click { set #p [1] } }", "1:26", /expected an \{object\} of changes/],
    ["view { on click { when \"a\" when \"b\" navigate \"x\" } }", "1:19", /a step has two conditions/],
    ["view { on click { exec \"a\" reload } }", "1:35", /expected "#" and the id of the target node/],
    ["view { src 3 }", "1:12", /expected a string after "src"/],
    ["view { include 3 }", "1:16", /expected the path of the included file as a string/],
    ["locale __proto__ { }\nview", "1:8", /"__proto__" cannot name a locale/],
  ];
  for (const [src, at, re] of cases) {
    assert.throws(() => page(src), (e) => {
      assert.equal(e.name, "VopDslError", src);
      assert.ok(e.message.startsWith(`.vop/pages/p.vop:${at}: `), `${src}: ${e.message}`);
      assert.match(e.message, re, src);
      assert.equal(`${e.line}:${e.column}`, at);
      assert.equal(e.file, ".vop/pages/p.vop");
      assert.ok(e.expected.length > 0);
      return true;
    });
  }
});

test("trees nest at most 120 levels deep, counting nodes, their children and values", () => {
  const nest = (n, inner = "") => "view {".repeat(n) + inner + "}".repeat(n);
  // Each node takes two levels: 60 nested nodes fit, the 61st does not.
  assert.doesNotThrow(() => page(nest(60)));
  assert.throws(() => page(nest(61)), /p\.vop:1:361: the tree nests deeper than 120 levels; expected at most 120 levels/);
  assert.throws(() => page(nest(59, "text style=" + "[".repeat(3) + "]".repeat(3))), /nests deeper than 120 levels/);
  // Far deeper input fails the same way instead of exhausting the stack.
  assert.throws(() => page(nest(5000)), /nests deeper than 120 levels/);
});

test("without a source path errors still carry a position", () => {
  assert.throws(() => vop.compileVopPageDslWithMetadata("view {\n  text 1\n}"), (e) => e.message.startsWith("<source>:2:8: "));
});

test("keys such as __proto__ stay plain data", () => {
  const { tree } = page(`view "__proto__"={ polluted: true } { state { __proto__: 1 } }`);
  assert.deepEqual(Object.keys(tree.props), ["__proto__"]);
  assert.equal({}.polluted, undefined);
  assert.equal(JSON.parse(JSON.stringify(tree)).state.__proto__, 1);
});

test("site layouts are normalised to plain line breaks", () => {
  assert.equal(vop.normalizeWebLayoutDslSource("\uFEFFweb-page {\r\n  section\r}\n"), "web-page {\n  section\n}\n");
  const layout = vop.normalizeWebLayoutDslSource("\uFEFFweb-page {\r\n  section #a\r\n  hero\r\n}");
  assert.throws(() => page(layout), /p\.vop:3:3: unknown node type "hero"/);
});
