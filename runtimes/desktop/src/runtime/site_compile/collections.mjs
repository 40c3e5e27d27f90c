// Content collections (markdown documents with front matter under content/), the source
// bindings that put their records into component props, translations and prop resolution, and
// the YAML reading of the package file and front matter.

export const LOCALES = ["en", "zh"];

export const asText = (v) =>
  typeof v === "string" ? v : typeof v === "number" || typeof v === "boolean" ? String(v) : "";

const isPlainObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// Bun reads YAML itself; elsewhere (node running these modules directly) the yaml package does,
// with a repeated key taking its last value as Bun's does, so the bundle for bun leaves it out.
const parseYaml = globalThis.Bun?.YAML?.parse ??
  ((yaml) => (text) => yaml.parse(text, { uniqueKeys: false }))(await import("yaml"));

// The mapping a YAML text holds; empty when the text is not YAML or holds something else.
export function readYaml(text, parse = parseYaml) {
  if (typeof text !== "string" || text === "") return {};
  try {
    const value = parse(text);
    return isPlainObject(value) ? value : {};
  } catch {
    return {};
  }
}

// The front matter of a document: only a "---" block at its very start.
export function frontMatter(text) {
  if (typeof text !== "string") return {};
  const lines = text.split(/\r?\n/);
  if (lines[0] !== "---") return {};
  const end = lines.findIndex((line, i) => i > 0 && line.startsWith("---"));
  return end < 0 ? {} : readYaml(lines.slice(1, end).join("\n"));
}

function withIdentity(fm, slug, locales) {
  const record = { ...fm, slug };
  record.translatedLocales = "translatedLocales" in fm ? fm.translatedLocales : locales.join(",");
  record.meta = { ...record };
  return record;
}

// Collections by name, in name order: { name, en, zh, root, items }.
export function loadCollections(reader) {
  const collections = new Map();
  for (const name of reader.entries("content", { sorted: true })) {
    if (name === "media" || name.startsWith(".") || !reader.isDir(`content/${name}`)) continue;
    const dir = `content/${name}`;
    const rootEn = reader.readText(`${dir}/content.md`);
    const rootZh = reader.readText(`${dir}/content.zh.md`);
    let root;
    if (rootEn !== undefined || rootZh !== undefined) {
      const en = rootEn !== undefined ? frontMatter(rootEn) : {};
      root = { en, zh: rootZh !== undefined ? { ...en, ...frontMatter(rootZh) } : en };
    }
    const collection = { name, en: [], zh: [], root, items: [] };
    for (const slug of reader.entries(dir, { sorted: true })) {
      if (slug.startsWith(".") || !reader.isDir(`${dir}/${slug}`)) continue;
      const enText = reader.readText(`${dir}/${slug}/content.md`);
      const zhText = reader.readText(`${dir}/${slug}/content.zh.md`);
      if (enText === undefined && zhText === undefined) continue;
      const enFm = enText !== undefined ? frontMatter(enText) : undefined;
      const zhFm = zhText !== undefined ? frontMatter(zhText) : undefined;
      const base = enFm ?? zhFm;
      const locales = LOCALES.filter((l) => (l === "en" ? enFm : zhFm) !== undefined);
      const records = {
        en: withIdentity({ ...base }, slug, locales),
        zh: withIdentity(zhFm ? { ...base, ...zhFm } : { ...base }, slug, locales),
      };
      collection.items.push({ slug, records });
      collection.en.push(records.en);
      collection.zh.push(records.zh);
    }
    collections.set(name, collection);
  }
  return collections;
}

// ---- source bindings ----

function parseClauseText(text) {
  const clauses = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    const eq = line.indexOf("=");
    if (eq < 1) continue;
    const field = line.slice(0, eq).trim();
    const values = line.slice(eq + 1).split(",").map((v) => v.trim()).filter((v) => v !== "");
    if (field !== "" && values.length > 0) clauses.push({ field, values });
  }
  return clauses;
}

export function parseClauses(value) {
  if (typeof value === "string") return parseClauseText(value);
  if (!Array.isArray(value)) return [];
  const clauses = [];
  for (const entry of value) {
    if (typeof entry === "string") clauses.push(...parseClauseText(entry));
    else if (isPlainObject(entry) && typeof entry.field === "string" && Array.isArray(entry.values)) {
      clauses.push({ field: entry.field, values: entry.values });
    }
  }
  return clauses;
}

function specOf(value) {
  if (typeof value === "string") return { path: value };
  if (!isPlainObject(value)) return undefined;
  const spec = {};
  if (typeof value.path === "string") spec.path = value.path;
  if (Number.isInteger(value.limit)) spec.limit = value.limit;
  if (typeof value.sort === "string") spec.sort = value.sort;
  if (value.filter !== undefined) spec.filter = parseClauses(value.filter);
  return spec;
}

// The source bindings of a `sources/` folder beside a layout (path, limit, sort, filter).
export function readSourcesDir(reader, dir) {
  const specs = Object.create(null);
  for (const name of reader.entries(dir)) {
    if (name.includes(".") || name.startsWith(".")) continue;
    const path = reader.readText(`${dir}/${name}`)?.trim();
    if (!path) continue;
    const spec = { path };
    const limit = reader.readText(`${dir}/${name}.limit`)?.trim();
    if (limit !== undefined && /^[+-]?\d+$/.test(limit)) spec.limit = Number(limit);
    const sort = reader.readText(`${dir}/${name}.sort`);
    if (sort !== undefined) spec.sort = sort.trim();
    const filter = reader.readText(`${dir}/${name}.filter`);
    if (filter !== undefined) spec.filter = parseClauseText(filter);
    specs[name] = spec;
  }
  return specs;
}

// Folder bindings overlaid by a front matter's `sources` object (same names replaced).
export function overlaySources(specs, sources) {
  const out = Object.assign(Object.create(null), specs);
  if (!isPlainObject(sources)) return out;
  for (const [name, value] of Object.entries(sources)) {
    const spec = specOf(value);
    if (spec) out[name] = spec;
  }
  return out;
}

// The collection and sub-path a source path names, else nothing.
export function sourcePath(text) {
  if (typeof text !== "string") return undefined;
  const p = text.trim().replace(/^(?:\/?packages\/)?content\//, "/content/");
  const m = /^\/content\/([^/]+)(?:\/(.*))?$/.exec(p);
  if (!m || m[1] === "." || m[1] === "..") return undefined;
  const sub = (m[2] ?? "").replace(/^\/+|\/+$/g, "");
  if (sub.split("/").includes("..")) return undefined;
  return { collection: m[1], sub };
}

// ---- sorting and binding ----

const asNumber = (v) => {
  const text = asText(v).trim();
  const n = Number(text);
  return text !== "" && Number.isFinite(n) ? n : undefined;
};
const present = (v) => v !== undefined && v !== null && asText(v) !== "";

export function sortRecords(records, sortText) {
  const s = asText(sortText).trim();
  const descending = s.startsWith("-");
  let field = descending ? s.slice(1) : s;
  if (field === "") {
    if (records.some((r) => present(r.datePublished))) field = "datePublished";
    else if (records.some((r) => "order" in r)) field = "order";
    else field = "slug";
  }
  const reverse = descending || (s === "" && field === "datePublished");
  const valueOf = (r) => r[field] ?? r.meta?.[field];
  const compare = (a, b) => {
    const va = valueOf(a);
    const vb = valueOf(b);
    const na = present(va) ? asNumber(va) : undefined;
    const nb = present(vb) ? asNumber(vb) : undefined;
    const byField = na !== undefined && nb !== undefined ? na - nb : asText(va ?? "").localeCompare(asText(vb ?? ""));
    const result = byField !== 0 ? byField : asText(a.slug).localeCompare(asText(b.slug));
    return reverse ? -result : result;
  };
  return [...records].sort(compare);
}

const ALIASES = { allproducts: "products", terms: "glossary", learning: "learn", atlas: "learn" };

function matchesClause(record, clause) {
  if (!Object.hasOwn(record, clause.field)) return false;
  const value = record[clause.field];
  if (value === null || value === undefined) return false;
  const accepted = clause.values.map((v) => asText(v));
  return Array.isArray(value) ? value.some((v) => accepted.includes(asText(v))) : accepted.includes(asText(value));
}

// The record list a "$source.name…" text binds to; never another collection's records.
export function resolveBinding(text, locale, { collections, specs, fallback }) {
  const name = text.slice("$source.".length).split(".")[0];
  const raw = specs?.[name];
  const spec = typeof raw === "string" ? { path: raw } : raw;
  let collection;
  let sub = "";
  if (spec && spec.path !== undefined) {
    const p = sourcePath(spec.path);
    collection = p && collections.get(p.collection);
    sub = p?.sub ?? "";
  } else if (collections.has(name)) {
    collection = collections.get(name);
  } else if (fallback && collections.has(fallback) &&
             (name === "all" || name === fallback || (name === "posts" && fallback === "blog"))) {
    collection = collections.get(fallback);
  } else if (ALIASES[name] && collections.has(ALIASES[name])) {
    collection = collections.get(ALIASES[name]);
  }
  if (!collection) return [];
  let records = collection[locale] ?? collection.en;
  if (sub !== "") records = records.filter((r) => r.slug === sub || asText(r.slug).startsWith(sub + "/"));
  if (spec?.filter?.length) records = records.filter((r) => spec.filter.every((c) => matchesClause(r, c)));
  const sort = spec?.sort ?? collection.root?.en?.sort ?? (collection.name === "docs" ? "name" : "");
  records = sortRecords(records, sort);
  if (typeof spec?.limit === "number" && spec.limit > 0) records = records.slice(0, spec.limit);
  return records;
}

// ---- translations and props ----

export function translator(pageTables, siteTables, locale) {
  return (key) =>
    pageTables?.[locale]?.[key] ?? siteTables?.[locale]?.[key] ?? pageTables?.en?.[key] ?? siteTables?.en?.[key] ?? key;
}

// Resolves a prop value for one locale. `ctx`: { t, locale, meta, bind }.
export function resolveProp(value, ctx) {
  if (typeof value === "string") {
    if (/^\$source\.[A-Za-z0-9_.-]+$/.test(value)) return ctx.bind(value);
    const meta = /^\$meta\.([A-Za-z0-9_.-]+)$/.exec(value);
    if (meta) return ctx.meta?.[meta[1]] ?? "";
    return value.replace(/\$t\(([^)]*)\)/g, (_, key) => ctx.t(key)).replace(/\$locale\b/g, ctx.locale);
  }
  if (Array.isArray(value)) return value.map((v) => resolveProp(v, ctx));
  if (isPlainObject(value)) {
    if (typeof value.$ref === "string" && value.$ref.startsWith("$source.")) return ctx.bind(value.$ref);
    const out = {};
    for (const [key, v] of Object.entries(value)) out[key] = resolveProp(v, ctx);
    return out;
  }
  return value;
}
