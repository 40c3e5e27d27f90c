// The page-language compiler: page, wrapper and app sources to page trees and manifests.

import { type Token, VopDslError, describeToken, tokenize } from "./lexer.ts";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };
type Locales = Record<string, Record<string, string>>;

export interface IncludedSource {
  sourcePath: string;
  source: string;
}

// Given a specifier and the including file's package-relative path, gives the included file, or
// nothing when it cannot be found.
export type ResolveInclude = (specifier: string, fromSourcePath: string | undefined) => IncludedSource | undefined | null;

export interface PagesGlobEntry {
  name: string;
  tree: string;
}

export interface CompileOptions {
  sourcePath?: string;
  validate?: boolean;
  allowAuthCapabilities?: boolean;
  customPrimitives?: string[];
  resolveInclude?: ResolveInclude;
  resolvePages?: (pattern: string) => PagesGlobEntry[];
  allowMultipleRoots?: boolean;
}

export interface CompiledPage {
  tree: JsonObject;
  inlineLocales: Locales;
}

export interface CompiledApp {
  app: JsonObject;
  inlineLocales: Locales;
  pages?: Record<string, JsonObject>;
  wrapper?: JsonObject;
}

// Node types the renderer draws; with validation on, any other type is a compile error unless the
// caller lists it in customPrimitives.
const KNOWN_NODE_TYPES = new Set([
  "voice-input", "app-shell", "wm", "wm-surface", "app-header", "app-footer", "view", "text", "markdown",
  "action", "input", "textarea", "chip", "media", "table", "key-value-list", "entity-overview", "chart",
  "surface", "editor", "auto-surface", "comments-surface", "chat", "agent", "terminal", "map", "globe",
  "calendar", "canvas", "moonphase", "natal-chart", "tinket-embed", "vc-card", "chain-entity", "chain-tx",
  "guard-dsl", "lineage-map", "finance-chart", "calendar-heatmap", "treemap", "topology", "dual-timeline",
  "ticker", "media-player", "photo-story", "deck", "world-stage", "sky-dome", "grid-board", "arcade-machine",
  "zone-stack", "spectator-pool", "hox-list", "hox-stat", "hox-preview", "overlay", "time", "acquire-from",
  "locale-switcher", "auto-fire", "tooltip", "divider", "web-page", "web-layout", "section", "component",
  "web-component", "frame", "webview", "vop:webview", "widget",
]);

// Props that drive sign-in flows; only a trusted caller may have them in its trees.
const AUTH_CAPABILITY_PROPS = [
  "webauthn", "formSubmit", "popup", "postMessageToOpener", "postMessageOnSuccess", "serviceCall",
  "persistPreference", "walletLocale", "walletAppInfo", "walletMemberAppInfo", "mobileFirst", "pickFile",
];

// The prop a string written right after a node's type (and id) goes to.
const MAIN_TEXT_PROP: Record<string, string> = { text: "content", markdown: "content" };

const NODE_CLAUSES = new Set(["state", "props", "visible", "src", "bind", "bindProp", "ref", "testId", "on", "include", "slot"]);

const STEP_KEYS = [
  "target", "when", "set", "exec", "args", "applyResult", "reloadOnSuccess", "afterSuccess", "navigate",
  "page", "action", "locale", "open", "close",
];
const STEP_TEXT_KEYS = new Set(["target", "when", "exec", "navigate", "page", "action", "locale"]);

const MAX_INCLUDE_DEPTH = 16;
// Nesting of nodes, lists and objects in one tree. The program reads a compiled app as one JSON
// record of at most 127 levels, a page sitting two levels down; deeper trees could never be read.
const MAX_TREE_DEPTH = 120;

interface Settings {
  validate: boolean;
  allowAuth: boolean;
  customPrimitives: Set<string>;
  resolveInclude?: ResolveInclude;
  resolvePages?: (pattern: string) => PagesGlobEntry[];
}

function settingsFrom(options: CompileOptions = {}): Settings {
  return {
    validate: options.validate !== false,
    allowAuth: options.allowAuthCapabilities === true,
    customPrimitives: new Set(Array.isArray(options.customPrimitives) ? options.customPrimitives : []),
    resolveInclude: typeof options.resolveInclude === "function" ? options.resolveInclude : undefined,
    resolvePages: typeof options.resolvePages === "function" ? options.resolvePages : undefined,
  };
}

function fileLabel(options: CompileOptions | undefined): string {
  return options?.sourcePath && options.sourcePath.length > 0 ? options.sourcePath : "<source>";
}

function isPlainObject(v: unknown): v is JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// One file being parsed. Included files get a parser of their own that shares the settings, the
// locale tables and the include chain.
class Parser {
  private pos = 0;
  // JSON nesting reached so far, counted across includes.
  depth = 0;
  private readonly tokens: Token[];

  constructor(
    source: string,
    readonly file: string,
    readonly sourcePath: string | undefined,
    readonly settings: Settings,
    readonly locales: Locales,
    readonly includeChain: string[],
  ) {
    if (typeof source !== "string") {
      throw new VopDslError(file, 1, 1, "source is not text", "the source as a string");
    }
    this.tokens = tokenize(source, file);
  }

  // ---- token helpers ----

  peek(offset = 0): Token {
    return this.tokens[Math.min(this.pos + offset, this.tokens.length - 1)];
  }

  next(): Token {
    const t = this.peek();
    if (t.kind !== "eof") this.pos++;
    return t;
  }

  atPunct(p: string, offset = 0): boolean {
    const t = this.peek(offset);
    return t.kind === "punct" && t.value === p;
  }

  atWord(w: string, offset = 0): boolean {
    const t = this.peek(offset);
    return t.kind === "ident" && t.value === w;
  }

  atEnd(): boolean {
    return this.peek().kind === "eof";
  }

  fail(t: Token, problem: string, expected: string): never {
    throw new VopDslError(this.file, t.line, t.column, problem, expected);
  }

  unexpected(expected: string, t: Token = this.peek()): never {
    this.fail(t, `expected ${expected}, found ${describeToken(t)}`, expected);
  }

  expectPunct(p: string, expected = `"${p}"`): Token {
    if (!this.atPunct(p)) this.unexpected(expected);
    return this.next();
  }

  expectString(expected: string): string {
    const t = this.peek();
    if (t.kind !== "string") this.unexpected(expected);
    this.next();
    return t.value;
  }

  expectName(expected: string): Token {
    const t = this.peek();
    if (t.kind !== "ident" && t.kind !== "string") this.unexpected(expected);
    return this.next();
  }

  skipSemicolons(): void {
    while (this.atPunct(";")) this.next();
  }

  // ---- values ----

  parseValue(): Json {
    const t = this.peek();
    if (t.kind === "string") {
      this.next();
      return t.value;
    }
    if (t.kind === "number") {
      this.next();
      return Number(t.value);
    }
    if (t.kind === "ident" && (t.value === "true" || t.value === "false" || t.value === "null")) {
      this.next();
      return t.value === "null" ? null : t.value === "true";
    }
    if (this.atPunct("[")) return this.parseArray();
    if (this.atPunct("{")) return this.parseObject();
    this.unexpected("a value (a string, a number, true, false, null, a [list] or an {object})");
  }

  // Runs a parse one or more levels deeper, refusing trees the program could not read back.
  nested<T>(levels: number, parse: () => T): T {
    if (this.depth + levels > MAX_TREE_DEPTH) {
      this.fail(this.peek(), `the tree nests deeper than ${MAX_TREE_DEPTH} levels`, `at most ${MAX_TREE_DEPTH} levels of nodes, lists and objects`);
    }
    this.depth += levels;
    try {
      return parse();
    } finally {
      this.depth -= levels;
    }
  }

  parseArray(): Json[] {
    return this.nested(1, () => this.parseArrayBody());
  }

  parseObject(): JsonObject {
    return this.nested(1, () => this.parseObjectBody());
  }

  private parseArrayBody(): Json[] {
    this.expectPunct("[");
    const out: Json[] = [];
    while (!this.atPunct("]")) {
      if (this.atEnd()) this.unexpected('a value or "]"');
      out.push(this.parseValue());
      if (this.atPunct(",")) this.next();
    }
    this.next();
    return out;
  }

  private parseObjectBody(): JsonObject {
    this.expectPunct("{");
    const out: JsonObject = {};
    while (!this.atPunct("}")) {
      const keyTok = this.peek();
      if (keyTok.kind !== "ident" && keyTok.kind !== "string") this.unexpected('a key or "}"');
      this.next();
      if (Object.prototype.hasOwnProperty.call(out, keyTok.value)) {
        this.fail(keyTok, `duplicate key "${keyTok.value}"`, "each key once in an object");
      }
      this.expectPunct(":", `":" after the key "${keyTok.value}"`);
      setOwn(out, keyTok.value, this.parseValue());
      if (this.atPunct(",")) this.next();
    }
    this.next();
    return out;
  }

  // ---- nodes ----

  // One item at the top of a page, wrapper or included file: a node, a locale table or an
  // include. Gives the nodes it adds.
  parseTopLevelItem(): JsonObject[] {
    if (this.atWord("locale") && this.peek(1).kind !== "punct") {
      this.parseLocaleBlock();
      return [];
    }
    return this.atWord("include") ? this.parseInclude() : [this.parseNode()];
  }

  parseTopLevel(): JsonObject[] {
    const roots: JsonObject[] = [];
    this.skipSemicolons();
    while (!this.atEnd()) {
      roots.push(...this.parseTopLevelItem());
      this.skipSemicolons();
    }
    return roots;
  }

  parseLocaleBlock(): void {
    this.next(); // locale
    const nameTok = this.expectName('a locale code such as en or "zh"');
    const code = nameTok.value;
    if (code === "" || code === "__proto__" || code === "constructor" || code === "prototype") {
      this.fail(nameTok, `"${code}" cannot name a locale`, "a locale code such as en or zh");
    }
    const tableTok = this.peek();
    const table = this.parseObject();
    const target = this.locales[code] ?? (this.locales[code] = Object.create(null) as Record<string, string>);
    for (const [key, value] of Object.entries(table)) {
      if (typeof value !== "string") {
        this.fail(tableTok, `translation "${key}" of locale ${code} is not text`, "a string for every translation key");
      }
      target[key] = value;
    }
  }

  parseInclude(): JsonObject[] {
    const kw = this.next(); // include
    const specTok = this.peek();
    const spec = this.expectString('the path of the included file as a string, such as "../views/header.vop"');
    if (!this.settings.resolveInclude) {
      this.fail(kw, `cannot include "${spec}": no include reader was given to the compiler`, "a compile with includes loaded");
    }
    if (this.includeChain.length > MAX_INCLUDE_DEPTH) {
      this.fail(kw, `includes nest deeper than ${MAX_INCLUDE_DEPTH} files`, `at most ${MAX_INCLUDE_DEPTH} nested includes`);
    }
    let found: IncludedSource | undefined | null;
    try {
      found = this.settings.resolveInclude(spec, this.sourcePath);
    } catch (e) {
      this.fail(specTok, `cannot include "${spec}": ${(e as Error)?.message ?? String(e)}`, "a file inside the package");
    }
    if (!found || typeof found.source !== "string") {
      this.fail(specTok, `included file "${spec}" was not found`, "an existing .vop file inside the package");
    }
    const childPath = found.sourcePath;
    if (this.includeChain.includes(childPath)) {
      this.fail(specTok, `include cycle: ${[...this.includeChain, childPath].join(" -> ")}`, "includes that do not include themselves");
    }
    const child = new Parser(found.source, childPath, childPath, this.settings, this.locales, [...this.includeChain, childPath]);
    child.depth = this.depth;
    return child.parseTopLevel();
  }

  parseNodeType(): Token {
    const t = this.peek();
    if (t.kind !== "ident" || t.value === "true" || t.value === "false" || t.value === "null") {
      this.unexpected("a node type such as view, text, action or input");
    }
    if (NODE_CLAUSES.has(t.value) && t.value !== "slot") {
      this.unexpected("a node type (clauses such as state, visible and on belong inside a node's braces)");
    }
    this.next();
    // A namespaced type such as vop:webview is written without spaces around the colon.
    if (this.atPunct(":")) {
      const colon = this.peek();
      const rest = this.peek(1);
      if (colon.line === t.line && colon.column === t.column + t.value.length && rest.kind === "ident" &&
          rest.line === colon.line && rest.column === colon.column + 1) {
        this.next();
        this.next();
        return { ...t, value: `${t.value}:${rest.value}` };
      }
    }
    return t;
  }

  // A node takes two levels: its object and its list of children.
  parseNode(): JsonObject {
    return this.nested(2, () => this.parseNodeInner());
  }

  private parseNodeInner(): JsonObject {
    const typeTok = this.parseNodeType();
    if (typeTok.value === "slot") {
      // The place in a wrapper where the current page is drawn.
      return { id: "content", type: "view", $ref: "content" };
    }
    const type = typeTok.value;
    if (this.settings.validate && !KNOWN_NODE_TYPES.has(type) && !this.settings.customPrimitives.has(type)) {
      this.fail(typeTok, `unknown node type "${type}"`, "a node type the renderer draws (view, text, action, input, …) or one listed in customPrimitives");
    }
    const node = new NodeBuilder(type);
    if (this.atPunct("#")) {
      this.next();
      node.id = this.expectName("a node id after \"#\"").value;
    }
    const props: JsonObject = {};
    const propTokens: Record<string, Token> = {};
    if (this.peek().kind === "string" && !this.atPunct("=", 1)) {
      const key = MAIN_TEXT_PROP[type] ?? "label";
      propTokens[key] = this.peek();
      setOwn(props, key, this.next().value);
    }
    while ((this.peek().kind === "ident" || this.peek().kind === "string") && this.atPunct("=", 1)) {
      const keyTok = this.next();
      this.next(); // =
      if (Object.prototype.hasOwnProperty.call(props, keyTok.value)) {
        this.fail(keyTok, `prop "${keyTok.value}" is given twice`, "each prop once per node");
      }
      propTokens[keyTok.value] = keyTok;
      setOwn(props, keyTok.value, this.parseValue());
    }
    // "gap: 3" is a prop written the object way; "vop:webview" right after is a sibling's type.
    if (this.peek().kind === "ident" && this.atPunct(":", 1) && this.peek(2).kind !== "ident") {
      this.fail(this.peek(1), `props are written key=value`, `"=" after the prop name "${this.peek().value}"`);
    }
    node.props = props;
    if (this.atPunct("{")) this.parseNodeBody(node, propTokens);
    return node.finish(this.settings.allowAuth);
  }

  parseNodeBody(node: NodeBuilder, propTokens: Record<string, Token>): void {
    this.expectPunct("{");
    const seen = new Set<string>();
    const once = (t: Token) => {
      if (seen.has(t.value)) this.fail(t, `"${t.value}" is given twice in this node`, `one "${t.value}" per node`);
      seen.add(t.value);
    };
    this.skipSemicolons();
    while (!this.atPunct("}")) {
      if (this.atEnd()) this.unexpected('a child node, a clause (state, visible, on, …) or "}" to close the node');
      const t = this.peek();
      if (t.kind === "ident" && NODE_CLAUSES.has(t.value) && t.value !== "slot") {
        switch (t.value) {
          case "state":
            once(this.next());
            if (!this.atPunct("{")) this.unexpected("an {object} of initial state");
            node.state = this.parseObject();
            break;
          case "props": {
            this.next();
            if (!this.atPunct("{")) this.unexpected("an {object} of props");
            const objTok = this.peek();
            for (const [k, v] of Object.entries(this.parseObject())) {
              if (Object.prototype.hasOwnProperty.call(node.props, k)) {
                this.fail(propTokens[k] ?? objTok, `prop "${k}" is given twice`, "each prop once per node");
              }
              setOwn(node.props, k, v);
            }
            break;
          }
          case "visible":
            once(this.next());
            node.visible = this.parseValue();
            break;
          case "src":
          case "bind":
          case "ref":
          case "testId": {
            once(this.next());
            const v = this.expectString(`a string after "${t.value}"`);
            if (t.value === "src") node.src = v;
            else if (t.value === "bind") node.bind = v;
            else if (t.value === "ref") node.ref = v;
            else node.testId = v;
            break;
          }
          case "bindProp": {
            once(this.next());
            const objTok = this.peek();
            if (!this.atPunct("{")) this.unexpected("an {object} from prop name to a string");
            const obj = this.parseObject();
            for (const [k, v] of Object.entries(obj)) {
              if (typeof v !== "string") this.fail(objTok, `bindProp "${k}" is not a string`, "a string for every bindProp entry");
            }
            node.propBind = obj;
            break;
          }
          case "on": {
            this.next();
            const nameTok = this.expectName("an event name such as click or change");
            if (node.events && Object.prototype.hasOwnProperty.call(node.events, nameTok.value)) {
              this.fail(nameTok, `event "${nameTok.value}" is bound twice`, "one binding per event");
            }
            node.events ??= {};
            setOwn(node.events, nameTok.value, this.parseStepBlock());
            break;
          }
          case "include":
            node.children.push(...this.parseInclude());
            break;
        }
      } else {
        node.children.push(this.parseNode());
      }
      this.skipSemicolons();
    }
    this.next();
    node.hasChildrenBlock = true;
  }

  // ---- events ----

  // One step stays an object; several become a list.
  // The events object and a list of steps take two levels.
  parseStepBlock(): Json {
    return this.nested(2, () => this.parseStepBlockInner());
  }

  private parseStepBlockInner(): Json {
    const open = this.peek();
    this.expectPunct("{", '"{" to start the steps');
    const steps: JsonObject[] = [];
    this.skipSemicolons();
    while (!this.atPunct("}")) {
      steps.push(this.parseStep());
      this.skipSemicolons();
    }
    this.next();
    if (steps.length === 0) this.fail(open, "no steps", "at least one step (navigate, set, open, close, exec, locale, action, step)");
    return steps.length === 1 ? steps[0] : steps;
  }

  parseTarget(): string {
    this.expectPunct("#", '"#" and the id of the target node');
    return this.expectName("the id of the target node").value;
  }

  parseStep(): JsonObject {
    const t = this.peek();
    const expected = "a step (navigate, page, set, open, close, exec, locale, action, step or when)";
    if (t.kind !== "ident") this.unexpected(expected);
    this.next();
    switch (t.value) {
      case "when": {
        const cond = this.expectString('a condition string after "when"');
        const step = this.parseStep();
        if (step.when !== undefined) this.fail(t, "a step has two conditions", "one when per step");
        return orderStep({ ...step, when: cond });
      }
      case "navigate":
        return { navigate: this.expectString('the page to open, as a string, after "navigate"') };
      case "page":
        return { page: this.expectString('the page to open, as a string, after "page"') };
      case "set": {
        const step: JsonObject = {};
        if (this.atPunct("#")) step.target = this.parseTarget();
        if (!this.atPunct("{")) this.unexpected("an {object} of changes such as { state: { open: true } }");
        step.set = this.parseObject();
        return step;
      }
      case "open":
        return { target: this.parseTarget(), open: true };
      case "close":
        return { target: this.parseTarget(), close: true };
      case "locale":
        return { action: "set-locale", locale: this.expectString('a locale code string after "locale"') };
      case "action": {
        const step: JsonObject = { action: this.expectString('an action name string after "action"') };
        if (this.atPunct("#")) step.target = this.parseTarget();
        if (this.atWord("args")) {
          this.next();
          step.args = this.parseValue();
        }
        // File actions hand their outcome on like an exec does.
        while ((this.atWord("then") && step.afterSuccess === undefined) ||
               (this.atWord("result") && step.applyResult === undefined)) {
          if (this.next().value === "then") step.afterSuccess = this.parseStepBlock();
          else step.applyResult = this.parseStepBlock();
        }
        return orderStep(step);
      }
      case "exec":
        return this.parseExec();
      case "step": {
        const objTok = this.peek();
        if (!this.atPunct("{")) this.unexpected("an {object} holding the step's keys");
        return this.checkRawStep(this.parseObject(), objTok);
      }
      default:
        this.unexpected(expected, t);
    }
  }

  parseExec(): JsonObject {
    const step: JsonObject = { exec: this.expectString('the exec action path as a string after "exec"') };
    if (this.atPunct("#")) step.target = this.parseTarget();
    const seen = new Set<string>();
    for (;;) {
      const t = this.peek();
      if (t.kind !== "ident" || !["args", "reload", "then", "result"].includes(t.value)) break;
      if (seen.has(t.value)) this.fail(t, `"${t.value}" is given twice for this exec`, `one "${t.value}" per exec`);
      seen.add(t.value);
      this.next();
      if (t.value === "args") step.args = this.parseValue();
      else if (t.value === "then") step.afterSuccess = this.parseStepBlock();
      else if (t.value === "result") step.applyResult = this.parseStepBlock();
      else {
        const ids: string[] = [this.parseTarget()];
        while (this.atPunct("#")) ids.push(this.parseTarget());
        step.reloadOnSuccess = ids;
      }
    }
    return orderStep(step);
  }

  // A step written out key by key must still be one the page model can read.
  checkRawStep(obj: JsonObject, at: Token): JsonObject {
    for (const [k, v] of Object.entries(obj)) {
      if (!STEP_KEYS.includes(k)) this.fail(at, `unknown step key "${k}"`, `one of ${STEP_KEYS.join(", ")}`);
      if (v === null) continue;
      if (STEP_TEXT_KEYS.has(k) && typeof v !== "string") this.fail(at, `step key "${k}" is not a string`, `a string for "${k}"`);
      if (k === "set" && !isPlainObject(v)) this.fail(at, 'step key "set" is not an object', 'an {object} for "set"');
      if ((k === "open" || k === "close") && typeof v !== "boolean") this.fail(at, `step key "${k}" is not true or false`, `true or false for "${k}"`);
      if (k === "reloadOnSuccess" && !(Array.isArray(v) && v.every((x) => typeof x === "string"))) {
        this.fail(at, 'step key "reloadOnSuccess" is not a list of ids', 'a [list] of node id strings for "reloadOnSuccess"');
      }
    }
    return orderStep(obj);
  }
}

function orderStep(step: JsonObject): JsonObject {
  const out: JsonObject = {};
  for (const k of STEP_KEYS) if (step[k] !== undefined) out[k] = step[k];
  return out;
}

// Assigns even keys such as "__proto__" as own data, so no key of a page can reach a prototype.
function setOwn(obj: JsonObject, key: string, value: Json): void {
  Object.defineProperty(obj, key, { value, enumerable: true, writable: true, configurable: true });
}

class NodeBuilder {
  id?: string;
  ref?: string;
  props: JsonObject = {};
  src?: string;
  bind?: string;
  propBind?: JsonObject;
  state?: JsonObject;
  visible?: Json;
  events?: JsonObject;
  children: JsonObject[] = [];
  hasChildrenBlock = false;
  testId?: string;

  constructor(readonly type: string) {}

  finish(allowAuth: boolean): JsonObject {
    if (!allowAuth) stripAuthCapabilities(this.props);
    // Keys in the order the page model writes them.
    const out: JsonObject = {};
    if (this.id !== undefined) out.id = this.id;
    out.type = this.type;
    if (this.ref !== undefined) out.$ref = this.ref;
    if (Object.keys(this.props).length > 0) out.props = this.props;
    if (this.src !== undefined) out.src = this.src;
    if (this.bind !== undefined) out.bind = this.bind;
    if (this.propBind !== undefined) out.propBind = this.propBind;
    if (this.state !== undefined) out.state = this.state;
    if (this.visible !== undefined) out.visible = this.visible;
    if (this.events !== undefined) out.events = this.events;
    if (this.children.length > 0) out.children = this.children;
    if (this.testId !== undefined) out.testId = this.testId;
    return out;
  }
}

function stripAuthCapabilities(props: JsonObject): void {
  for (const key of AUTH_CAPABILITY_PROPS) delete props[key];
  const poll = props.poll;
  if (isPlainObject(poll) && Object.prototype.hasOwnProperty.call(poll, "serviceCall")) {
    const copy: JsonObject = {};
    for (const [k, v] of Object.entries(poll)) if (k !== "serviceCall") setOwn(copy, k, v);
    props.poll = copy;
  }
}

function hasContentSlot(node: JsonObject): boolean {
  if (node.$ref === "content") return true;
  return Array.isArray(node.children) && node.children.some((c) => isPlainObject(c) && hasContentSlot(c));
}

function newLocales(): Locales {
  return Object.create(null) as Locales;
}

function plainLocales(locales: Locales): Locales {
  const out: Locales = {};
  for (const [code, table] of Object.entries(locales)) out[code] = { ...table };
  return out;
}

function parseSingleRoot(p: Parser, allowMultipleRoots: boolean): JsonObject {
  const roots: JsonObject[] = [];
  p.skipSemicolons();
  while (!p.atEnd()) {
    const before = p.peek();
    const found = p.parseTopLevelItem();
    if (!allowMultipleRoots && roots.length + found.length > 1) {
      p.fail(before, "a second root node", "one root node per page (wrap the nodes in a view)");
    }
    roots.push(...found);
    p.skipSemicolons();
  }
  if (roots.length === 0) p.fail(p.peek(), "the file holds no node", "one root node such as view #page { … }");
  // Several roots, where allowed, come back as one plain view holding them.
  return roots.length === 1 ? roots[0] : { type: "view", children: roots };
}

function compileTreeSource(source: string, options: CompileOptions | undefined, what: "page" | "wrapper"): CompiledPage {
  const file = fileLabel(options);
  const settings = settingsFrom(options);
  const locales = newLocales();
  const chain = options?.sourcePath ? [options.sourcePath] : [];
  const p = new Parser(source, file, options?.sourcePath, settings, locales, chain);
  const tree = parseSingleRoot(p, what === "page" && options?.allowMultipleRoots === true);
  if (what === "wrapper" && !hasContentSlot(tree)) {
    throw new VopDslError(file, 1, 1, "the wrapper has no place for the page", 'a "slot" (or a node with ref "content") inside the wrapper');
  }
  return { tree, inlineLocales: plainLocales(locales) };
}

export function compileVopPageDslWithMetadata(source: string, options?: CompileOptions): CompiledPage {
  return compileTreeSource(source, options, "page");
}

export function compileVopWrapperDslWithMetadata(source: string, options?: CompileOptions): CompiledPage {
  return compileTreeSource(source, options, "wrapper");
}

// ---- app sources ----

const APP_SCALARS = ["title", "defaultPage", "tone", "palette", "fontPair", "mode", "locales", "contextChat"];

export function compileVopDsl(source: string, options?: CompileOptions): CompiledApp {
  const file = fileLabel(options);
  const settings = settingsFrom(options);
  const locales = newLocales();
  const chain = options?.sourcePath ? [options.sourcePath] : [];
  const p = new Parser(source, file, options?.sourcePath, settings, locales, chain);

  const app: JsonObject = {};
  const seen = new Set<string>();
  const pages: Record<string, JsonObject> = {};
  const declared = new Map<string, JsonObject>();
  const globbed = new Map<string, JsonObject>();
  let firstPage: string | undefined;
  let wrapperTree: JsonObject | undefined;

  const once = (t: Token) => {
    if (seen.has(t.value)) p.fail(t, `"${t.value}" is given twice`, `one "${t.value}" per app`);
    seen.add(t.value);
  };

  p.skipSemicolons();
  while (!p.atEnd()) {
    const t = p.peek();
    if (t.kind !== "ident") p.unexpected("an app statement (title, defaultPage, tone, palette, fontPair, mode, locales, contextChat, page, pages, wrapper or locale)");
    if (APP_SCALARS.includes(t.value)) {
      once(p.next());
      const valueTok = p.peek();
      const value = p.parseValue();
      if (t.value === "locales" && !(Array.isArray(value) && value.every((v) => typeof v === "string"))) {
        p.fail(valueTok, "locales is not a list of locale codes", 'a [list] of strings such as ["en", "zh"]');
      }
      if (t.value !== "locales" && t.value !== "contextChat" && t.value !== "palette" && typeof value !== "string") {
        p.fail(valueTok, `"${t.value}" is not a string`, `a string for "${t.value}"`);
      }
      setOwn(app, t.value, value);
    } else if (t.value === "page") {
      p.next();
      const idTok = p.expectName("a page id");
      if (declared.has(idTok.value)) p.fail(idTok, `page "${idTok.value}" is declared twice`, "each page id once");
      const entry: JsonObject = {};
      if (p.peek().kind === "string") entry.tree = p.next().value;
      while ((p.peek().kind === "ident" || p.peek().kind === "string") && p.atPunct("=", 1)) {
        const keyTok = p.next();
        p.next();
        if (Object.prototype.hasOwnProperty.call(entry, keyTok.value)) {
          p.fail(keyTok, `"${keyTok.value}" is given twice for page "${idTok.value}"`, "each page key once");
        }
        setOwn(entry, keyTok.value, p.parseValue());
      }
      if (p.atPunct("{")) {
        if (entry.tree !== undefined) p.fail(p.peek(), `page "${idTok.value}" has both a file and an inline tree`, "either a file path or an inline { tree }");
        const tree = parseInlineTree(p, p.next());
        pages[idTok.value] = tree;
        // The route to an inline page names the app file, so the page is claimed without a file.
        entry.tree = `app.vop#${idTok.value}`;
      }
      declared.set(idTok.value, entry);
      firstPage ??= idTok.value;
    } else if (t.value === "pages") {
      p.next();
      const patTok = p.peek();
      const pattern = p.expectString('a file pattern string such as "pages/*.vop"');
      if (!settings.resolvePages) p.fail(patTok, `cannot list "${pattern}": no page lister was given to the compiler`, "a compile of an app directory");
      let entries: PagesGlobEntry[];
      try {
        entries = settings.resolvePages(pattern) ?? [];
      } catch (e) {
        p.fail(patTok, `cannot list "${pattern}": ${(e as Error)?.message ?? String(e)}`, 'a pattern such as "pages/*.vop"');
      }
      for (const entry of entries) {
        if (!entry || typeof entry.name !== "string" || typeof entry.tree !== "string" || entry.name === "") continue;
        if (!globbed.has(entry.name)) globbed.set(entry.name, { tree: entry.tree });
        firstPage ??= entry.name;
      }
    } else if (t.value === "wrapper") {
      once(p.next());
      if (p.peek().kind === "string") {
        app.wrapper = p.next().value;
      } else if (p.atPunct("{")) {
        const at = p.next();
        wrapperTree = parseInlineTree(p, at);
        if (!hasContentSlot(wrapperTree)) p.fail(at, "the wrapper has no place for the page", 'a "slot" (or a node with ref "content") inside the wrapper');
      } else {
        p.unexpected('a wrapper file path string or an inline { tree }');
      }
    } else if (t.value === "locale") {
      p.parseLocaleBlock();
    } else {
      p.unexpected("an app statement (title, defaultPage, tone, palette, fontPair, mode, locales, contextChat, page, pages, wrapper or locale)");
    }
    p.skipSemicolons();
  }

  const pageMap: JsonObject = {};
  for (const [id, entry] of globbed) if (!declared.has(id)) setOwn(pageMap, id, entry);
  for (const [id, entry] of declared) setOwn(pageMap, id, entry);
  if (app.defaultPage === undefined) {
    if (firstPage === undefined) p.fail(p.peek(), "the app names no page", 'a defaultPage or at least one "page"');
    app.defaultPage = firstPage;
  }
  const manifest: JsonObject = { defaultPage: app.defaultPage };
  for (const k of APP_SCALARS) if (k !== "defaultPage" && app[k] !== undefined) manifest[k] = app[k];
  manifest.pages = pageMap;
  if (app.wrapper !== undefined) manifest.wrapper = app.wrapper;

  const result: CompiledApp = { app: manifest, inlineLocales: plainLocales(locales) };
  if (Object.keys(pages).length > 0) result.pages = pages;
  if (wrapperTree) result.wrapper = wrapperTree;
  return result;
}

// An inline tree in an app file: one node (or an include giving one) up to the closing brace.
function parseInlineTree(p: Parser, open: Token): JsonObject {
  const roots: JsonObject[] = [];
  p.skipSemicolons();
  while (!p.atPunct("}")) {
    if (p.atEnd()) p.unexpected('a node or "}"');
    const before = p.peek();
    const found = p.atWord("include") ? p.parseInclude() : [p.parseNode()];
    if (roots.length + found.length > 1) p.fail(before, "a second root node", "one root node per page (wrap the nodes in a view)");
    roots.push(...found);
    p.skipSemicolons();
  }
  p.next();
  if (roots.length === 0) p.fail(open, "the page holds no node", "one root node such as view #page { … }");
  return roots[0];
}

// Site layouts come from editors of every platform: drop a byte-order mark and carriage returns
// so positions in errors count lines the same everywhere.
export function normalizeWebLayoutDslSource(source: string): string {
  if (typeof source !== "string") return "";
  return source.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
}

export { VopDslError };
