// Compiles a web site directory (tinket.yaml, pages/**/layout.vop, .web/ template and tokens,
// .vop/locales, .vop/pages) into page trees and prints them as one JSON record on standard
// output. Arguments: the page-language compiler module, the icon module and the site directory.
// Runs behind the driver prelude, which provides `writeRecord`.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const MAX_FILE_BYTES = 2 * 1024 * 1024;
const MAX_WALK_DEPTH = 3;
const LOCALES = ["en", "zh"];
const BASE_PRIMITIVES = ["web-page", "web-layout", "section", "component", "widget", "site-home", "hero", "visual",
  "proof", "support", "item", "detail", "step", "closing", "action"];
const FLATTENED_TYPES = new Set(["web-page", "web-layout", "section"]);

const argv = process.argv;
const first = argv[1]?.endsWith("site_compiler.js") ? 2 : 1;
const compilerPath = argv[first];
const iconsPath = argv[first + 1];
const siteRoot = fs.realpathSync(argv[first + 2]);

const messageOf = (e) => (e && e.message) || e;
const utf8 = new TextDecoder("utf-8", { fatal: true });

// ---- confined reads ----

// Whether a real path is the site directory or lies inside it, compared by whole components.
function insideSite(real) {
  const rel = path.relative(siteRoot, real);
  return rel === "" || (!rel.startsWith(".." + path.sep) && rel !== ".." && !path.isAbsolute(rel));
}

// The UTF-8 text of a regular file of 1 byte to 2 MiB inside the site, else nothing.
function readSiteText(rel) {
  try {
    const real = fs.realpathSync(path.join(siteRoot, rel));
    if (!insideSite(real)) return undefined;
    const stat = fs.statSync(real);
    if (!stat.isFile() || stat.size < 1 || stat.size > MAX_FILE_BYTES) return undefined;
    return utf8.decode(fs.readFileSync(real));
  } catch {
    return undefined;
  }
}

function readSiteJson(rel) {
  const text = readSiteText(rel);
  if (text === undefined) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Folder entries inside the site (names), in the order asked for; nothing when unreadable.
function siteEntries(rel, { sorted }) {
  try {
    const real = fs.realpathSync(path.join(siteRoot, rel));
    if (!insideSite(real)) return [];
    const names = fs.readdirSync(real);
    return sorted ? names.sort() : names;
  } catch {
    return [];
  }
}

function isSiteDir(rel) {
  try {
    const real = fs.realpathSync(path.join(siteRoot, rel));
    return insideSite(real) && fs.statSync(real).isDirectory();
  } catch {
    return false;
  }
}

// ---- links ----

// The cleaned link when it is safe to follow, else nothing.
function safeHref(value) {
  if (typeof value !== "string") return undefined;
  const cleaned = value.replace(/[\u0000-\u001f\u007f-\u009f]/g, "").trim();
  if (cleaned === "" || cleaned.startsWith("//") || cleaned.startsWith("/\\")) return undefined;
  if (/^[/#?]/.test(cleaned)) return cleaned;
  if (/^(https?|mailto|tel):/i.test(cleaned)) return cleaned;
  return cleaned.includes(":") ? undefined : cleaned;
}

// ---- site values ----

function readYaml(text) {
  try {
    const value = Bun.YAML.parse(text);
    return value && typeof value === "object" ? value : {};
  } catch {
    return {};
  }
}

const asText = (v) => (typeof v === "string" ? v : typeof v === "number" || typeof v === "boolean" ? String(v) : "");

function readTokens() {
  const light = Object.create(null);
  const dark = Object.create(null);
  const tokens = readSiteJson(".web/tokens.json");
  if (!tokens || typeof tokens !== "object" || Array.isArray(tokens)) return { light, dark };
  for (const [key, value] of Object.entries(tokens)) {
    if (value === null || typeof value === "object") continue;
    light[key] = String(value).trim();
  }
  if (tokens.dark && typeof tokens.dark === "object" && !Array.isArray(tokens.dark)) {
    for (const [key, value] of Object.entries(tokens.dark)) {
      if (value === null || typeof value === "object") continue;
      dark[key] = String(value).trim();
    }
  }
  return { light, dark };
}

// Nested objects give dotted keys; only text leaves are kept.
function flattenTranslations(value, prefix = "", out = Object.create(null)) {
  for (const [key, leaf] of Object.entries(value)) {
    const name = prefix ? `${prefix}.${key}` : key;
    if (typeof leaf === "string") out[name] = leaf;
    else if (leaf && typeof leaf === "object" && !Array.isArray(leaf)) flattenTranslations(leaf, name, out);
  }
  return out;
}

function readSiteTranslations() {
  const tables = { en: Object.create(null), zh: Object.create(null) };
  for (const name of siteEntries(".vop/locales", { sorted: true })) {
    if (!name.endsWith(".json")) continue;
    const value = readSiteJson(`.vop/locales/${name}`);
    if (!value || typeof value !== "object" || Array.isArray(value)) continue;
    tables[name.slice(0, -".json".length)] = flattenTranslations(value);
  }
  return tables;
}

// The logo without colour() stops, which the native SVG renderer does not draw.
function withoutColorFunctionStops(svg) {
  return svg.replace(/;?\s*stop-color\s*:\s*color\([^)]*\)/gi, "");
}

function logoUris(logoText, lightTokens, darkTokens) {
  if (!logoText.startsWith("<svg")) return { light: "", dark: "" };
  const svg = withoutColorFunctionStops(logoText);
  const lightText = lightTokens["--color-text"] || "#111a17";
  const darkText = darkTokens["--color-text"] || "#e8f2ee";
  const uri = (text) => "data:image/svg+xml;base64," + Buffer.from(text, "utf8").toString("base64");
  return {
    light: uri(svg.replaceAll("currentColor", lightText)),
    dark: uri(svg.replaceAll("currentColor", darkText).replace(/#121319/gi, darkText)),
  };
}

function readNavItems() {
  const list = readSiteJson(".web/template/navigation");
  if (!Array.isArray(list)) return [];
  const items = [];
  for (const entry of list) {
    if (!entry || typeof entry.label !== "string" || typeof entry.href !== "string") continue;
    if (safeHref(entry.href) === undefined) continue;
    items.push({ label: entry.label, href: entry.href });
  }
  return items;
}

// ---- pages ----

const sanitizeKey = (key) => key.replace(/[^A-Za-z0-9]/g, "-");

// Page folders below pages/ holding a layout, to depth 3, in sorted order.
function discoverPages() {
  const found = [];
  const walk = (rel, depth) => {
    for (const name of siteEntries(path.join("pages", rel), { sorted: true })) {
      if (name.startsWith(".")) continue;
      const child = rel ? `${rel}/${name}` : name;
      if (!isSiteDir(path.join("pages", child))) continue;
      if (readSiteText(`pages/${child}/layout.vop`) !== undefined) {
        found.push({ key: child === "index" ? "index" : child.replace(/\/index$/, ""), folder: child });
      }
      if (depth < MAX_WALK_DEPTH) walk(child, depth + 1);
    }
  };
  walk("", 0);
  return found;
}

function isBareView(node) {
  return node && node.type === "view" && node.id === undefined && !("events" in node) && !("visible" in node) &&
    (node.props === undefined || (node.props && typeof node.props === "object" && Object.keys(node.props).length === 0));
}

// Component instances need the component runner: until then they give nothing, except the
// built-in stand-ins that need no component.
function executeInstance(node, name, context) {
  const id = `${sanitizeKey(context.key)}-${name}-${++context.counter}`;
  if (name === "leaf-shadow" || name === "in-page-toc") return undefined;
  if (name === "globe") {
    const variant = typeof node.props?.variant === "string" ? node.props.variant : "orthographic";
    return { id, type: "globe", props: { height: "380px", variant } };
  }
  if (name === "comments-surface") return { id, type: "comments-surface", props: {} };
  return undefined;
}

function instanceName(node, components) {
  if (!node || typeof node !== "object") return undefined;
  if (node.type === "component") return node.props?.component ?? node.props?.name ?? node.id;
  return components.has(node.type) ? node.type : undefined;
}

function lowerInner(node, context) {
  if (node.type === "widget") return undefined;
  const name = instanceName(node, context.components);
  if (name !== undefined) return executeInstance(node, name, context);
  if (!Array.isArray(node.children) || node.children.length === 0) return node;
  const children = [];
  for (const child of node.children) {
    if (!child || typeof child !== "object") continue;
    if (FLATTENED_TYPES.has(child.type) && Array.isArray(child.children)) {
      for (const grandchild of child.children) {
        if (!grandchild || typeof grandchild !== "object") continue;
        const lowered = lowerInner(grandchild, context);
        if (lowered) children.push(lowered);
      }
      continue;
    }
    const lowered = lowerInner(child, context);
    if (lowered) children.push(lowered);
  }
  return { ...node, children };
}

function collectSections(node, context, isRoot, sections) {
  if (!node || typeof node !== "object" || node.type === "widget") return;
  const name = instanceName(node, context.components);
  if (name !== undefined) {
    const result = executeInstance(node, name, context);
    if (result) sections.push(result);
    return;
  }
  const hasChildren = Array.isArray(node.children) && node.children.length > 0;
  if (hasChildren && (FLATTENED_TYPES.has(node.type) || (isRoot && isBareView(node)))) {
    for (const child of node.children) collectSections(child, context, false, sections);
    return;
  }
  const lowered = lowerInner(node, context);
  if (lowered) sections.push(lowered);
}

function lowerPage(tree, key, components) {
  const context = { key, counter: 0, components };
  const sections = [];
  collectSections(tree, context, true, sections);
  const sanitized = sanitizeKey(key);
  return {
    id: `page-${sanitized}`,
    type: "view",
    props: { bleed: "full", style: { gap: "0px" } },
    children: [{
      id: `stage-${sanitized}`,
      type: "view",
      props: { style: { maxWidth: "1180px", width: "100%", margin: "0 auto", padding: "28px 28px 44px 28px", gap: "44px" } },
      children: sections,
    }],
  };
}

// ---- the run ----

async function main() {
  const compiler = await import(pathToFileURL(compilerPath).href);
  await import(pathToFileURL(iconsPath).href);

  const pkg = readYaml(readSiteText("tinket.yaml") ?? "");
  const siteName = asText(pkg.name);
  const tone = readSiteText(".web/tone")?.trim() || "editorial";
  const tokens = readTokens();
  const palette = tokens.light["--color-accent"] ? "corvane-signature" : readSiteText(".web/palette")?.trim() || "neutral";
  const translations = readSiteTranslations();
  const inlineLocales = { en: { ...translations.en }, zh: { ...translations.zh } };
  const logo = logoUris(readSiteText(".web/template/logo.svg")?.trim() ?? "", tokens.light, tokens.dark);
  const navItems = readNavItems();

  const components = new Set(siteEntries(".web/components", { sorted: false })
    .filter((name) => !name.startsWith(".") && isSiteDir(`.web/components/${name}`)));
  const customPrimitives = [...BASE_PRIMITIVES, ...components];

  const pages = Object.create(null);
  const errors = [];
  const compileLayout = (key, rel) => {
    const source = readSiteText(rel);
    if (!source) return;
    try {
      const normalized = compiler.normalizeWebLayoutDslSource(source);
      const result = compiler.compileVopPageDslWithMetadata(normalized, {
        allowMultipleRoots: true, validate: false, customPrimitives,
      });
      if (result.inlineLocales) {
        for (const [locale, table] of Object.entries(result.inlineLocales)) {
          inlineLocales[locale] = Object.assign(inlineLocales[locale] ?? {}, table);
        }
      }
      pages[key] = lowerPage(result.tree, key, components);
    } catch (e) {
      errors.push(`${key}: ${messageOf(e)}`);
    }
  };
  for (const page of discoverPages()) compileLayout(page.key, `pages/${page.folder}/layout.vop`);

  for (const name of siteEntries(".vop/pages", { sorted: true })) {
    if (!name.endsWith(".json")) continue;
    const slug = name.slice(0, -".json".length);
    if (slug in pages) continue;
    const tree = readSiteJson(`.vop/pages/${name}`);
    if (tree && typeof tree === "object") pages[slug] = tree;
  }

  writeRecord(JSON.stringify({
    siteName, pages, inlineLocales, tone, palette, navItems,
    logoLightUri: logo.light, logoDarkUri: logo.dark, errors,
  }));
}

await main();
