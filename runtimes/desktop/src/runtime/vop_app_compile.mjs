// Compiles one page-language app directory and prints the compiled app as one JSON record on
// standard output. Arguments: compiler module, includes module, app directory, auth-capability
// flag, byte budget, route map (JSON), app.json flag, wrapper path. Runs behind the driver prelude,
// which provides `writeRecord`.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const DEFAULT_BUDGET = 16 * 1024 * 1024;
const MAX_INCLUDE_DEPTH = 16;
const CUSTOM_PRIMITIVES = ["auto-surface"];
// The native reader takes 127 nested levels for the whole record; a page sits two levels down.
const MAX_TREE_DEPTH = 125;

const argv = process.argv;
const compilerPath = argv[1];
const includesPath = argv[2];
const allowAuthCapabilities = argv[4] === "1";
const budgetArg = Number(argv[5]);
const budget = budgetArg > 0 ? budgetArg : DEFAULT_BUDGET;
const routeArg = argv[6];
const hasAppJson = argv[7] === "1";
let wrapperPath = argv[8] ?? "";

const compiler = await import(pathToFileURL(compilerPath).href);
const includes = includesPath === compilerPath ? compiler : await import(pathToFileURL(includesPath).href);

const appRoot = fs.realpathSync(argv[3]);
const packageRoot = path.dirname(appRoot);
const appFolder = path.basename(appRoot);
const pagesDir = path.join(appRoot, "pages");

let routes = Object.assign(Object.create(null), JSON.parse(routeArg ? routeArg : "{}"));
const pages = Object.create(null);
const inlineLocales = Object.create(null);
const errors = [];
let compiledSize = 0;
let budgetExceeded = false;
const pageMemo = new Map();
const claimed = new Set();
const sizeMemo = new Map();
let manifest;
let compiledWrapper;
let inlinePages;

const sourcePathOf = (rel) => `${appFolder}/${rel}`;
const normalizeRel = (p) => p.replace(/\\/g, "/").replace(/^\.\//, "");
const messageOf = (e) => e?.message || e;

// The real path of a regular file below root, or nothing.
function confinedFile(root, rel) {
  if (typeof rel !== "string" || rel.length === 0 || rel.includes("\0") || path.isAbsolute(rel)) return undefined;
  try {
    const real = fs.realpathSync(path.resolve(root, rel));
    const inside = path.relative(root, real);
    if (inside === "" || inside.startsWith("..") || path.isAbsolute(inside)) return undefined;
    return fs.statSync(real).isFile() ? real : undefined;
  } catch {
    return undefined;
  }
}

const confinedAppFile = (rel) => confinedFile(appRoot, rel);

async function packageRead(rel) {
  const real = confinedFile(packageRoot, rel);
  if (!real) return undefined;
  try {
    return fs.readFileSync(real, "utf8");
  } catch {
    return undefined;
  }
}

function pageName(p) {
  const last = p.slice(p.lastIndexOf("/") + 1);
  const dot = last.lastIndexOf(".");
  return dot > 0 ? last.slice(0, dot) : last;
}

function resolvePages(pattern) {
  if (typeof pattern !== "string" || pattern.length === 0 || pattern.includes("\0") || path.isAbsolute(pattern)) return [];
  if (!pattern.includes("*")) return confinedAppFile(pattern) ? [{ name: pageName(pattern), tree: pattern }] : [];
  const m = /^([^*]*\/)?\*([^*/]*)$/.exec(pattern);
  if (!m) throw new Error(`Unsupported pages glob: ${pattern}`);
  const dirPart = m[1] ?? "";
  const suffix = m[2];
  let names;
  try {
    const real = fs.realpathSync(dirPart ? path.resolve(appRoot, dirPart.slice(0, -1)) : appRoot);
    const inside = path.relative(appRoot, real);
    if (inside.startsWith("..") || path.isAbsolute(inside)) return [];
    names = fs.readdirSync(real);
  } catch {
    return [];
  }
  const entries = [];
  for (const name of names) {
    if (name.length === 0 || !name.endsWith(suffix)) continue;
    const tree = dirPart + name;
    if (confinedAppFile(tree)) entries.push({ name: pageName(tree), tree });
  }
  return entries.sort((a, b) => a.tree.localeCompare(b.tree));
}

async function expandedSize(sourcePath, text, depth, chain) {
  if (sizeMemo.has(sourcePath)) return sizeMemo.get(sourcePath);
  let total = text.length;
  if (depth < MAX_INCLUDE_DEPTH) {
    for (const spec of includes.listIncludeSpecifiers(text)) {
      let target;
      try {
        target = includes.resolvePackageRelativeInclude(sourcePath, spec);
      } catch {
        continue;
      }
      if (chain.includes(target)) continue;
      const child = await packageRead(target);
      if (child === undefined) continue;
      total += await expandedSize(target, child, depth + 1, [...chain, target]);
      if (total > budget) break;
    }
  }
  sizeMemo.set(sourcePath, total);
  return total;
}

const overBudget = async (sourcePath, text) => (await expandedSize(sourcePath, text, 0, [sourcePath])) > budget;

function mergeLocales(value) {
  if (!value || typeof value !== "object") return;
  for (const [locale, table] of Object.entries(value)) {
    if (!locale || locale === "__proto__" || locale === "constructor" || locale === "prototype") continue;
    if (!table || typeof table !== "object") continue;
    const target = inlineLocales[locale] ?? (inlineLocales[locale] = Object.create(null));
    for (const [key, text] of Object.entries(table)) if (typeof text === "string") target[key] = text;
  }
}

// ---- shape of a page tree, as the native node reader will read it ----

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
const NODE_KEYS = ["id", "type", "$ref", "props", "src", "bind", "propBind", "state", "visible", "events", "children", "testId"];
const STEP_KEYS = ["target", "when", "set", "exec", "args", "applyResult", "reloadOnSuccess", "afterSuccess", "navigate", "page", "action", "locale", "open", "close"];
const STEP_TEXT = new Set(["target", "when", "exec", "navigate", "page", "action", "locale"]);

function jsonDepth(v) {
  if (typeof v !== "object" || v === null) return 0;
  let deepest = 0;
  for (const child of Array.isArray(v) ? v : Object.values(v)) {
    deepest = Math.max(deepest, jsonDepth(child));
    if (deepest > MAX_TREE_DEPTH) break;
  }
  return deepest + 1;
}

function stepFits(step) {
  const entries = Array.isArray(step) ? step.map((v, i) => [STEP_KEYS[i], v]) : isObject(step) ? Object.entries(step) : null;
  if (!entries || (Array.isArray(step) && step.length > STEP_KEYS.length)) return false;
  return entries.every(([k, v]) => {
    if (v === null || !STEP_KEYS.includes(k)) return true;
    if (STEP_TEXT.has(k)) return typeof v === "string";
    if (k === "set") return isObject(v);
    if (k === "open" || k === "close") return typeof v === "boolean";
    if (k === "reloadOnSuccess") return Array.isArray(v) && v.every((x) => typeof x === "string");
    return true;
  });
}

const bindingFits = (b) => stepFits(b) || (Array.isArray(b) && b.every(stepFits));

// What keeps a value from reading as a page tree node, or nothing when it reads.
function nodeProblem(node, where) {
  if (Array.isArray(node)) {
    if (node.length > NODE_KEYS.length) return `${where} has more than ${NODE_KEYS.length} members`;
    return nodeProblem(Object.fromEntries(node.map((v, i) => [NODE_KEYS[i], v])), where);
  }
  if (!isObject(node)) return `${where} is ${node === null ? "null" : typeof node}, not a node object`;
  for (const k of ["id", "type"]) if (k in node && typeof node[k] !== "string") return `${where}.${k} is not a string`;
  for (const k of ["$ref", "src", "bind", "testId"]) if (node[k] != null && typeof node[k] !== "string") return `${where}.${k} is not a string`;
  for (const k of ["props", "state"]) if (node[k] != null && !isObject(node[k])) return `${where}.${k} is not an object`;
  if (node.propBind != null && !(isObject(node.propBind) && Object.values(node.propBind).every((v) => typeof v === "string"))) {
    return `${where}.propBind is not an object of strings`;
  }
  if (node.events != null) {
    if (!isObject(node.events)) return `${where}.events is not an object`;
    for (const [name, binding] of Object.entries(node.events)) if (!bindingFits(binding)) return `${where}.events.${name} is not a step or a list of steps`;
  }
  if (node.children != null) {
    if (!Array.isArray(node.children)) return `${where}.children is not a list`;
    for (let i = 0; i < node.children.length; i++) {
      const p = nodeProblem(node.children[i], `${where}.children[${i}]`);
      if (p) return p;
    }
  }
  return undefined;
}

function treeProblem(tree, what) {
  const p = nodeProblem(tree, what);
  if (p) return `not a page tree: ${p}`;
  if (jsonDepth(tree) > MAX_TREE_DEPTH) return `not a page tree: ${what} nests deeper than ${MAX_TREE_DEPTH} levels`;
  return undefined;
}

// A JSON page file holding null, false, 0 or empty text is no page at all, not a fault.
const isNone = (v) => v === undefined || v === null || v === false || v === 0 || v === "";

function store(id, tree) {
  if (!isNone(tree)) pages[id] = tree;
}

// ---- compiling ----

async function compilePagePath(rel) {
  const normRel = normalizeRel(rel);
  if (pageMemo.has(normRel)) return pageMemo.get(normRel);
  const tree = await compileOnePage(normRel);
  pageMemo.set(normRel, tree);
  return tree;
}

function addCompiledSize(length, label) {
  compiledSize += length;
  if (compiledSize <= budget) return true;
  errors.push(`${label}: compiled pages exceed the ${budget}-byte budget`);
  budgetExceeded = true;
  return false;
}

async function compileOnePage(normRel) {
  const real = confinedAppFile(normRel);
  if (!real) {
    errors.push(`${normRel}: page file not found inside .vop directory`);
    return undefined;
  }
  if (normRel.endsWith(".vop")) {
    try {
      const text = fs.readFileSync(real, "utf8");
      const sourcePath = sourcePathOf(normRel);
      if (await overBudget(sourcePath, text)) {
        errors.push(`${normRel}: expands past the ${budget}-byte compile budget through its includes`);
        return undefined;
      }
      const resolveInclude = await includes.loadVopIncludes(text, { sourcePath, read: packageRead });
      const result = compiler.compileVopPageDslWithMetadata(text, { sourcePath, resolveInclude, allowAuthCapabilities });
      const problem = treeProblem(result?.tree, "page");
      if (problem) {
        errors.push(`${normRel}: ${problem}`);
        return undefined;
      }
      if (!addCompiledSize(JSON.stringify(result.tree).length, normRel)) return undefined;
      mergeLocales(result.inlineLocales);
      return result.tree;
    } catch (e) {
      errors.push(`${normRel}: ${messageOf(e)}`);
      return undefined;
    }
  }
  if (normRel.endsWith(".json")) {
    try {
      const text = fs.readFileSync(real, "utf8");
      if (!addCompiledSize(text.length, normRel)) return undefined;
      const value = JSON.parse(text);
      const problem = isNone(value) ? undefined : treeProblem(value, "page");
      if (problem) {
        errors.push(`${normRel}: ${problem}`);
        return undefined;
      }
      return value;
    } catch (e) {
      errors.push(`${normRel}: ${messageOf(e)}`);
      return undefined;
    }
  }
  return undefined;
}

function routesFromManifest(appManifest) {
  const out = Object.create(null);
  const entries = isObject(appManifest.pages) ? Object.entries(appManifest.pages) : [];
  for (const [id, page] of entries) {
    if (!isObject(page) || typeof page.tree !== "string") continue;
    const tree = normalizeRel(page.tree.trim());
    if (tree.length === 0 || tree.startsWith("/")) continue;
    if (tree.split("/").some((part) => part === "" || part === "." || part === "..")) continue;
    out[id] = tree;
  }
  return out;
}

function fail(message) {
  process.stderr.write(`${message}\n`);
  return 1;
}

async function compileAppSource() {
  const real = confinedAppFile("app.vop");
  if (!real) return fail("app.vop not found or escapes .vop directory");
  const text = fs.readFileSync(real, "utf8");
  const sourcePath = sourcePathOf("app.vop");
  if (await overBudget(sourcePath, text)) return fail(`app.vop expands past the ${budget}-byte compile budget`);
  const resolveInclude = await includes.loadVopIncludes(text, { sourcePath, read: packageRead });
  const result = compiler.compileVopDsl(text, {
    sourcePath,
    validate: false,
    allowAuthCapabilities,
    customPrimitives: CUSTOM_PRIMITIVES,
    resolveInclude,
    resolvePages,
  });
  manifest = { ...result.app };
  if (isObject(manifest.palette)) {
    if (typeof manifest.palette.name === "string") manifest.palette = manifest.palette.name;
    else delete manifest.palette;
  }
  mergeLocales(result.inlineLocales);
  inlinePages = result.pages ?? undefined;
  if (result.wrapper && typeof result.wrapper === "object") {
    compiledSize += JSON.stringify(result.wrapper).length;
    if (compiledSize > budget) return fail(`app.vop shell wrapper exceeds the ${budget}-byte budget`);
    const problem = treeProblem(result.wrapper, "wrapper");
    if (problem) errors.push(`app.vop: ${problem}`);
    else compiledWrapper = result.wrapper;
  } else if (typeof manifest.wrapper === "string") {
    wrapperPath = manifest.wrapper;
  }
  routes = routesFromManifest(manifest);
  return 0;
}

async function compileWrapperFile() {
  const normWrap = normalizeRel(wrapperPath.trim());
  const real = confinedAppFile(normWrap);
  if (!real) {
    errors.push(`${normWrap}: wrapper file not found inside .vop directory`);
    return;
  }
  try {
    const text = fs.readFileSync(real, "utf8");
    const sourcePath = sourcePathOf(normWrap);
    if (await overBudget(sourcePath, text)) {
      errors.push(`${normWrap}: wrapper expands past the ${budget}-byte compile budget`);
      budgetExceeded = true;
      return;
    }
    const resolveInclude = await includes.loadVopIncludes(text, { sourcePath, read: packageRead });
    const result = compiler.compileVopWrapperDslWithMetadata(text, {
      sourcePath,
      resolveInclude,
      allowAuthCapabilities,
      customPrimitives: CUSTOM_PRIMITIVES,
    });
    const problem = treeProblem(result?.tree, "wrapper");
    if (problem) {
      errors.push(`${normWrap}: ${problem}`);
      return;
    }
    compiledSize += JSON.stringify(result.tree).length;
    if (compiledSize > budget) {
      errors.push(`${normWrap}: compiled wrapper exceeds the ${budget}-byte budget`);
      budgetExceeded = true;
      return;
    }
    mergeLocales(result.inlineLocales);
    compiledWrapper = result.tree;
  } catch (e) {
    errors.push(`${normWrap}: ${messageOf(e)}`);
  }
}

async function compileDeclaredRoutes() {
  for (const [routeId, treePath] of Object.entries(routes)) {
    if (budgetExceeded) return;
    const normRel = normalizeRel(String(treePath));
    claimed.add(normRel);
    if (inlinePages && Object.hasOwn(inlinePages, routeId)) {
      const tree = inlinePages[routeId];
      const problem = treeProblem(tree, "page");
      if (problem) {
        errors.push(`${routeId}: ${problem}`);
        continue;
      }
      if (!addCompiledSize(JSON.stringify(tree).length, routeId)) return;
      store(routeId, tree);
    } else {
      store(routeId, await compilePagePath(normRel));
    }
  }
}

async function compileUndeclaredPages() {
  if (budgetExceeded || !fs.existsSync(pagesDir)) return;
  // Sorted by UTF-16 code units, the default order of sort().
  const names = fs.readdirSync(pagesDir).sort();
  for (const name of names) {
    if (budgetExceeded) return;
    const rel = `pages/${name}`;
    if (claimed.has(rel)) continue;
    const id = name.endsWith(".vop") ? name.slice(0, -4) : name.endsWith(".json") ? name.slice(0, -5) : undefined;
    if (id === undefined || Object.hasOwn(pages, id)) continue;
    store(id, await compilePagePath(rel));
  }
}

async function main() {
  if (!hasAppJson) {
    const status = await compileAppSource();
    if (status !== 0) return status;
  }
  if (!compiledWrapper && wrapperPath.trim().endsWith(".vop")) await compileWrapperFile();
  await compileDeclaredRoutes();
  await compileUndeclaredPages();
  writeRecord(JSON.stringify({
    manifest: hasAppJson ? null : manifest,
    wrapper: compiledWrapper ?? null,
    pages,
    inlineLocales,
    errors,
  }));
  return 0;
}

process.exitCode = await main();
