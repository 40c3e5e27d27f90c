// Tokens of the page language, with the position of each for error messages.

export type TokenKind = "ident" | "string" | "number" | "punct" | "eof";

export interface Token {
  kind: TokenKind;
  // For strings: the decoded text. For numbers: the source text. Otherwise the token's text.
  value: string;
  line: number;
  column: number;
}

export class VopDslError extends Error {
  readonly file: string;
  readonly line: number;
  readonly column: number;
  readonly expected: string;

  constructor(file: string, line: number, column: number, problem: string, expected: string) {
    // Every message says where and what would have been right there.
    const what = problem.startsWith("expected ") ? problem : `${problem}; expected ${expected}`;
    super(`${file}:${line}:${column}: ${what}`);
    this.name = "VopDslError";
    this.file = file;
    this.line = line;
    this.column = column;
    this.expected = expected;
  }
}

const PUNCT = "{}[](),:=#;";

function isIdentStart(c: string): boolean {
  return (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_" || c === "$";
}

function isIdentPart(c: string): boolean {
  return isIdentStart(c) || (c >= "0" && c <= "9") || c === "-" || c === ".";
}

function isDigit(c: string): boolean {
  return c >= "0" && c <= "9";
}

export function describeToken(t: Token): string {
  switch (t.kind) {
    case "eof":
      return "end of file";
    case "string":
      return `string ${JSON.stringify(t.value.length > 40 ? t.value.slice(0, 40) + "…" : t.value)}`;
    case "number":
      return `number ${t.value}`;
    case "punct":
      return `"${t.value}"`;
    default:
      return `"${t.value}"`;
  }
}

// Removes the indentation common to every non-blank line of a triple-quoted block, and the line
// breaks right after the opening and right before the closing quotes, so a block can follow the
// indentation of the tree around it.
function dedent(raw: string): string {
  let text = raw.replace(/^[ \t]*\n/, "").replace(/\n[ \t]*$/, "");
  const lines = text.split("\n");
  let common = Infinity;
  for (const l of lines) {
    if (l.trim() === "") continue;
    const m = /^[ \t]*/.exec(l)![0].length;
    common = Math.min(common, m);
  }
  if (common === Infinity || common === 0) return text;
  return lines.map((l) => l.slice(Math.min(common, l.length))).join("\n");
}

export function tokenize(source: string, file: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  let line = 1;
  let col = 1;
  const n = source.length;

  const fail = (l: number, c: number, problem: string, expected: string): never => {
    throw new VopDslError(file, l, c, problem, expected);
  };
  const advance = (count: number) => {
    for (let k = 0; k < count; k++) {
      if (source[i] === "\n") {
        line++;
        col = 1;
      } else {
        col++;
      }
      i++;
    }
  };

  while (i < n) {
    const c = source[i];
    if (c === " " || c === "\t" || c === "\r" || c === "\n" || c === "\uFEFF") {
      advance(1);
      continue;
    }
    if (c === "/" && source[i + 1] === "/") {
      while (i < n && source[i] !== "\n") advance(1);
      continue;
    }
    if (c === "/" && source[i + 1] === "*") {
      const sl = line;
      const sc = col;
      advance(2);
      while (i < n && !(source[i] === "*" && source[i + 1] === "/")) advance(1);
      if (i >= n) fail(sl, sc, "comment is never closed", "\"*/\" to close the comment");
      advance(2);
      continue;
    }
    const startLine = line;
    const startCol = col;
    if (c === '"' && source.startsWith('"""', i)) {
      const end = source.indexOf('"""', i + 3);
      if (end < 0) fail(startLine, startCol, "text block is never closed", '""" to close the text block');
      const raw = source.slice(i + 3, end);
      advance(end + 3 - i);
      tokens.push({ kind: "string", value: dedent(raw.replace(/\r\n/g, "\n")), line: startLine, column: startCol });
      continue;
    }
    if (c === '"') {
      advance(1);
      let out = "";
      for (;;) {
        if (i >= n || source[i] === "\n") {
          fail(startLine, startCol, "string is never closed", 'a closing " on the same line');
        }
        const ch = source[i];
        if (ch === '"') {
          advance(1);
          break;
        }
        if (ch === "\\") {
          const el = line;
          const ec = col;
          const e = source[i + 1];
          const simple: Record<string, string> = { '"': '"', "\\": "\\", "/": "/", n: "\n", t: "\t", r: "\r", b: "\b", f: "\f" };
          if (e !== undefined && e in simple) {
            out += simple[e];
            advance(2);
            continue;
          }
          if (e === "u") {
            const hex = source.slice(i + 2, i + 6);
            if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail(el, ec, "bad \\u escape", "four hexadecimal digits after \\u");
            out += String.fromCharCode(parseInt(hex, 16));
            advance(6);
            continue;
          }
          fail(el, ec, `unknown escape \\${e ?? ""}`, 'one of \\" \\\\ \\/ \\n \\t \\r \\b \\f \\uXXXX');
        }
        out += ch;
        advance(1);
      }
      tokens.push({ kind: "string", value: out, line: startLine, column: startCol });
      continue;
    }
    if (isDigit(c) || (c === "-" && isDigit(source[i + 1] ?? ""))) {
      const m = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(source.slice(i, i + 64))!;
      const after = source[i + m[0].length] ?? "";
      if (isIdentPart(after) && after !== "-" && after !== ".") {
        fail(startLine, startCol, `malformed number "${m[0]}${after}"`, "a number such as 12, -3 or 0.5");
      }
      if (after === ".") fail(startLine, startCol, `malformed number "${m[0]}."`, "digits after the decimal point");
      advance(m[0].length);
      tokens.push({ kind: "number", value: m[0], line: startLine, column: startCol });
      continue;
    }
    if (isIdentStart(c)) {
      let j = i + 1;
      while (j < n && isIdentPart(source[j])) j++;
      const word = source.slice(i, j);
      advance(j - i);
      tokens.push({ kind: "ident", value: word, line: startLine, column: startCol });
      continue;
    }
    if (PUNCT.includes(c)) {
      advance(1);
      tokens.push({ kind: "punct", value: c, line: startLine, column: startCol });
      continue;
    }
    fail(startLine, startCol, `unexpected character ${JSON.stringify(c)}`, "a word, a string, a number or one of { } [ ] ( ) , : = # ;");
  }
  tokens.push({ kind: "eof", value: "", line, column: col });
  return tokens;
}
