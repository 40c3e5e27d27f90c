// The one confined reader of a site directory: every read and folder listing of the site compiler
// goes through it, so nothing outside the canonical site directory is ever read.
import fs from "node:fs";
import path from "node:path";

export const MAX_FILE_BYTES = 2 * 1024 * 1024;

export function createSiteReader(root) {
  const siteRoot = fs.realpathSync(root);
  const utf8 = new TextDecoder("utf-8", { fatal: true });

  // Whether a real path is the site directory or lies inside it, compared by whole components.
  const inside = (real) => {
    const rel = path.relative(siteRoot, real);
    return rel === "" || (rel !== ".." && !rel.startsWith(".." + path.sep) && !path.isAbsolute(rel));
  };
  const realInside = (rel) => {
    try {
      const real = fs.realpathSync(path.join(siteRoot, rel));
      return inside(real) ? real : undefined;
    } catch {
      return undefined;
    }
  };
  const stat = (rel) => {
    const real = realInside(rel);
    try {
      return real === undefined ? undefined : { real, stat: fs.statSync(real) };
    } catch {
      return undefined;
    }
  };

  // The UTF-8 text of a regular file of 1 byte to 2 MiB inside the site, else nothing.
  const readText = (rel) => {
    const s = stat(rel);
    if (!s || !s.stat.isFile() || s.stat.size < 1 || s.stat.size > MAX_FILE_BYTES) return undefined;
    try {
      return utf8.decode(fs.readFileSync(s.real));
    } catch {
      return undefined;
    }
  };
  const readJson = (rel) => {
    const text = readText(rel);
    if (text === undefined) return undefined;
    try {
      return JSON.parse(text);
    } catch {
      return undefined;
    }
  };
  // Folder entries (names), sorted or in the file system's order; nothing when unreadable.
  const entries = (rel, { sorted = false } = {}) => {
    const real = realInside(rel);
    if (real === undefined) return [];
    try {
      const names = fs.readdirSync(real);
      return sorted ? names.sort() : names;
    } catch {
      return [];
    }
  };
  const isDir = (rel) => stat(rel)?.stat.isDirectory() === true;
  const isFile = (rel) => stat(rel)?.stat.isFile() === true;

  return { root: siteRoot, readText, readJson, entries, isDir, isFile };
}
