// Includes: finding the files a source includes, resolving them against the package, and loading
// them ahead of a compile so the compiler itself stays synchronous.

import { tokenize } from "./lexer.ts";
import type { IncludedSource, ResolveInclude } from "./vop-dsl.ts";

const MAX_INCLUDE_DEPTH = 16;

export interface LoadIncludesOptions {
  sourcePath?: string;
  // Reads a package-relative path; gives the file's text, or nothing when there is no such file.
  read: (packagePath: string) => Promise<string | undefined | null> | string | undefined | null;
}

// The specifiers of every `include "…"` in a source, in order. A source that does not lex is
// scanned as plain text, so a size estimate still sees its includes; the compile reports the fault.
export function listIncludeSpecifiers(source: string): string[] {
  if (typeof source !== "string") return [];
  try {
    const tokens = tokenize(source, "<scan>");
    const out: string[] = [];
    for (let i = 0; i + 1 < tokens.length; i++) {
      if (tokens[i].kind === "ident" && tokens[i].value === "include" && tokens[i + 1].kind === "string") {
        out.push(tokens[i + 1].value);
      }
    }
    return out;
  } catch {
    const out: string[] = [];
    for (const m of source.matchAll(/\binclude\s+"((?:[^"\\\n]|\\.)*)"/g)) {
      try {
        out.push(JSON.parse(`"${m[1]}"`));
      } catch {
        out.push(m[1]);
      }
    }
    return out;
  }
}

// Resolves a specifier against the including file's package-relative path: relative to that
// file's folder, never leaving the package.
export function resolvePackageRelativeInclude(fromPath: string, specifier: string): string {
  if (typeof specifier !== "string" || specifier.length === 0) throw new Error("include path is empty");
  if (specifier.includes("\0")) throw new Error(`include path ${JSON.stringify(specifier)} holds a NUL character`);
  if (specifier.includes("\\")) throw new Error(`include path "${specifier}" holds a backslash; use "/"`);
  if (specifier.startsWith("/") || /^[A-Za-z]:/.test(specifier)) {
    throw new Error(`include path "${specifier}" is absolute; give it relative to the including file`);
  }
  const from = typeof fromPath === "string" ? fromPath.replace(/\\/g, "/") : "";
  const parts = from.split("/").filter((s) => s !== "" && s !== ".");
  parts.pop(); // the including file's own name
  for (const seg of specifier.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (parts.length === 0) {
        throw new Error(`include "${specifier}" from ${from || "the package root"} leaves the package`);
      }
      parts.pop();
    } else {
      parts.push(seg);
    }
  }
  if (parts.length === 0) throw new Error(`include "${specifier}" names no file`);
  return parts.join("/");
}

export async function loadVopIncludes(source: string, options: LoadIncludesOptions): Promise<ResolveInclude> {
  if (!options || typeof options.read !== "function") throw new TypeError("loadVopIncludes needs a read function");
  const texts = new Map<string, string | null>();

  const visit = async (text: string, fromPath: string | undefined, depth: number): Promise<void> => {
    if (depth >= MAX_INCLUDE_DEPTH || fromPath === undefined) return;
    for (const spec of listIncludeSpecifiers(text)) {
      let path: string;
      try {
        path = resolvePackageRelativeInclude(fromPath, spec);
      } catch {
        continue; // reported with its position when the compiler reaches it
      }
      if (texts.has(path)) continue;
      let read: string | undefined | null = null;
      try {
        read = await options.read(path);
      } catch {
        read = null;
      }
      const found = typeof read === "string" ? read : null;
      texts.set(path, found);
      if (found !== null) await visit(found, path, depth + 1);
    }
  };
  await visit(source, options.sourcePath, 0);

  return (specifier: string, fromSourcePath: string | undefined): IncludedSource | undefined => {
    if (fromSourcePath === undefined) throw new Error("the including source has no source path to resolve against");
    const path = resolvePackageRelativeInclude(fromSourcePath, specifier);
    const text = texts.get(path);
    return typeof text === "string" ? { sourcePath: path, source: text } : undefined;
  };
}
