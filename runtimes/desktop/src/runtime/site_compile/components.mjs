// Site components (render.js, style.css, script.js under .web/components), their execution per
// locale into native page trees or web-view islands, and the lowering of compiled pages.
import { resolveBinding, resolveProp, translator } from "./collections.mjs";
import { convertHtml, escapeHtml, safeHref } from "./html.mjs";

export const ISLAND_COMPONENTS = new Set(["knowledge-map", "learning-atlas", "learning-map", "map-inspector"]);
export const ISLAND_HEIGHT = 620;
const FLATTENED_TYPES = new Set(["web-page", "web-layout", "section"]);
const INSTANCE_LOCALES = ["en", "zh"];

export const sanitizeKey = (key) => key.replace(/[^A-Za-z0-9]/g, "-");

// A component that tried to reach files, processes or the network beyond its inputs.
export class SiteEscapeError extends Error {
  constructor(name, cause) {
    super(`component ${name ?? "(unnamed)"} tried to reach outside its site (${cause.code}: ` +
      `${cause.message}); site code runs confined to its own folder, without network`);
    this.name = "SiteEscapeError";
  }
}

// The `render` a component's render.js declares, or nothing when it does not evaluate.
export function componentRenderer(source) {
  if (typeof source !== "string") return undefined;
  const body = source.replace(/\bexport\s+(?:default\s+)?/g, "");
  try {
    return new Function(`${body}\nreturn typeof render === "function" ? render : undefined;`)();
  } catch {
    return undefined;
  }
}

export function loadComponents(reader) {
  const read = (rel) => reader.readText(rel) ?? "";
  const enhancements = new Map();
  for (const name of reader.entries(".web/enhancements")) {
    const dir = `.web/enhancements/${name}`;
    if (reader.isDir(dir)) enhancements.set(name, { css: read(`${dir}/style.css`), script: read(`${dir}/script.js`) });
  }
  const components = new Map();
  for (const name of reader.entries(".web/components")) {
    const dir = `.web/components/${name}`;
    if (name.startsWith(".") || !reader.isDir(dir)) continue;
    components.set(name, { name, css: read(`${dir}/style.css`), script: read(`${dir}/script.js`),
      render: componentRenderer(reader.readText(`${dir}/render.js`)) });
  }
  return { components, enhancements };
}

const isBlank = (text) => typeof text !== "string" || text.trim() === "";

// Runs and converts component instances. `site`: { components, enhancements, collections,
// translations, tokens, siteFile, icon }.
export class ComponentRunner {
  constructor(site) {
    this.site = site;
  }

  // Props resolved for one locale, with `locale` added.
  props(raw, locale, page) {
    const t = translator(page.translations, this.site.translations, locale);
    const ctx = {
      t, locale, meta: page.meta?.[locale],
      bind: (text) => resolveBinding(text, locale, { collections: this.site.collections, specs: page.specs,
        fallback: page.fallback }),
    };
    return { resolved: { ...resolveProp(raw ?? {}, ctx), locale }, t };
  }

  render(component, raw, locale, page) {
    const { resolved, t } = this.props(raw, locale, page);
    try {
      const out = component.render({ props: resolved, slots: {}, escapeHtml, safeHref, locale, t,
        icon: (name, options) => this.site.icon(name, options) });
      const html = typeof out === "string" ? out : out?.html;
      return typeof html === "string" ? html : "";
    } catch (error) {
      // A system error (a file, a process, the network) means the component reached outside what
      // it is given, which a site compile does not allow: the compile fails saying so.
      if (typeof error?.code === "string") throw new SiteEscapeError(component.name, error);
      return "";
    }
  }

  // The node an instance of N gives, or nothing. `page`: { key, translations, specs, meta, fallback }.
  execute(name, raw, page, counter) {
    const id = `${sanitizeKey(page.key)}-${name}-${counter}`;
    if (name === "leaf-shadow" || name === "in-page-toc") return undefined;
    if (name === "globe") {
      const variant = this.props(raw, "en", page).resolved.variant;
      return { id, type: "globe", props: { height: "380px",
        variant: typeof variant === "string" && variant !== "" ? variant : "orthographic" } };
    }
    if (name === "comments-surface") return { id, type: "comments-surface", props: {} };
    const component = this.site.components.get(name);
    if (!component?.render) return undefined;
    return ISLAND_COMPONENTS.has(name) ? this.island(id, name, component, raw, page) : this.native(id, name, component, raw, page);
  }

  island(id, name, component, raw, page) {
    const extras = (name === "map-inspector" ? ["map-inspector"] : ["knowledge-globe", "learning-atlas"])
      .map((e) => this.site.enhancements.get(e) ?? { css: "", script: "" });
    const css = component.css + extras.map((e) => "\n" + e.css).join("");
    const script = component.script + extras.map((e) => "\n" + e.script).join("");
    const block = isBlank(script) ? "" : `<script>${script.replace(/<\/script/gi, "<\\/script")}</script>`;
    const documents = {};
    for (const locale of INSTANCE_LOCALES) {
      const html = this.render(component, raw, locale, page);
      if (isBlank(html)) continue;
      documents[locale] = `<style>${css.replace(/<\/style/gi, "<\\/style")}</style>` +
        `<div class="vop-wc-island" data-component="${escapeHtml(name)}">${html}</div>${block}`;
    }
    if (Object.keys(documents).length === 0) return undefined;
    return { id, type: "component", props: { component: name, __allowWebViewIsland: true,
      __islandHtmlByLocale: documents, __islandHeight: ISLAND_HEIGHT } };
  }

  native(id, name, component, raw, page) {
    let css = component.css;
    if (name.startsWith("realm-") && name !== "realm-hero") {
      css = (this.site.components.get("realm-hero")?.css ?? "") + "\n" + css;
    }
    const html = {};
    const trees = {};
    for (const locale of INSTANCE_LOCALES) {
      html[locale] = this.render(component, raw, locale, page);
      if (isBlank(html[locale])) continue;
      const tree = convertHtml(html[locale], css, `${id}-${locale}`, this.site);
      if (tree) trees[locale] = tree;
    }
    if (trees.en && trees.zh) {
      if (html.en === html.zh) return trees.en;
      return { id, type: "view", props: { style: { width: "100%", gap: "0px" } }, children: [
        { ...trees.en, visible: "$session.locale != 'zh'" },
        { ...trees.zh, visible: "$session.locale == 'zh'" },
      ] };
    }
    return trees.en ?? trees.zh;
  }
}

// ---- lowering compiled pages ----

function isBareView(node) {
  return node && node.type === "view" && node.id === undefined && !("events" in node) && !("visible" in node) &&
    (node.props === undefined || (node.props && typeof node.props === "object" && Object.keys(node.props).length === 0));
}

function instanceName(node, components) {
  if (node.type === "component") return node.props?.component ?? node.props?.name ?? node.id;
  return components.has(node.type) ? node.type : undefined;
}

// The page tree of a compiled layout: its sections on the stage, then the site footer.
export function lowerPage(tree, page, runner, footer) {
  let counter = 0;
  const components = runner.site.components;
  const execute = (node, name) => runner.execute(name, node.props, page, ++counter);
  const isObject = (n) => n && typeof n === "object" && !Array.isArray(n);

  const lowerInner = (node) => {
    if (node.type === "widget") return undefined;
    const name = instanceName(node, components);
    if (name !== undefined) return execute(node, name);
    if (!Array.isArray(node.children) || node.children.length === 0) return node;
    const children = [];
    const add = (child) => {
      if (!isObject(child)) return;
      const lowered = lowerInner(child);
      if (lowered) children.push(lowered);
    };
    for (const child of node.children) {
      if (isObject(child) && FLATTENED_TYPES.has(child.type) && Array.isArray(child.children)) child.children.forEach(add);
      else add(child);
    }
    return { ...node, children };
  };

  const sections = [];
  const collect = (node, isRoot) => {
    if (!isObject(node) || node.type === "widget") return;
    const name = instanceName(node, components);
    if (name !== undefined) {
      const result = execute(node, name);
      if (result) sections.push(result);
      return;
    }
    const hasChildren = Array.isArray(node.children) && node.children.length > 0;
    if (hasChildren && (FLATTENED_TYPES.has(node.type) || (isRoot && isBareView(node)))) {
      for (const child of node.children) collect(child, false);
      return;
    }
    const lowered = lowerInner(node);
    if (lowered) sections.push(lowered);
  };
  collect(tree, true);

  const sanitized = sanitizeKey(page.key);
  const children = [{
    id: `stage-${sanitized}`,
    type: "view",
    props: { style: { maxWidth: "1180px", width: "100%", margin: "0 auto", padding: "28px 28px 44px 28px", gap: "44px" } },
    children: sections,
  }];
  if (footer) children.push(footer);
  return { id: `page-${sanitized}`, type: "view", props: { bleed: "full", style: { gap: "0px" } }, children };
}

// The site footer, wrapped to span the page, or nothing.
export function siteFooter(runner, name, props) {
  if (!name || !runner.site.components.has(name)) return undefined;
  const footer = runner.execute(name, props, { key: "site-chrome" }, 0);
  if (!footer) return undefined;
  return {
    id: "site-footer-wrap",
    type: "view",
    props: { bleed: "full", style: { width: "100%",
      background: "color-mix(in srgb, var(--color-bg) 94%, var(--color-accent) 6%)",
      borderTop: "1px solid var(--color-border)" } },
    children: [{ id: "site-footer-inner", type: "view", props: { style: { maxWidth: "1180px", width: "100%",
      margin: "0 auto", padding: "36px 4px 24px 4px" } }, children: [footer] }],
  };
}
