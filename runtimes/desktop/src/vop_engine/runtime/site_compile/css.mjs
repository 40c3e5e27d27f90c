// The CSS subset the HTML converter reads: desktop rules only, a restricted selector language,
// the cascade, and the few numbers and colours the native page tree needs. A component's sheet is
// written for browsers; everything outside this subset is dropped rather than guessed at.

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

// Index just past the brace that closes the one opened at `open`, or the text's end.
function closingBrace(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "{") depth++;
    else if (text[i] === "}" && --depth === 0) return i + 1;
  }
  return text.length;
}

// Drops comments, mobile and reduced-motion media, wide-screen media and every other at-rule.
export function desktopFilter(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  let out = "";
  let i = 0;
  while (i < text.length) {
    const at = text.indexOf("@", i);
    if (at < 0) {
      out += text.slice(i);
      break;
    }
    out += text.slice(i, at);
    const brace = text.indexOf("{", at);
    const semi = text.indexOf(";", at);
    if (brace < 0 && semi < 0) break;
    if (semi >= 0 && (brace < 0 || semi < brace)) {
      i = semi + 1;
      continue;
    }
    const end = closingBrace(text, brace);
    const prelude = text.slice(at, brace);
    const condition = prelude.toLowerCase();
    if (/^@media\b/.test(condition) && !condition.includes("max-width") &&
        !condition.includes("prefers-reduced-motion") && !condition.includes("min-width:1600px") &&
        !condition.includes("min-width: 1600px")) {
      out += desktopFilter(text.slice(brace + 1, end - 1));
    }
    i = end;
  }
  return out;
}

function parseDecls(body) {
  const decls = {};
  for (const part of splitOutside(body, (c) => c === ";")) {
    const colon = part.indexOf(":");
    if (colon < 1) continue;
    const prop = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).replace(/!important/gi, "").trim();
    if (prop === "" || value === "" || prop === "__proto__") continue;
    decls[prop] = value;
  }
  return decls;
}

const DROPPED_SELECTOR = /:(hover|focus|active|before|after|visited)|::|\.is-rolling|\.is-outgoing|body:has\(/;

function expandSelector(selector) {
  if (DROPPED_SELECTOR.test(selector)) return [];
  const is = /:is\(([^()]*)\)/.exec(selector);
  const expanded = is
    ? is[1].split(",").map((alt) => selector.slice(0, is.index) + alt.trim() + selector.slice(is.index + is[0].length))
    : [selector];
  return expanded.map((s) => s.trim()).filter((s) => s !== "" && s !== "html" && s !== "body" && s !== "*");
}

// Specificity as [ids, classes, tags].
export function specificity(selector) {
  const spec = [0, 0, 0];
  let s = selector;
  for (let m; (m = /:not\(([^()]*)\)/.exec(s));) {
    const inner = specificity(m[1]);
    for (let k = 0; k < 3; k++) spec[k] += inner[k];
    s = s.slice(0, m.index) + " " + s.slice(m.index + m[0].length);
  }
  const take = (re, k) => {
    s = s.replace(re, () => {
      spec[k]++;
      return " ";
    });
  };
  take(/\[[^\]]*\]/g, 1);
  take(/#[\w-]+/g, 0);
  take(/\.[\w-]+/g, 1);
  s = s.replace(/::[\w-]+(\([^)]*\))?/g, " ");
  take(/:[\w-]+(\([^)]*\))?/g, 1);
  spec[2] += (s.match(/(^|[^\w-])[a-zA-Z][\w-]*/g) ?? []).length;
  return spec;
}

const sheetCache = new Map();

// The rules of a sheet, computed once per distinct text for the whole run.
export function parseSheet(css) {
  const cached = sheetCache.get(css);
  if (cached) return cached;
  const rules = [];
  let order = 0;
  const filtered = desktopFilter(css);
  for (const m of filtered.matchAll(/([^{}]*)\{([^{}]*)\}/g)) {
    const selectorText = m[1].trim();
    if (selectorText === "" || m[2].trim() === "") continue;
    const decls = parseDecls(m[2]);
    if (Object.keys(decls).length === 0) continue;
    for (const raw of splitOutside(selectorText, (c) => c === ",")) {
      for (const selector of expandSelector(raw.trim())) {
        rules.push({ selector, decls, spec: specificity(selector), order: ++order });
      }
    }
  }
  sheetCache.set(css, rules);
  return rules;
}

// Index of the parenthesis closing the one at `open`.
function closingParen(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === "(") depth++;
    else if (text[i] === ")" && --depth === 0) return i;
  }
  return text.length - 1;
}

export function matchCompound(el, compound) {
  let c = compound.trim();
  if (c === "" || c === "*") return true;
  for (let at; (at = c.indexOf(":not(")) >= 0;) {
    const close = closingParen(c, at + 4);
    if (matchCompound(el, c.slice(at + 5, close))) return false;
    c = c.slice(0, at) + c.slice(close + 1);
  }
  if (c.includes(":lang(") || c.includes(":nth-child") || c.includes(":has(")) return false;
  if (c.includes(":first-child")) {
    if (el.childIndex !== 0) return false;
    c = c.replaceAll(":first-child", "");
  }
  if (c.includes(":last-child")) {
    if (!el.isLastElementChild) return false;
    c = c.replaceAll(":last-child", "");
  }
  let ok = true;
  c = c.replace(/\[\s*([^\]\s~^$*|=]+)\s*(?:([~^$*|]?=)\s*("[^"]*"|'[^']*'|[^\]]*?)\s*)?\]/g, (_, name, op, raw) => {
    const actual = el.attrs[name.toLowerCase()];
    if (actual === undefined) ok = false;
    else if (op === "=" || op === "^=" || op === "$=") {
      const want = /^["']/.test(raw) ? raw.slice(1, -1) : raw;
      if (op === "=" && actual !== want) ok = false;
      if (op === "^=" && !actual.startsWith(want)) ok = false;
      if (op === "$=" && !actual.endsWith(want)) ok = false;
    }
    return "";
  });
  c = c.replace(/#([\w-]+)/g, (_, id) => {
    if (el.attrs.id !== id) ok = false;
    return "";
  });
  c = c.replace(/\.([\w-]+)/g, (_, name) => {
    if (!el.classSet.has(name)) ok = false;
    return "";
  });
  if (!ok) return false;
  c = c.trim();
  return c === "" || c === "*" || c.toLowerCase() === el.tag;
}

// Compounds and the combinators between them (">", "+", "~" or " ").
function splitSelector(selector) {
  const compounds = [];
  const combinators = [];
  let depth = 0;
  let current = "";
  let pending = null;
  for (const ch of selector.trim()) {
    if (ch === "(" || ch === "[") depth++;
    else if ((ch === ")" || ch === "]") && depth > 0) depth--;
    if (depth === 0 && (/\s/.test(ch) || ch === ">" || ch === "+" || ch === "~")) {
      if (current !== "") {
        compounds.push(current);
        current = "";
        pending = " ";
      }
      if (ch !== " " && !/\s/.test(ch)) pending = ch;
      continue;
    }
    if (pending !== null) {
      combinators.push(pending);
      pending = null;
    }
    current += ch;
  }
  if (current !== "") compounds.push(current);
  return { compounds, combinators };
}

// Whether a selector matches an element with its ancestors (root first).
export function matchSelector(el, ancestors, selector) {
  const { compounds, combinators } = splitSelector(selector);
  if (compounds.length === 0 || combinators.some((c) => c === "+" || c === "~")) return false;
  if (!matchCompound(el, compounds[compounds.length - 1])) return false;
  let pos = ancestors.length;
  for (let k = compounds.length - 2; k >= 0; k--) {
    if (combinators[k] === ">") {
      pos--;
      if (pos < 0 || !matchCompound(ancestors[pos], compounds[k])) return false;
    } else {
      let found = -1;
      for (let i = pos - 1; i >= 0; i--) {
        if (matchCompound(ancestors[i], compounds[k])) {
          found = i;
          break;
        }
      }
      if (found < 0) return false;
      pos = found;
    }
  }
  return true;
}

export function cascade(rules, el, ancestors) {
  const matching = rules.filter((r) => matchSelector(el, ancestors, r.selector));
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
