// Runs the compile driver scripts the way the program does: an inline module script with its
// arguments after "--", under node with only the built compiler module and under bun with the
// TypeScript sources.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = process.env.KEL_REPO_ROOT || path.resolve(here, "../../../../..");
const scriptsDir = path.join(repo, "runtimes/desktop/src/runtime");
// Each script runs behind the shared prelude, as the program embeds it.
const driverScript = (name) =>
  [fs.readFileSync(path.join(scriptsDir, "vop_driver_prelude.mjs"), "utf8"), fs.readFileSync(path.join(scriptsDir, name), "utf8")].join("\n");
export const APP_SCRIPT = driverScript("vop_app_compile.mjs");
export const PAGE_SCRIPT = driverScript("vop_page_compile.mjs");
// The site compiler is embedded bundled from its topic modules: the build's bundle, else one made here.
function siteBundle() {
  const built = process.env.KEL_SITE_COMPILE_BUNDLE;
  if (built && fs.existsSync(built)) return fs.readFileSync(built, "utf8");
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "vop-site-bundle-")), "site_compile.mjs");
  const r = spawnSync(process.env.KEL_BUN || "bun", ["build", "site_compile/site_compile.mjs",
    "--target", "node", "--format", "esm", "--outfile", out], { encoding: "utf8", cwd: scriptsDir });
  if (r.status !== 0) throw new Error(`bundling the site compiler failed: ${r.stderr}`);
  return fs.readFileSync(out, "utf8");
}
export const SITE_SCRIPT = [fs.readFileSync(path.join(scriptsDir, "vop_driver_prelude.mjs"), "utf8"), siteBundle()].join("\n");
export const SITE_MODULES = path.join(scriptsDir, "site_compile");
const distModule = process.env.KEL_VOP_MODULE || path.join(repo, "packages/vop/dist/index.mjs");
const BUDGET = String(16 * 1024 * 1024);

function nodeRuntime() {
  // Only the built module, alone in a folder, as an installed application carries it.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vop-built-"));
  const built = path.join(dir, "index.mjs");
  fs.copyFileSync(distModule, built);
  return { name: "node with the built module", exe: process.execPath, pre: ["--input-type=module"], compiler: built, includes: built, dir };
}

function bunRuntime() {
  return {
    name: "bun with the source modules",
    exe: process.env.KEL_BUN || "bun",
    pre: [],
    compiler: path.join(repo, "packages/vop/src/vop-dsl.ts"),
    includes: path.join(repo, "packages/vop/src/vop-includes.ts"),
  };
}

export function run(rt, script, args) {
  const r = spawnSync(rt.exe, [...rt.pre, "-e", script, "--", ...args], { encoding: "utf8", maxBuffer: 64 << 20 });
  if (r.error) throw r.error;
  return r;
}

export function runApp(rt, appDir, { auth = "0", budget = BUDGET, routes = "{}", appJson = "0", wrapper = "", compiler = rt.compiler, includes = rt.includes } = {}) {
  return run(rt, APP_SCRIPT, [compiler, includes, appDir, auth, budget, routes, appJson, wrapper]);
}

export function makeRuntimes() {
  return [nodeRuntime(), bunRuntime()];
}
