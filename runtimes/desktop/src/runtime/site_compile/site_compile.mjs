// Compiles a web site directory (tinket.yaml, pages/**/layout.vop, content/ collections, .web/
// template, tokens and components, .vop/locales, .vop/pages) into page trees and prints them as one
// JSON record on standard output. Arguments: the page-language compiler module, the icon module
// and the site directory. Runs behind the driver prelude, which provides `writeRecord`; the topic
// modules beside this one are bundled with it at build time.
import { pathToFileURL } from "node:url";
import { asText, loadCollections, overlaySources, readSourcesDir, readYaml } from "./collections.mjs";
import { ComponentRunner, SiteEscapeError, loadComponents, lowerPage, siteFooter } from "./components.mjs";
import { safeHref } from "./html.mjs";
import { createSiteReader } from "./site_io.mjs";

const MAX_WALK_DEPTH = 3;
const BASE_PRIMITIVES = ["web-page", "web-layout", "section", "component", "widget", "site-home", "hero", "visual",
  "proof", "support", "item", "detail", "step", "closing", "action"];

const argv = process.argv;
const first = argv[1]?.endsWith("site_compiler.js") ? 2 : 1;
const compilerPath = argv[first];
const iconsPath = argv[first + 1];
const site = createSiteReader(argv[first + 2]);

const messageOf = (e) => (e && e.message) || e;

// ---- site values ----

function readTokens() {
  const light = Object.create(null);
  const dark = Object.create(null);
  const tokens = site.readJson(".web/tokens.json");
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
  for (const name of site.entries(".vop/locales", { sorted: true })) {
    if (!name.endsWith(".json")) continue;
    const value = site.readJson(`.vop/locales/${name}`);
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
  const list = site.readJson(".web/template/navigation");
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

// Page folders below pages/ holding a layout, to depth 3, in sorted order.
function discoverPages() {
  const found = [];
  const walk = (rel, depth) => {
    for (const name of site.entries(rel ? `pages/${rel}` : "pages", { sorted: true })) {
      if (name.startsWith(".")) continue;
      const child = rel ? `${rel}/${name}` : name;
      if (!site.isDir(`pages/${child}`)) continue;
      if (site.readText(`pages/${child}/layout.vop`) !== undefined) {
        found.push({ key: child === "index" ? "index" : child.replace(/\/index$/, ""), folder: child });
      }
      if (depth < MAX_WALK_DEPTH) walk(child, depth + 1);
    }
  };
  walk("", 0);
  return found;
}

// ---- the run ----

async function main() {
  const compiler = await import(pathToFileURL(compilerPath).href);
  const icons = await import(pathToFileURL(iconsPath).href);

  const pkg = readYaml(site.readText("tinket.yaml") ?? "");
  const siteName = asText(pkg.name);
  const brandName = pkg.author && typeof pkg.author === "object" && !Array.isArray(pkg.author)
    ? asText(pkg.author.name) : asText(pkg.title) || siteName;
  const tone = site.readText(".web/tone")?.trim() || "editorial";
  const tokens = readTokens();
  const palette = tokens.light["--color-accent"] ? "corvane-signature" : site.readText(".web/palette")?.trim() || "neutral";
  const translations = readSiteTranslations();
  const inlineLocales = { en: { ...translations.en }, zh: { ...translations.zh } };
  const logoText = site.readText(".web/template/logo.svg")?.trim() ?? "";
  const logo = logoUris(logoText, tokens.light, tokens.dark);
  const navItems = readNavItems();

  const collections = loadCollections(site);
  const { components, enhancements } = loadComponents(site);
  const runner = new ComponentRunner({
    components, enhancements, collections, translations, tokens: tokens.light,
    siteFile: (rel) => site.isFile(rel),
    icon: (name, options) => {
      try {
        return icons.buildIconSvg(name, options) || "";
      } catch {
        return "";
      }
    },
  });
  const footerLinks = site.readJson(".web/template/footer-links");
  const footer = siteFooter(runner, site.readText(".web/template/footer")?.trim(), {
    siteName: brandName, siteDescription: asText(pkg.description), basePath: "/",
    logoSvg: logoText.startsWith("<svg") ? withoutColorFunctionStops(logoText) : logoText,
    footerLinks: Array.isArray(footerLinks) ? footerLinks : [],
  });
  const customPrimitives = [...BASE_PRIMITIVES, ...components.keys()];

  const pages = Object.create(null);
  const errors = [];
  // page: { key, specs, meta, fallback }
  const compileLayout = (rel, page) => {
    const source = site.readText(rel);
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
      pages[page.key] = lowerPage(result.tree, { ...page, translations: result.inlineLocales ?? {} }, runner, footer);
    } catch (e) {
      if (e instanceof SiteEscapeError) throw e;
      errors.push(`${page.key}: ${messageOf(e)}`);
    }
  };
  for (const { key, folder } of discoverPages()) {
    compileLayout(`pages/${folder}/layout.vop`, {
      key, specs: readSourcesDir(site, `pages/${folder}/sources`), fallback: key.split("/")[0],
    });
  }
  for (const [name, collection] of collections) {
    const dir = `content/${name}`;
    if (!(name in pages) && site.readText(`${dir}/layout.vop`) !== undefined) {
      compileLayout(`${dir}/layout.vop`, {
        key: name, specs: overlaySources(readSourcesDir(site, `pages/${name}/sources`), collection.root?.en?.sources),
        meta: collection.root ?? {}, fallback: name,
      });
    }
    for (const item of collection.items) {
      const key = `${name}/${item.slug}`;
      if (key in pages || site.readText(`${dir}/${item.slug}/layout.vop`) === undefined) continue;
      compileLayout(`${dir}/${item.slug}/layout.vop`, {
        key, specs: overlaySources(readSourcesDir(site, `${dir}/${item.slug}/sources`), item.records.en.sources),
        meta: item.records, fallback: name,
      });
    }
  }

  for (const name of site.entries(".vop/pages", { sorted: true })) {
    if (!name.endsWith(".json")) continue;
    const slug = name.slice(0, -".json".length);
    if (slug in pages) continue;
    const tree = site.readJson(`.vop/pages/${name}`);
    if (tree && typeof tree === "object") pages[slug] = tree;
  }

  writeRecord(JSON.stringify({
    siteName, pages, inlineLocales, tone, palette, navItems,
    logoLightUri: logo.light, logoDarkUri: logo.dark, errors,
  }));
}

try {
  await main();
} catch (e) {
  // An escape fails the whole compile with its own message, not a stack.
  if (!(e instanceof SiteEscapeError)) throw e;
  process.stderr.write(`${e.message}\n`);
  process.exit(1);
}
