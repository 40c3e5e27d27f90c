// HTML that a site component renders for a browser, with its desktop CSS, turned into page-tree
// nodes (view, text, action, media) the native renderer draws. A converter by reading: it keeps
// what is visible and clamps sizes to the 1180 px desktop stage; it never runs scripts.
import {
  cascade, containerStyle, evalLength, fontSize, fontWeight, gridTracks, lineHeight, margins, parseSheet,
  positionStyle, staticColour, themeColour,
} from "./css.mjs";
import { Parser } from "htmlparser2";

// The cleaned link when it is safe to follow, else nothing.
export function safeHref(value) {
  if (typeof value !== "string") return undefined;
  const cleaned = value.replace(/[\u0000-\u001f\u007f-\u009f]/g, "").trim();
  if (cleaned === "" || cleaned.startsWith("//") || cleaned.startsWith("/\\")) return undefined;
  if (/^[/#?]/.test(cleaned) || /^(https?|mailto|tel):/i.test(cleaned)) return cleaned;
  return cleaned.includes(":") ? undefined : cleaned;
}

export function escapeHtml(value) {
  return String(value ?? "").replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;").replaceAll("'", "&#39;");
}

// ---- parsing ----

const SKIPPED = new Set(["script", "style"]);
export const MAX_OPEN = 64;

function element(tag, attrs) {
  const own = Object.create(null);
  for (const [name, value] of Object.entries(attrs)) own[name.toLowerCase()] ??= value;
  return { tag, attrs: own, classSet: new Set((own.class ?? "").split(/\s+/).filter(Boolean)), children: [] };
}

function numberChildren(el) {
  const elements = el.children.filter((c) => c.tag !== undefined);
  elements.forEach((c, i) => {
    c.childIndex = i;
    c.isLastElementChild = i === elements.length - 1;
    numberChildren(c);
  });
}

// A root element holding the document's top-level nodes. Scripts, styles and comments leave
// nothing; an inline SVG keeps its source as written (less its comments) for the media it becomes;
// past MAX_OPEN open elements, further elements are kept empty and their content goes to the
// deepest open one.
export function parseHtml(html) {
  const root = { tag: "#root", attrs: {}, classSet: new Set(), children: [] };
  const open = [root];
  // One entry per element the parser has open: the element when it took children, else null.
  const frames = [];
  let text = null;
  let skipped = 0;
  let svg = null;
  const parser = new Parser({
    onopentag(name, attrs) {
      if (skipped > 0 || svg) {
        if (svg) svg.depth++;
        else skipped++;
        return;
      }
      if (SKIPPED.has(name)) {
        skipped = 1;
        return;
      }
      text = null;
      const el = element(name, attrs);
      open.at(-1).children.push(el);
      if (name === "svg") {
        svg = { el, start: parser.startIndex, depth: 1, comments: [] };
        return;
      }
      const takes = open.length < MAX_OPEN;
      frames.push(takes ? el : null);
      if (takes) open.push(el);
    },
    onclosetag(name, implied) {
      if (skipped > 0) {
        skipped--;
        return;
      }
      if (svg) {
        if (--svg.depth > 0) return;
        // Its own closer or self-closing tag ends it; an unclosed one ends where another tag closes it.
        const closer = html.indexOf(">", parser.endIndex);
        const end = implied && parser.startIndex !== svg.start ? parser.startIndex : closer < 0 ? html.length : closer + 1;
        let raw = "";
        let from = svg.start;
        for (const [start, stop] of svg.comments) {
          raw += html.slice(from, start);
          from = stop + 1;
        }
        svg.el.rawSvg = raw + html.slice(from, end);
        svg = null;
        return;
      }
      text = null;
      if (frames.pop()) open.pop();
    },
    ontext(data) {
      if (skipped > 0 || svg) return;
      if (text) text.text += data;
      else {
        text = { text: data };
        open.at(-1).children.push(text);
      }
    },
    oncomment() {
      svg?.comments.push([parser.startIndex, parser.endIndex]);
    },
  }, { decodeEntities: true });
  parser.end(html);
  numberChildren(root);
  return root;
}

// ---- reading the document ----

const isElement = (n) => n.tag !== undefined;
const elementChildren = (el) => el.children.filter(isElement);
const collapse = (t) => t.replace(/\s+/g, " ").trim();
const HIDDEN_CLASSES = ["visually-hidden", "sr-only", "portal-header-backdrop", "aa-wash", "aa-logo-dark",
  "footer-built-dark", "skip-link"];
const CJK = /[\u3000-\u9fff\uac00-\ud7af\uff00-\uffef]/;
const NO_BLANK_AFTER = /[\u3000-\u9fff\uac00-\ud7af\uff00-\uffef([“‘「『—/]$/;
const NO_BLANK_BEFORE = /^[\u3000-\u9fff\uac00-\ud7af\uff00-\uffef.,!?;:)\]”’」』—·]/;

export function smartJoin(parts) {
  let out = "";
  for (const raw of parts) {
    const part = collapse(raw);
    if (part === "") continue;
    if (out === "") out = part;
    else if (part.startsWith("↗") || part.startsWith("→")) out += "  " + part;
    else if (NO_BLANK_AFTER.test(out) || NO_BLANK_BEFORE.test(part)) out += part;
    else out += " " + part;
  }
  return out;
}

const BLOCK_TAGS = new Set(["img", "svg", "figure", "article", "section", "div", "p", "ul", "ol", "h1", "h2", "h3",
  "h4", "h5", "h6"]);
const BLOCK_DISPLAYS = new Set(["block", "grid", "flex", "-webkit-box"]);
const LEAF_TAGS = new Set(["p", "small", "time", "span", "strong", "b", "em", "code", "li"]);
const LEAD_ROW = /1\s*\/\s*[2-9]/;
const px = (n) => `${n}px`;

// One conversion: the rules, the tokens, the id counter and the site media lookup.
class Conversion {
  constructor(css, prefix, env) {
    this.rules = parseSheet(css);
    this.prefix = prefix;
    this.tokens = env.tokens ?? {};
    this.siteFile = env.siteFile ?? (() => false);
    this.counter = 0;
  }

  id(kind) {
    return `${this.prefix}-${kind}-${++this.counter}`;
  }

  decls(el, ancestors) {
    el.decls ??= cascade(this.rules, el, ancestors);
    return el.decls;
  }

  hidden(el, ancestors) {
    const a = el.attrs;
    if ("hidden" in a || "inert" in a) return true;
    if (HIDDEN_CLASSES.some((c) => el.classSet.has(c))) return true;
    if (el.tag === "button" && ("data-feature-prev" in a || "data-feature-next" in a ||
        el.classSet.has("realm-motion") || el.classSet.has("portal-header-menu-toggle"))) return true;
    const d = this.decls(el, ancestors);
    if (d.display === "none") return true;
    if ((d.width === "1px" && d.height === "1px") || d.clip !== undefined || (d["clip-path"] ?? "").includes("inset(50%)")) {
      return true;
    }
    return (d.opacity === "0" || d.visibility === "hidden") && !el.classSet.has("is-current");
  }

  visibleText(node, ancestors) {
    if (!isElement(node)) return node.text;
    if (node.tag === "svg" || node.tag === "img") return "";
    if (node.tag === "br") return "\n";
    if (this.hidden(node, ancestors)) return "";
    const inner = [...ancestors, node];
    return smartJoin(node.children.map((c) => this.visibleText(c, inner)).filter((t) => t.trim() !== ""));
  }

  hasBlockContent(el, ancestors) {
    const inner = [...ancestors, el];
    return elementChildren(el).some((c) => {
      if (this.hidden(c, inner)) return false;
      return BLOCK_TAGS.has(c.tag) || BLOCK_DISPLAYS.has(this.decls(c, inner).display) || this.hasBlockContent(c, inner);
    });
  }

  // ---- nodes ----

  text(content) {
    return { id: this.id("txt"), type: "text", props: { content } };
  }

  convertNode(node, ancestors, colour, upper, parentFont) {
    if (!isElement(node)) {
      const content = collapse(node.text);
      return content === "" ? undefined : this.text(upper ? content.toUpperCase() : content);
    }
    const el = node;
    const d = this.decls(el, ancestors);
    if (this.hidden(el, ancestors)) return undefined;
    const state = {
      el, d, ancestors,
      colour: themeColour(d.color, colour, this.tokens),
      inheritedColour: colour,
      upper: upper || d["text-transform"] === "uppercase",
      ownFont: fontSize(d, parentFont),
      parentFont,
    };
    state.font = state.ownFont ?? parentFont;
    if (el.tag === "svg") return this.svgElement(state);
    if (el.tag === "img") return this.image(state);
    if (el.tag === "hr") {
      return { id: this.id("hr"), type: "view",
        props: { style: { width: "100%", height: "1px", background: "var(--color-border)" } }, children: [] };
    }
    if (/^h[1-6]$/.test(el.tag)) return this.heading(state);
    if (el.tag === "a") return this.link(state);
    const inner = [...ancestors, el];
    if (el.tag === "span" && elementChildren(el).some((c) => c.tag === "b" && this.decls(c, inner).display === "block")) {
      return this.wordmark(state);
    }
    if (LEAF_TAGS.has(el.tag) && !this.hasBlockContent(el, ancestors)) return this.leafText(state);
    return this.container(state);
  }

  convertChildren(children, s, colour = s.colour) {
    const inner = [...s.ancestors, s.el];
    const out = [];
    for (const child of children) {
      const result = this.convertNode(child, inner, colour, s.upper, s.font);
      if (result) out.push(result);
    }
    return out;
  }

  svgElement(s) {
    const parent = s.ancestors[s.ancestors.length - 1]?.decls ?? {};
    const absolute = s.d.position === "absolute";
    const hint = absolute ? 360 : evalLength(s.d.height) === undefined ? evalLength(parent.height) ?? 0 : 0;
    const icon = this.svgIcon(s, hint);
    if (!icon || !absolute) return icon;
    return { id: this.id("svgpos"), type: "view",
      props: { style: { position: "absolute", inset: "0", justifyContent: "center", alignItems: "center" } },
      children: [icon] };
  }

  svgIcon(s, hint) {
    const { el, d } = s;
    let raw = el.rawSvg;
    if (!raw) return undefined;
    if (!raw.includes("xmlns=")) raw = raw.replace(/^<svg/i, '<svg xmlns="http://www.w3.org/2000/svg"');
    const accent = staticColour(this.tokens["--color-accent"] || "#007b6a", "#007b6a", this.tokens);
    const stroke = staticColour(d.color, staticColour(s.inheritedColour, accent, this.tokens), this.tokens);
    raw = raw.replace(/;?\s*stop-color\s*:\s*color\([^)]*\)/gi, "").replaceAll("currentColor", stroke)
      .replace(/class=(["'])realm-art-glow\1/g, 'stop-color="#a2f2d4" stop-opacity="0.9"');

    const box = (el.attrs.viewbox ?? "").split(/[\s,]+/).filter(Boolean).map(Number);
    const boxValid = box.length === 4 && box.every(Number.isFinite) && box[2] > 0 && box[3] > 0;
    const ratio = boxValid ? box[2] / box[3] : 1;
    const attrNumber = (name) => {
      const v = Number((el.attrs[name] ?? "").trim());
      return el.attrs[name] !== undefined && el.attrs[name].trim() !== "" && Number.isFinite(v) ? v : undefined;
    };
    const cssW = evalLength(d.width);
    const cssH = evalLength(d.height);
    let w = cssW ?? attrNumber("width");
    let h = cssH ?? attrNumber("height");
    if (hint > 0) {
      h = hint;
      w = Math.round(h * ratio);
    } else if (cssH !== undefined && cssW === undefined) {
      h = cssH;
      w = Math.round(h * ratio);
    } else if ((w === undefined || h === undefined) && boxValid) {
      h = box[3] <= 64 ? box[3] : 240;
      w = Math.round(h * ratio);
    }
    if (!(w > 0) || !(h > 0)) w = h = 48;
    w = Math.min(w, 1600);
    h = Math.min(h, 1600);

    const openEnd = raw.indexOf(">");
    const opening = raw.slice(0, openEnd).replace(/\s(?:width|height)="[^"]*"/g, "")
      .replace(/^<svg/i, `<svg width="${Math.round(w)}" height="${Math.round(h)}"`);
    raw = opening + raw.slice(openEnd);
    const props = { alt: el.attrs["aria-label"] ?? "", height: hint > 0 ? hint : h <= 64 ? h : Math.min(Math.round(h), 340),
      fit: "contain" };
    if (w <= 160 || hint > 0) props.width = Math.round(w);
    return { id: this.id("svg"), type: "media",
      src: "data:image/svg+xml;base64," + Buffer.from(raw, "utf8").toString("base64"), props };
  }

  mediaReference(src) {
    if (typeof src !== "string" || src.trim() === "") return undefined;
    const text = src.trim();
    if (/^(data:image\/|vop-site-media:\/\/|https:\/\/|http:\/\/)/.test(text)) return text;
    const cut = text.split(/[?#]/)[0];
    if (cut === "" || cut.includes("..") || cut.includes("\\")) return undefined;
    const candidate = cut.replace(/^\/+/, "").replace(/\/{2,}/g, "/");
    const candidates = [candidate];
    const unlocalised = candidate.replace(/^(en|zh|zh-TW|zh-CN|ja|vi|ko)\//, "");
    if (unlocalised !== candidate) candidates.push(unlocalised);
    for (const c of candidates) {
      if (c === "") continue;
      for (const base of ["content/", ".web/public/", ""]) {
        if (this.siteFile(base + c)) return "vop-site-media://" + c;
      }
    }
    return undefined;
  }

  image(s) {
    const { el, d, ancestors } = s;
    const ref = this.mediaReference(el.attrs.src);
    if (ref === undefined) return undefined;
    const parent = ancestors[ancestors.length - 1]?.decls ?? {};
    const grand = ancestors[ancestors.length - 2]?.decls ?? {};
    const props = { alt: el.attrs.alt ?? "", fit: d["object-fit"] === "contain" || /\.svg$/i.test(ref) ? "contain" : "cover" };
    const aw = Number(el.attrs.width);
    const ah = Number(el.attrs.height);
    const attrsPositive = aw > 0 && ah > 0;
    const cssH = evalLength(d.height);
    const parentH = evalLength(parent.height);
    const parentAspect = (parent["aspect-ratio"] ?? "").replace(/\s+/g, "");
    if (parent.position === "absolute" && parent.inset === "0") props.height = "100%";
    else if (cssH !== undefined && cssH > 0) {
      props.height = Math.round(cssH);
      if (attrsPositive && cssH <= 48) props.width = Math.round((cssH * aw) / ah);
    } else if (d.height === "100%" && parentH !== undefined && parentH > 0) props.height = parentH;
    else if (parentAspect === "1" && (grand.display === "flex" || grand.display === "grid")) {
      props.width = 112;
      props.height = 112;
    } else if (parentAspect === "16/10") props.height = 356;
    else if (parentAspect === "4/3") {
      const fixed = /(\d+(?:\.\d+)?)px\s*$/.exec(grand["grid-template-columns"] ?? "");
      if (fixed) {
        props.width = Number(fixed[1]);
        props.height = Math.round((props.width * 3) / 4);
      } else props.height = 200;
    } else if (attrsPositive && aw <= 220 && ah <= 96) {
      props.width = Math.round(aw);
      props.height = Math.round(ah);
    }
    const maxWidth = evalLength(d["max-width"]);
    if (maxWidth !== undefined && maxWidth > 0) props.maxWidth = Math.round(maxWidth);
    return { id: this.id("img"), type: "media", src: ref, props };
  }

  heading(s) {
    const { el, d, ancestors } = s;
    const inner = [...ancestors, el];
    const level = Number(el.tag[1]);
    const anchor = elementChildren(el).find((c) => c.tag === "a" && (c.attrs.href ?? "") !== "");
    const href = anchor ? safeHref(anchor.attrs.href) : undefined;
    const cardAt = ancestors.findIndex((a) => a.decls?.position === "relative" &&
      (a.decls?.["aspect-ratio"] ?? "").trim() === "1");
    let max = level === 1 ? 64 : level === 2 ? 50 : 34;
    if (cardAt >= 0 && ancestors.slice(cardAt + 1).some((a) => a.decls?.position === "absolute")) {
      max = LEAD_ROW.test(ancestors[cardAt].decls["grid-row"] ?? "") ? 28 : 18;
    }
    const size = Math.min(s.ownFont ?? (level === 1 ? 48 : level === 2 ? 36 : 22), max);
    const ratio = lineHeight(d) ?? (size >= 36 ? 1.08 : 1.2);
    const m = margins(d, s.parentFont);
    const centred = d["text-align"] === "center";

    let lineBox = el;
    let lineAncestors = inner;
    const only = elementChildren(el);
    if (only.length === 1 && only[0].tag === "span" && ["block", "grid"].includes(this.decls(only[0], inner).display) &&
        elementChildren(only[0]).length >= 2) {
      lineBox = only[0];
      lineAncestors = [...inner, only[0]];
    }
    const lineEls = elementChildren(lineBox);
    if (lineEls.length >= 2 && lineEls.every((c) => !this.hidden(c, lineAncestors) &&
        ["block", "grid"].includes(this.decls(c, lineAncestors).display))) {
      const lines = [];
      for (const line of lineEls) {
        const text = this.visibleText(line, lineAncestors);
        if (text === "") continue;
        const lineDecls = this.decls(line, lineAncestors);
        const style = { fontSize: px(size), lineHeight: String(ratio) };
        const colour = themeColour(lineDecls.color, s.colour, this.tokens);
        if (colour) style.color = colour;
        if (centred) style.textAlign = "center";
        const props = { content: s.upper || lineDecls["text-transform"] === "uppercase" ? text.toUpperCase() : text, level };
        if (href) props.href = href;
        props.style = style;
        lines.push({ id: this.id(el.tag), type: "text", props });
      }
      if (lines.length > 0) {
        const style = { gap: "2px", width: "100%" };
        if (m.top > 0) style.marginTop = px(m.top);
        if (m.bottom > 0) style.marginBottom = px(m.bottom);
        return { id: this.id(`${el.tag}vur`), type: "view", props: { style }, children: lines };
      }
    }
    const text = this.visibleText(el, ancestors) || (el.attrs["aria-label"] ?? "").trim();
    if (text === "") return undefined;
    const props = { content: s.upper ? text.toUpperCase() : text, level };
    if (href) props.href = href;
    const style = { fontSize: px(size), lineHeight: String(ratio) };
    if (s.colour) style.color = s.colour;
    if (centred) style.textAlign = "center";
    if (m.top > 0) style.marginTop = px(m.top);
    if (m.bottom > 0) style.marginBottom = px(m.bottom);
    props.style = style;
    return { id: this.id(el.tag), type: "text", props };
  }

  link(s) {
    const { el, d, ancestors } = s;
    const href = safeHref(el.attrs.href) ?? "";
    if (this.hasBlockContent(el, ancestors) || d["flex-direction"] === "column" || d["aspect-ratio"] !== undefined) {
      const children = this.convertChildren(el.children, s);
      if (children.length === 0) return undefined;
      const props = href ? { href } : {};
      containerStyle(el, d, props, ancestors, this.tokens);
      return { id: this.id("alk"), type: "view", props, children };
    }
    let label = this.visibleText(el, ancestors) || (el.attrs["aria-label"] ?? "").trim();
    if (label === "") return undefined;
    if (s.upper) label = label.toUpperCase();
    const fill = d["background-color"] ?? d.background;
    const fillVisible = fill !== undefined && fill !== "transparent" && fill !== "none" && !fill.startsWith("0");
    const neutral = fillVisible && (fill.includes("--color-bg") || fill.includes("--color-surface"));
    const border = d.border;
    const borderShown = border !== undefined && !border.startsWith("0");
    const boxBorder = (borderShown && !border.includes("transparent")) ||
      (d["border-color"] !== undefined && d["border-color"] !== "transparent" && borderShown);
    if ((fillVisible || boxBorder) && href) {
      const style = {};
      if (fillVisible) {
        const bg = themeColour(fill, "", this.tokens);
        if (bg) style.background = bg;
      }
      const colour = themeColour(d.color, fillVisible && !neutral ? "var(--color-on-accent)" :
        s.inheritedColour || "var(--color-text)", this.tokens);
      if (colour) style.color = colour;
      if (boxBorder || neutral) {
        style.borderColor = themeColour(d["border-color"], neutral ? "var(--color-border)" :
          s.inheritedColour || "var(--color-border)", this.tokens);
      }
      const minHeight = evalLength(d["min-height"]);
      if (minHeight !== undefined && minHeight >= 36) style.minHeight = px(Math.min(minHeight, 52));
      if (d.padding !== undefined) {
        const values = d.padding.trim().split(/\s+/).map((p) => evalLength(p)).filter((v) => v !== undefined);
        if (values.length === 1) style.padding = px(values[0]);
        else if (values.length >= 2) style.padding = `${px(values[0])} ${px(values[1])}`;
      }
      const radius = evalLength(d["border-radius"]);
      if (radius !== undefined && radius >= 0) style.borderRadius = px(Math.min(radius, 32));
      if (s.ownFont !== undefined && s.ownFont >= 11 && s.ownFont <= 20) style.fontSize = px(s.ownFont);
      const props = { label, href, variant: !fillVisible || neutral ? "outline" : "primary",
        size: minHeight !== undefined && minHeight >= 44 ? "md" : "sm" };
      if (Object.keys(style).length > 0) props.style = style;
      return { id: this.id("act"), type: "action", props };
    }
    const props = { content: label };
    if (href) props.href = href;
    props.intent = "accent";
    props.weight = fontWeight(d) || "semibold";
    const style = {};
    const colour = themeColour(d.color, s.inheritedColour, this.tokens);
    if (colour) style.color = colour;
    if (s.ownFont !== undefined && s.ownFont >= 11 && s.ownFont <= 28) style.fontSize = px(s.ownFont);
    const m = margins(d, s.parentFont);
    if (m.top > 0) style.marginTop = px(m.top);
    if (m.bottom > 0) style.marginBottom = px(m.bottom);
    positionStyle(d, style, ancestors[ancestors.length - 1]?.decls ?? {});
    if (Object.keys(style).length > 0) props.style = style;
    return { id: this.id("lk"), type: "text", props };
  }

  wordmark(s) {
    const { el, ancestors } = s;
    const inner = [...ancestors, el];
    const b = elementChildren(el).find((c) => c.tag === "b" && this.decls(c, inner).display === "block");
    const prefix = this.visibleText(b, inner);
    const main = smartJoin(el.children.filter((c) => c !== b).map((c) => this.visibleText(c, inner)));
    const mainSize = Math.min(s.ownFont ?? 80, 88);
    const subSize = Math.max(Math.round(mainSize * 0.36), 20);
    const color = s.inheritedColour || "var(--color-hero-ink)";
    const view = { id: this.id("wmark"), type: "view",
      props: { style: { alignItems: "center", textAlign: "center", gap: "2px" } }, children: [] };
    if (prefix !== "") {
      view.children.push({ id: this.id("wpre"), type: "text", props: { content: prefix, weight: "medium",
        style: { fontSize: px(subSize), lineHeight: "1.15", color, textAlign: "center" } } });
    }
    if (main !== "") {
      view.children.push({ id: this.id("wmain"), type: "text", props: { content: main, level: 2, weight: "bold",
        style: { fontSize: px(mainSize), lineHeight: "1.0", color, textAlign: "center" } } });
    }
    return view;
  }

  leafText(s) {
    const { el, d, ancestors } = s;
    if (elementChildren(el).some((c) => c.tag === "a")) {
      const results = this.convertChildren(el.children, s);
      if (results.length <= 1) return results[0];
      return { id: this.id("inl"), type: "view", props: { layout: { direction: "row", wrap: true, gap: "xs" } },
        children: results };
    }
    let text = this.visibleText(el, ancestors);
    if (text === "") return undefined;
    if (s.upper) text = text.toUpperCase();
    const explicit = s.ownFont;
    const small = explicit === undefined || explicit <= 13;
    const mono = (d.font ?? d["font-family"] ?? "").includes("font-utility");
    const eyebrow = small && ((s.upper && mono) ||
      [...el.classSet].some((c) => c.includes("eyebrow") || c.includes("kicker") || c.includes("step-number")));
    const quiet = el.tag === "small" || el.tag === "time";
    const props = { content: text };
    const weight = fontWeight(d);
    if (eyebrow) Object.assign(props, { scale: "xs", intent: "accent", weight: "semibold", format: "code" });
    else if (mono) Object.assign(props, { format: "code", weight: weight || "medium" });
    else if (quiet && small) Object.assign(props, { scale: "xs", intent: "muted" });
    else if (quiet || (d.color ?? "").includes("--color-dim")) props.intent = "muted";
    if (el.tag === "strong" || el.tag === "b") props.weight = "bold";
    else if (weight && props.weight === undefined) props.weight = weight;

    const style = {};
    if (s.colour) style.color = s.colour;
    if (d["text-align"] === "center") style.textAlign = "center";
    if (explicit !== undefined && explicit >= 9) style.fontSize = px(Math.min(explicit, 92));
    const ratio = lineHeight(d);
    if (ratio !== undefined) style.lineHeight = String(ratio);
    const m = margins(d, s.parentFont);
    if (m.top > 0) style.marginTop = px(m.top);
    if (m.bottom > 0) style.marginBottom = px(m.bottom);
    if (d.position === "absolute" && !(d.top ?? "").includes("calc(")) {
      positionStyle(d, style, ancestors[ancestors.length - 1]?.decls ?? {});
    }
    if (Object.keys(style).length > 0) props.style = style;
    return { id: this.id("txt"), type: "text", props };
  }

  container(s) {
    const { el, d, ancestors } = s;
    const inner = [...ancestors, el];
    let children = el.children;
    let href;
    children = children.filter((c) => {
      if (c.tag !== "a") return true;
      const cd = this.decls(c, inner);
      if (cd.position !== "absolute" || cd.inset !== "0" || this.visibleText(c, inner) !== "" ||
          this.hasBlockContent(c, inner)) return true;
      href ??= safeHref(c.attrs.href);
      return false;
    });
    const images = children.filter((c) => c.tag === "img");
    if (images.length > 1 && images.some((c) => c.attrs["aria-hidden"] !== "true")) {
      children = children.filter((c) => c.tag !== "img" || c.attrs["aria-hidden"] !== "true");
    }
    if (el.classSet.has("realm-wall-group")) children = children.filter(isElement).slice(0, 2);

    if (d.position === "relative" && (d["aspect-ratio"] ?? "").trim() === "1") {
      const absolute = (c) => isElement(c) && this.decls(c, inner).position === "absolute";
      const media = children.find((c) => absolute(c) && c.decls.inset === "0" && c.tag !== "i");
      const copy = children.find((c) => absolute(c) && c.decls.bottom === "0");
      if (media && copy) return this.overlayCard(s, media, copy);
    }

    if (d.display === "grid") {
      const tracks = gridTracks(d["grid-template-columns"]);
      if (tracks.length >= 2) {
        const result = this.grid(s, children, tracks);
        if (result && href) result.props = { href, ...result.props };
        return result;
      }
    }

    const results = [];
    for (const child of children) {
      if (isElement(child) && this.decls(child, inner).display === "contents" && !this.hidden(child, inner)) {
        results.push(...this.convertChildren(child.children, { ...s, ancestors: inner, el: child }));
      } else {
        const r = this.convertNode(child, inner, s.colour, s.upper, s.font);
        if (r) results.push(r);
      }
    }
    if (results.length === 0) return undefined;
    const props = href ? { href } : {};
    containerStyle(el, d, props, ancestors, this.tokens);
    if (results.length === 1 && Object.keys(props).length === 0) return results[0];
    return { id: this.id(el.tag), type: "view", props, children: results };
  }

  overlayCard(s, media, copy) {
    const { el, d, ancestors } = s;
    const inner = [...ancestors, el];
    const lead = LEAD_ROW.test(d["grid-row"] ?? "") || el.attrs["data-feature-slot"] === "0";
    const extend = (node, extra) => {
      if (!node) return node;
      node.props ??= {};
      node.props.style = { ...node.props.style, ...extra };
      return node;
    };
    const children = [];
    const m = extend(this.convertNode(media, inner, s.colour, s.upper, s.font), { position: "absolute", inset: "0" });
    if (m) children.push(m);
    children.push({ id: this.id("scrim"), type: "view",
      props: { style: { position: "absolute", inset: "0", scrim: "bottom-dark" } }, children: [] });
    const c = extend(this.convertNode(copy, inner, "#f1fff9", s.upper, s.font), { position: "absolute", left: "0px",
      right: "0px", bottom: "0px", padding: lead ? "28px" : "18px", gap: "6px" });
    if (c) children.push(c);
    return { id: this.id("ovcard"), type: "view", props: { style: { position: "relative", width: "100%",
      height: px(lead ? 416 : 201), overflow: "hidden", borderRadius: "10px", background: "#0b2823",
      border: "1px solid #23473f" } }, children };
  }

  grid(s, children, tracks) {
    const { el, d, ancestors } = s;
    const inner = [...ancestors, el];
    const items = [];
    const addItem = (child, childAncestors, direct) => {
      const cd = this.decls(child, childAncestors);
      const node = this.convertNode(child, childAncestors, s.colour, s.upper, s.font);
      if (!node) return;
      items.push({
        node,
        fullSpan: /1\s*\/\s*-1/.test(cd["grid-column"] ?? ""),
        doubleRow: LEAD_ROW.test(cd["grid-row"] ?? "") || (direct && child.classSet.has("editorial-card--lead")),
        firstCell: (cd["grid-column"] ?? "").trim() === "1" && (cd["grid-row"] ?? "").trim() === "1",
      });
    };
    for (const child of children.filter(isElement)) {
      if (this.hidden(child, inner)) continue;
      if (this.decls(child, inner).display === "contents" && child.tag !== "article") {
        for (const grandchild of elementChildren(child)) addItem(grandchild, [...inner, child], false);
      } else addItem(child, inner, true);
    }
    if (items.length === 0) return undefined;

    const bands = [];
    let band = [];
    for (const item of items) {
      if (item.fullSpan) {
        if (band.length > 0) bands.push(band);
        bands.push([item]);
        band = [];
      } else band.push(item);
    }
    if (band.length > 0) bands.push(band);

    const weightOf = (t, otherwise) => (t.weight !== undefined ? t.weight : otherwise);
    const bandNode = (list) => {
      const nodes = list.map((i) => i.node);
      if (tracks.length === 2 && list.length >= 2 && list[0].doubleRow) {
        const split = { id: this.id("split"), type: "view", props: { layout: { direction: "row", gap: "lg",
          crossAlign: "stretch" }, style: { width: "100%", gap: "20px" } } };
        split.children = [
          { id: this.id("col"), type: "view", props: { style: { flex: `${weightOf(tracks[0], 1.6)} 1 0px`, gap: "14px" } },
            children: [nodes[0]] },
          { id: this.id("col"), type: "view", props: { style: { flex: `${weightOf(tracks[1], 1)} 1 0px`, gap: "14px",
            justifyContent: "space-between" } }, children: nodes.slice(1) },
        ];
        return split;
      }
      if (tracks.length === 2 && list.length === 2) {
        const ordered = list[1].firstCell && !list[0].firstCell ? [nodes[1], nodes[0]] : nodes;
        const align = d["align-items"];
        const style = { width: "100%", alignItems: align === "end" ? "flex-end" : align === "start" ? "flex-start" : "center" };
        if (tracks.some((t) => t.auto)) style.justifyContent = "space-between";
        style.gap = "36px";
        const row = { id: this.id("row2"), type: "view", props: { layout: { direction: "row", gap: "xl" }, style } };
        row.children = ordered.map((node, i) => {
          const t = tracks[i];
          const colStyle = t.auto ? { flexShrink: "0", gap: "10px", alignItems: "flex-end" }
            : t.fixed !== undefined ? { flex: `0 0 ${t.fixed}px`, gap: "10px" } : { flex: `${t.weight} 1 0px`, gap: "16px" };
          return { id: this.id("col"), type: "view", props: { style: colStyle }, children: [node] };
        });
        return row;
      }
      if (tracks.some((t) => t.fixed !== undefined) && list.length === tracks.length) {
        const flow = { id: this.id("flow"), type: "view", props: { layout: { direction: "row", gap: "md" },
          style: { width: "100%", alignItems: "center" } } };
        flow.children = nodes.map((node, i) => {
          const t = tracks[i];
          const style = t.fixed !== undefined ? { flex: `0 0 ${t.fixed}px`, textAlign: "center" }
            : { flex: `${weightOf(t, 1)} 1 0px`, gap: "8px" };
          return { id: this.id("fcol"), type: "view", props: { style }, children: [node] };
        });
        return flow;
      }
      return { id: this.id("grid"), type: "view", props: { layout: { direction: "grid",
        columns: Math.min(tracks.length, 5), gap: "lg" }, style: { width: "100%" } }, children: nodes };
    };
    const bandNodes = bands.map(bandNode);

    const props = { style: { width: "100%", gap: "24px" } };
    containerStyle(el, d, props, ancestors, this.tokens);
    delete props.layout;
    delete props.style.alignItems;
    props.style.width = "100%";
    const keys = Object.keys(props.style);
    if (bandNodes.length === 1 && keys.length <= 2 && !("borderTop" in props.style)) return bandNodes[0];
    return { id: this.id("gwrap"), type: "view", props, children: bandNodes };
  }
}

// Converts a component's HTML with its CSS into one node, or nothing when nothing visible results.
// `env`: { tokens (light design tokens), siteFile (whether a site-relative path is a file in the site) }.
export function convertHtml(html, css, prefix, env = {}) {
  const conversion = new Conversion(css, prefix, env);
  const doc = parseHtml(html);
  const virtual = (tag, cls = "") => element(tag, cls ? { class: cls } : {});
  const realm = css.includes(".realm-page");
  const ancestors = [];
  for (const el of realm ? [virtual("html"), virtual("body"), virtual("div", "realm-page")] : [virtual("html"), virtual("body")]) {
    conversion.decls(el, ancestors);
    ancestors.push(el);
  }
  const results = [];
  for (const node of doc.children) {
    const r = conversion.convertNode(node, ancestors, realm ? "var(--color-text)" : "", false, 16);
    if (r) results.push(r);
  }
  if (results.length <= 1) return results[0];
  return { id: `${prefix}-root`, type: "view", props: { style: { gap: "18px" } }, children: results };
}
