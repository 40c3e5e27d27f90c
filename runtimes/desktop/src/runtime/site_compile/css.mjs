// The CSS subset the HTML converter reads: desktop rules only, a restricted selector language,
// the cascade, and the few numbers and colours the native page tree needs. A component's sheet is
// written for browsers; everything outside this subset is dropped rather than guessed at.
import { TokenType, tokenize } from "@csstools/css-tokenizer";
import { isTraversal, parse as parseSelector } from "css-what";

export const ROOT_FONT_PX = 16;
export const VIEWPORT_PX = 1180;
const DEFAULT_BG = "#fcfdfc";

const num = (text) => Number.parseFloat(text);

// Splits at `sep` characters outside parentheses and brackets.
export function splitOutside(text, isSep) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(" || c === "[") depth++;
    else if ((c === ")" || c === "]") && depth > 0) depth--;
    else if (depth === 0 && isSep(c)) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

const splitBlanks = (text) => splitOutside(text.trim(), (c) => /\s/.test(c)).filter((p) => p !== "");

// ---- rules ----

const T = TokenType;
const OPENERS = new Set([T.OpenParen, T.OpenSquare, T.OpenCurly, T.Function]);
const CLOSERS = new Set([T.CloseParen, T.CloseSquare, T.CloseCurly]);
const rawText = (tokens) => tokens.map((t) => t[1]).join("");

// Index of the token closing the block opened at `open`, or `end` when the sheet ends first.
function closingBlock(tokens, open, end) {
  let depth = 0;
  for (let i = open; i < end; i++) {
    if (OPENERS.has(tokens[i][0])) depth++;
    else if (CLOSERS.has(tokens[i][0]) && --depth === 0) return i;
  }
  return end;
}

// Only media that a desktop stage below 1600 px matches; every other at-rule is dropped.
function desktopMedia(prelude) {
  const condition = prelude.toLowerCase();
  return /^@media\b/.test(condition) && !condition.includes("max-width") &&
    !condition.includes("prefers-reduced-motion") && !condition.includes("min-width:1600px") &&
    !condition.includes("min-width: 1600px");
}

// The style rules between `from` and `end`, desktop media opened in place: { prelude, body } as tokens.
function styleRules(tokens, from, end, out) {
  let i = from;
  while (i < end) {
    const type = tokens[i][0];
    if (type === T.Whitespace || type === T.CDO || type === T.CDC) {
      i++;
      continue;
    }
    const atRule = type === T.AtKeyword;
    let j = i;
    while (j < end && tokens[j][0] !== T.OpenCurly && !(atRule && tokens[j][0] === T.Semicolon)) {
      j = OPENERS.has(tokens[j][0]) ? closingBlock(tokens, j, end) + 1 : j + 1;
    }
    if (j >= end) return out;
    if (tokens[j][0] === T.Semicolon) {
      i = j + 1;
      continue;
    }
    const close = closingBlock(tokens, j, end);
    if (!atRule) out.push({ prelude: tokens.slice(i, j), body: tokens.slice(j + 1, close) });
    else if (desktopMedia(rawText(tokens.slice(i, j)))) styleRules(tokens, j + 1, close, out);
    i = close + 1;
  }
  return out;
}

// A block's declarations, the last of a name winning; nested rules are dropped.
function declarations(body) {
  const decls = {};
  const add = (part) => {
    const colon = part.findIndex((t) => t[0] === T.Colon);
    if (colon < 0) return;
    const prop = rawText(part.slice(0, colon)).trim().toLowerCase();
    const value = part.slice(colon + 1);
    const bang = value.findLastIndex((t) => t[0] === T.Delim && t[4].value === "!");
    const rest = bang < 0 ? [] : value.slice(bang + 1).filter((t) => t[0] !== T.Whitespace);
    if (rest.length === 1 && rest[0][0] === T.Ident && rest[0][4].value.toLowerCase() === "important") {
      value.length = bang;
    }
    const text = rawText(value).trim();
    if (prop === "" || text === "" || prop === "__proto__") return;
    decls[prop] = text;
  };
  let part = [];
  for (let i = 0; i < body.length; i++) {
    const type = body[i][0];
    if (type === T.Semicolon) {
      add(part);
      part = [];
    } else if (type === T.OpenCurly) {
      i = closingBlock(body, i, body.length);
      part = [];
    } else if (OPENERS.has(type)) {
      const close = closingBlock(body, i, body.length);
      part.push(...body.slice(i, close + 1));
      i = close;
    } else part.push(body[i]);
  }
  add(part);
  return decls;
}

// ---- selectors ----

const selectorCache = new Map();

// The selectors of a list, each a sequence of compounds and combinators; none when it does not parse.
function parseSelectors(text) {
  let parsed = selectorCache.get(text);
  if (parsed === undefined) {
    try {
      parsed = parseSelector(text);
    } catch {
      parsed = [];
    }
    selectorCache.set(text, parsed);
  }
  return parsed;
}

const isClassToken = (t) => t.type === "attribute" && t.name === "class" && t.action === "element" && t.ignoreCase === "quirks";
const isIdToken = (t) => t.type === "attribute" && t.name === "id" && t.action === "equals" && t.ignoreCase === "quirks";

// States, generated content, animation frames and page-wide conditions have no static reading.
function dropped(selector) {
  return selector.some((t, i) => {
    if (t.type === "pseudo-element") return true;
    if (isClassToken(t) && (t.value === "is-rolling" || t.value === "is-outgoing")) return true;
    if (t.type !== "pseudo") return false;
    if (["hover", "active", "visited"].includes(t.name) || t.name.startsWith("focus")) return true;
    if (t.name === "has" && selector.slice(0, i).findLast((p) => isTraversal(p) || p.type === "tag")?.name === "body") {
      return true;
    }
    return Array.isArray(t.data) && t.data.some(dropped);
  });
}

// The token lists between the commas outside any brackets.
function splitCommas(tokens) {
  const parts = [[]];
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i][0] === T.Comma) parts.push([]);
    else if (OPENERS.has(tokens[i][0])) {
      const close = closingBlock(tokens, i, tokens.length);
      parts.at(-1).push(...tokens.slice(i, close + 1));
      i = close;
    } else parts.at(-1).push(tokens[i]);
  }
  return parts;
}

// The selector text once for each alternative of every :is() it holds outside brackets.
function expandIs(tokens) {
  for (let i = 1; i < tokens.length; i++) {
    const t = tokens[i];
    if (t[0] === T.Function && t[4].value.toLowerCase() === "is" && tokens[i - 1][0] === T.Colon) {
      const close = closingBlock(tokens, i, tokens.length);
      const before = tokens.slice(0, i - 1);
      const after = tokens.slice(close + 1);
      const blank = (token) => token[0] === T.Whitespace;
      return splitCommas(tokens.slice(i + 1, close)).flatMap((alt) => {
        const first = alt.findIndex((token) => !blank(token));
        const trimmed = first < 0 ? [] : alt.slice(first, alt.findLastIndex((token) => !blank(token)) + 1);
        return expandIs([...before, ...trimmed, ...after]);
      });
    }
    if (OPENERS.has(t[0])) i = closingBlock(tokens, i, tokens.length);
  }
  return [rawText(tokens).trim()];
}

// Specificity as [ids, classes, tags].
function specificityOf(selector) {
  const spec = [0, 0, 0];
  for (const t of selector) {
    if (t.type === "tag") spec[2]++;
    else if (t.type === "attribute") spec[isIdToken(t) ? 0 : 1]++;
    else if (t.type === "pseudo" && t.name === "not" && Array.isArray(t.data)) {
      for (const inner of t.data.map(specificityOf)) for (let k = 0; k < 3; k++) spec[k] += inner[k];
    } else if (t.type === "pseudo") spec[1]++;
  }
  return spec;
}

export function specificity(selector) {
  const [first] = parseSelectors(selector);
  return first ? specificityOf(first) : [0, 0, 0];
}

const sheetCache = new Map();

// The rules of a sheet, computed once per distinct text for the whole run.
export function parseSheet(css) {
  const cached = sheetCache.get(css);
  if (cached) return cached;
  const rules = [];
  let order = 0;
  const tokens = tokenize({ css }, { onParseError() {} }).filter((t) => t[0] !== T.Comment && t[0] !== T.EOF);
  for (const { prelude, body } of styleRules(tokens, 0, tokens.length, [])) {
    const decls = declarations(body);
    if (Object.keys(decls).length === 0) continue;
    for (const part of splitCommas(prelude)) {
      const whole = parseSelectors(rawText(part));
      if (whole.length !== 1 || dropped(whole[0])) continue;
      for (const text of expandIs(part)) {
        const [selector] = parseSelectors(text);
        if (!selector || text === "html" || text === "body" || text === "*") continue;
        rules.push({ selector: text, parts: selector, decls, spec: specificityOf(selector), order: ++order });
      }
    }
  }
  sheetCache.set(css, rules);
  return rules;
}

function matchToken(el, t) {
  switch (t.type) {
    case "universal":
      return true;
    case "tag":
      return t.name.toLowerCase() === el.tag;
    case "attribute": {
      if (isClassToken(t)) return el.classSet.has(t.value);
      if (isIdToken(t)) return el.attrs.id === t.value;
      const actual = el.attrs[t.name.toLowerCase()];
      if (actual === undefined) return false;
      if (t.action === "equals") return actual === t.value;
      if (t.action === "start") return actual.startsWith(t.value);
      if (t.action === "end") return actual.endsWith(t.value);
      // Word, part and prefix matches are read as presence.
      return true;
    }
    case "pseudo":
      if (t.name === "first-child") return el.childIndex === 0;
      if (t.name === "last-child") return el.isLastElementChild === true;
      if (t.name === "not" && Array.isArray(t.data)) {
        return !t.data.some((alt) => !alt.some(isTraversal) && alt.every((inner) => matchToken(el, inner)));
      }
      return false;
    default:
      return false;
  }
}

// Whether one parsed selector matches an element with its ancestors (root first); of the
// combinators only descendants and children are followed.
function matchParts(el, ancestors, selector) {
  const compounds = [[]];
  const combinators = [];
  for (const t of selector) {
    if (isTraversal(t)) {
      if (t.type !== "descendant" && t.type !== "child") return false;
      combinators.push(t.type);
      compounds.push([]);
    } else compounds.at(-1).push(t);
  }
  if (compounds.some((c) => c.length === 0)) return false;
  const matches = (node, compound) => compound.every((t) => matchToken(node, t));
  if (!matches(el, compounds.at(-1))) return false;
  let pos = ancestors.length;
  for (let k = compounds.length - 2; k >= 0; k--) {
    if (combinators[k] === "child") {
      pos--;
      if (pos < 0 || !matches(ancestors[pos], compounds[k])) return false;
    } else {
      const found = ancestors.slice(0, pos).findLastIndex((a) => matches(a, compounds[k]));
      if (found < 0) return false;
      pos = found;
    }
  }
  return true;
}

// Whether a selector text matches an element with its ancestors (root first).
export function matchSelector(el, ancestors, selector) {
  return parseSelectors(selector).some((parts) => matchParts(el, ancestors, parts));
}

export function cascade(rules, el, ancestors) {
  const matching = rules.filter((r) => matchParts(el, ancestors, r.parts));
  matching.sort((a, b) => a.spec[0] - b.spec[0] || a.spec[1] - b.spec[1] || a.spec[2] - b.spec[2] || a.order - b.order);
  const decls = {};
  for (const r of matching) Object.assign(decls, r.decls);
  return decls;
}

// ---- numbers ----

const NUMBER = "-?(?:\\d+\\.?\\d*|\\.\\d+)";
const CLAMP = new RegExp(`clamp\\(\\s*(${NUMBER})(px|rem)\\s*,\\s*(${NUMBER})vw\\s*,\\s*(${NUMBER})(px|rem)\\s*\\)`, "i");
const WHOLE_LENGTH = new RegExp(`^(${NUMBER})(px|rem|em)$`, "i");

// A length in px, or undefined.
export function evalLength(value, parentFont = ROOT_FONT_PX) {
  if (typeof value !== "string" || value === "" || value.length > 128) return undefined;
  const text = value.trim();
  if (text === "0") return 0;
  const clamp = CLAMP.exec(text);
  if (clamp) {
    const px = (n, unit) => (unit.toLowerCase() === "rem" ? num(n) * ROOT_FONT_PX : num(n));
    const lo = px(clamp[1], clamp[2]);
    const hi = px(clamp[4], clamp[5]);
    return Math.round(Math.min(Math.max((num(clamp[3]) * VIEWPORT_PX) / 100, lo), hi));
  }
  const whole = WHOLE_LENGTH.exec(text);
  if (!whole) return undefined;
  const n = num(whole[1]);
  const unit = whole[2].toLowerCase();
  if (unit === "px") return n;
  return Math.round(n * (unit === "rem" ? ROOT_FONT_PX : parentFont));
}

const capPositive = (v, cap) => (v !== undefined && v > 0 ? Math.min(Math.round(v), cap) : 0);

export function margins(decls, parentFont = ROOT_FONT_PX) {
  let top;
  let bottom;
  if (decls.margin !== undefined) {
    const parts = splitBlanks(decls.margin);
    if (parts.length > 0) {
      top = evalLength(parts[0], parentFont);
      bottom = parts.length >= 3 ? evalLength(parts[2], parentFont) : top;
    }
  }
  if (decls["margin-block"] !== undefined) {
    const parts = splitBlanks(decls["margin-block"]);
    if (parts.length > 0) {
      top = evalLength(parts[0], parentFont);
      bottom = evalLength(parts[1] ?? parts[0], parentFont);
    }
  }
  if (decls["margin-top"] !== undefined) top = evalLength(decls["margin-top"], parentFont) ?? 0;
  if (decls["margin-bottom"] !== undefined) bottom = evalLength(decls["margin-bottom"], parentFont) ?? 0;
  return { top: capPositive(top, 44), bottom: capPositive(bottom, 44) };
}

export function fontSize(decls, parentFont = ROOT_FONT_PX) {
  const own = evalLength(decls["font-size"], parentFont);
  if (own !== undefined && own > 0) return own;
  const font = decls.font;
  if (typeof font !== "string") return undefined;
  const clamp = /clamp\([^()]*\)(\s*\/\s*[\d.]+)?/i.exec(font);
  if (clamp) {
    const v = evalLength(clamp[0].replace(/\s*\/\s*[\d.]+$/, ""), parentFont);
    if (v !== undefined && v > 0) return v;
  }
  for (const token of splitBlanks(font)) {
    const m = new RegExp(`^(${NUMBER}(?:px|rem))(?:/[\\d.]+)?$`, "i").exec(token);
    if (!m) continue;
    const v = evalLength(m[1], parentFont);
    if (v !== undefined && v > 0) return v;
  }
  return undefined;
}

const inLineRange = (v) => Number.isFinite(v) && v >= 0.9 && v <= 2.4;

export function lineHeight(decls) {
  const lh = decls["line-height"];
  if (typeof lh === "string" && !lh.trim().toLowerCase().endsWith("px")) {
    const v = num(lh);
    if (inLineRange(v)) return v;
  }
  const slash = typeof decls.font === "string" ? /\/\s*([\d.]+)/.exec(decls.font) : null;
  if (slash && inLineRange(num(slash[1]))) return num(slash[1]);
  return undefined;
}

function weightWord(word) {
  const w = word.toLowerCase();
  if (w === "700" || w === "800" || w === "bold") return "bold";
  if (w === "600" || w === "650" || w === "semibold") return "semibold";
  if (w === "500" || w === "medium") return "medium";
  return "";
}

export function fontWeight(decls) {
  if (typeof decls["font-weight"] === "string") {
    const w = weightWord(decls["font-weight"].trim());
    if (w) return w;
  }
  if (typeof decls.font === "string") {
    const first = decls.font.trim().split(/\s+/)[0] ?? "";
    if (["500", "600", "650", "700", "800", "bold"].includes(first.toLowerCase())) return weightWord(first);
  }
  return "";
}

// Tracks: { weight } or { auto: true } or { fixed: px }.
export function gridTracks(value) {
  const text = typeof value === "string" ? value.trim() : "";
  if (text === "" || text === "none") return [{ weight: 1 }];
  if (text.includes("repeat(")) {
    if (/auto-fit|auto-fill/.test(text)) {
      const min = /(\d+)px/.exec(text.slice(text.indexOf("repeat(")));
      const width = min ? Number(min[1]) : 260;
      const count = Math.min(Math.max(Math.floor(1100 / (width + 24)), 1), 4);
      return Array.from({ length: count }, () => ({ weight: 1 }));
    }
    const n = /repeat\(\s*(\d+)/.exec(text);
    const count = n ? Math.min(Math.max(Number(n[1]), 1), 6) : 1;
    return Array.from({ length: count }, () => ({ weight: 1 }));
  }
  const parts = splitBlanks(text);
  if (parts.length === 1) return [{ weight: 1 }];
  return parts.map((part) => {
    if (part === "auto") return { auto: true };
    const fr = /(\d*\.?\d+)fr/.exec(part);
    if (fr) return { weight: Math.max(num(fr[1]), 0.15) };
    const pct = /(\d*\.?\d+)%/.exec(part);
    if (pct) return { weight: Math.max(num(pct[1]) / 50, 0.15) };
    if (/^\d+px$/.test(part)) return { fixed: Number(part.slice(0, -2)) };
    return { weight: 1 };
  });
}

// ---- colours ----

// Only the two keywords a colour mix commonly starts from; other names are not read.
const NAMED_COLOURS = { black: "#000000", white: "#ffffff" };

function hexColour(text) {
  if (Object.hasOwn(NAMED_COLOURS, text.toLowerCase())) return NAMED_COLOURS[text.toLowerCase()];
  const m = /^#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(text);
  if (!m) return undefined;
  const h = m[1].toLowerCase();
  return "#" + (h.length <= 4 ? [...h.slice(0, 3)].map((c) => c + c).join("") : h.slice(0, 6));
}

// The custom property name and fallback of a whole "var(--name[, fallback])", else undefined.
function varParts(text) {
  if (!text.startsWith("var(") || !text.endsWith(")")) return undefined;
  const [name, ...rest] = splitOutside(text.slice(4, -1), (c) => c === ",");
  if (!/^--[\w-]+$/.test(name.trim())) return undefined;
  return { name: name.trim(), fallback: rest.length > 0 ? rest.join(",").trim() : undefined };
}

const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

// A colour baked into inline SVG: six lower-case hex digits, or the fallback.
export function staticColour(value, fallback, tokens, depth = 0) {
  const text = typeof value === "string" ? value.trim() : "";
  if (depth > 8 || text === "" || text.length > 512 || text.toLowerCase() === "currentcolor" || text === "inherit") {
    return fallback;
  }
  if (text.startsWith("var(")) {
    const v = varParts(text);
    if (!v) return fallback;
    const token = tokens[v.name];
    if (token) return staticColour(token, fallback, tokens, depth + 1);
    return v.fallback !== undefined ? staticColour(v.fallback, fallback, tokens, depth + 1) : fallback;
  }
  if (text.startsWith("color-mix(") && text.endsWith(")")) {
    const parts = splitOutside(text.slice(10, -1), (c) => c === ",").map((p) => p.trim());
    if (parts.length !== 3 || parts[0].toLowerCase() !== "in srgb") return fallback;
    const a = /^(.*?)\s+(-?[\d.]+)%$/.exec(parts[1]);
    if (!a) return fallback;
    const colourA = staticColour(a[1], "#ffffff", tokens, depth + 1);
    const b = parts[2].replace(/\s+-?[\d.]+%$/, "");
    const colourB = b === "transparent"
      ? staticColour(tokens["--color-bg"] || DEFAULT_BG, DEFAULT_BG, tokens, depth + 1)
      : staticColour(b, DEFAULT_BG, tokens, depth + 1);
    const w = Math.min(Math.max(num(a[2]) / 100, 0), 1);
    const ca = channels(colourA);
    const cb = channels(colourB);
    return "#" + ca.map((x, i) => Math.round(x * w + cb[i] * (1 - w)).toString(16).padStart(2, "0")).join("");
  }
  return hexColour(text) ?? fallback;
}

// A colour for style props: theme references stay so light and dark switch when drawn.
export function themeColour(value, fallback, tokens) {
  const text = typeof value === "string" ? value.trim() : "";
  const lower = text.toLowerCase();
  if (text === "" || text.length > 512 || ["currentcolor", "inherit", "transparent", "none"].includes(lower)) {
    return fallback;
  }
  if (text.startsWith("var(")) return varParts(text) ? text : fallback;
  if (text.startsWith("color-mix(")) return text.includes("var(--") ? text : staticColour(text, fallback, tokens);
  return hexColour(text) ?? fallback;
}

// ---- style props ----

const isAbsolute = (decls) => decls.position === "absolute";

export function positionStyle(decls, style, parentDecls) {
  if (decls.position === "absolute" && (parentDecls.position === "relative" || parentDecls.position === "absolute")) {
    if (decls.inset === "0") {
      style.position = "absolute";
      style.inset = "0";
      return;
    }
    for (const side of ["top", "right", "bottom", "left"]) {
      const v = evalLength(decls[side]);
      if (v === undefined) continue;
      style.position = "absolute";
      style[side] = `${v}px`;
    }
  } else if (decls.position === "relative") {
    style.position = "relative";
  }
}

const px = (n) => `${n}px`;
const visibleBorder = (value) => typeof value === "string" && !value.startsWith("0") && !value.includes("transparent");
const isRow = (decls) => (decls.display === "flex" || decls.display === "inline-flex") && decls["flex-direction"] !== "column";
const noSpaces = (v) => (typeof v === "string" ? v.replace(/\s+/g, "") : v);

// Maps a container's declarations to `layout` and `style` props (in that order) on `props`.
// `ancestors` are elements whose `decls` hold their computed declarations, the parent last.
export function containerStyle(el, decls, props, ancestors, tokens) {
  const parentDecls = ancestors[ancestors.length - 1]?.decls ?? {};
  const style = props.style ?? {};
  const elementChildren = el.children.filter((c) => c.tag !== undefined).length;
  const navRow = el.tag === "nav" && elementChildren > 1 && decls["flex-direction"] !== "column";
  const row = isRow(decls) || navRow;
  if (row) props.layout = { direction: "row", wrap: decls["flex-wrap"] === "wrap" || el.tag === "nav", gap: "md" };

  for (const dim of ["width", "height"]) {
    if (decls[dim] === "100%") style[dim] = "100%";
    else {
      const v = evalLength(decls[dim]);
      if (v !== undefined && v > 0 && v <= 640) style[dim] = px(v);
    }
  }

  const aspect = noSpaces(decls["aspect-ratio"]);
  const parentShows = (...kinds) => kinds.includes(parentDecls.display);
  if (aspect === "1" && decls.position === "relative" &&
      (decls["justify-content"] === "center" || decls["place-items"] === "center")) {
    Object.assign(style, { position: "relative", width: "360px", height: "360px", margin: "0 auto",
      justifyContent: "center", alignItems: "center", gap: "14px" });
    if ((decls["border-radius"] ?? "").includes("50%")) {
      Object.assign(style, { borderRadius: "999px", scrim: "mint-orb", border: "1px solid var(--color-border)" });
    }
  } else if (aspect === "1" && parentShows("flex", "grid")) {
    Object.assign(style, { flex: "0 0 112px", width: "112px", height: "112px", overflow: "hidden" });
  } else if (aspect === "5/7") {
    style.minHeight = "200px";
  } else if (typeof decls.flex === "string" && /^1\s/.test(decls.flex) && isRow(parentDecls)) {
    style.flex = "1 1 0px";
  }

  positionStyle(decls, style, parentDecls);

  if (["space-between", "center", "flex-end"].includes(decls["justify-content"])) {
    style.justifyContent = decls["justify-content"];
  }
  const align = decls["align-items"];
  if (row) {
    if (["center", "flex-end", "stretch"].includes(align)) style.alignItems = align;
    else if (align === "baseline") style.alignItems = "center";
  } else if (decls.display === "flex" || decls.display === "inline-flex") {
    if (align === "center") style.alignItems = "center";
  } else if (decls.display === "grid" && decls["place-items"] === "center") {
    Object.assign(style, { alignItems: "center", justifyContent: "center", textAlign: "center" });
  }
  if (decls["text-align"] === "center") style.textAlign = "center";

  const gap = evalLength(decls.gap ?? decls["row-gap"]);
  if (gap !== undefined && gap >= 0) style.gap = px(Math.min(gap, 44));

  const background = decls["background-color"] ?? decls.background;
  if (typeof background === "string") {
    const radius = decls["border-radius"];
    if (background.includes("radial-gradient") && (radius === undefined || radius === "0" || radius === "0px")) {
      style.scrim = "mint-wash";
      style.width = "100%";
    } else {
      const colour = themeColour(background, "", tokens);
      if (colour !== "" && colour !== "var(--color-bg)" && colour !== (tokens["--color-bg"] || DEFAULT_BG)) {
        style.background = colour;
      }
    }
  }

  if (typeof decls.padding === "string" && decls.padding !== "0" && decls.padding !== "0px") {
    const values = splitBlanks(decls.padding).map((p) => evalLength(p)).filter((v) => v !== undefined)
      .map((v, i) => Math.min(Math.max(Math.round(v), 0), i % 2 === 0 ? 44 : 32));
    const [v, h] = values;
    const any = values.some((x) => x > 0);
    if (values.length === 1 && v > 0) style.padding = px(v);
    else if (values.length === 2 && any) style.padding = `${px(v)} ${px(h)}`;
    else if (values.length === 3 && any) style.padding = `${px(v)} ${px(h)} ${px(values[2])}`;
    else if (values.length >= 4 && any) style.padding = values.slice(0, 4).map(px).join(" ");
  }
  for (const [prop, key] of [["padding-top", "paddingTop"], ["padding-bottom", "paddingBottom"]]) {
    const v = evalLength(decls[prop]);
    if (v !== undefined && v > 0) style[key] = px(Math.min(v, 36));
  }
  const m = margins(decls);
  if (m.top > 0) style.marginTop = px(m.top);
  if (m.bottom > 0) style.marginBottom = px(m.bottom);

  if (visibleBorder(decls.border)) style.border = "1px solid var(--color-border)";
  if (visibleBorder(decls["border-top"])) {
    style.borderTop = "1px solid var(--color-border)";
    style.paddingTop ??= "20px";
  }
  if (visibleBorder(decls["border-bottom"])) {
    style.borderBottom = "1px solid var(--color-border)";
    style.paddingBottom ??= "16px";
  }
  const radius = evalLength(decls["border-radius"]);
  if (radius !== undefined && radius > 0) style.borderRadius = px(Math.min(radius, 32));
  if (decls.overflow === "hidden") style.overflow = "hidden";

  if (Object.keys(style).length > 0) props.style = style;
  else delete props.style;
  return props;
}

export { isAbsolute };
