#!/usr/bin/env node
// Regenerates runtimes/desktop/resources/icon_source.ts, the icon vocabulary that pages name in
// their icon props. Run by hand when the drawings should follow newer releases of the two sets:
//   node scripts/gen-icon-source.mjs
// It installs the npm packages "lucide-static" 1.x (ISC) and "simple-icons" 16.x (CC0-1.0) into a
// temporary folder. Outline icons are the inner markup of lucide-static's files; filled brand
// glyphs and logos are simple-icons paths; names neither set has are drawn below. The program
// reads three records of the output (one entry a line), so every value is one line in single
// quotes.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "..", "runtimes", "desktop", "resources", "icon_source.ts");

// The vocabulary by group; the groups become comments in the output.
const GROUPS = [
    ["Navigation", "search home menu ellipsis arrow-left arrow-right arrow-up arrow-down arrow-up-right chevron-left chevron-right chevron-up chevron-down chevrons-left chevrons-right compass move navigation corner-down-right external-link"],
    ["Actions", "plus minus sliders eject close x check edit trash copy download upload refresh filter share save undo redo clipboard clipboard-check qr-code rotate-cw rotate-ccw scissors power log-out"],
    ["Audit-log actions", "log-in arrow-up-down crown unlink circle-plus"],
    ["Status", "info warning help-circle circle check-circle x-circle alert-circle alert-triangle loader flag ban thumbs-up thumbs-down"],
    ["Files and documents", "file file-text file-plus file-minus folder folder-open folder-plus archive book book-open inbox paperclip bookmark scroll"],
    ["Layout and UI", "list layout grid grid-5x5 grid-4x4 grid-3x3 grid-1x1 sidebar table-2 columns maximize minimize maximize-2 minimize-2 panel-left panel-right align-left align-center align-right"],
    ["Devices and hardware", "monitor cpu server hard-drive smartphone tablet printer bluetooth headphones watch radio speaker camera wifi"],
    ["Communication", "mail bell message-circle message-square phone phone-call send at-sign rss megaphone"],
    ["Media", "image video mic play pause music volume volume-1 volume-2 volume-x film"],
    ["Data and charts", "chart bar-chart pie-chart trending-up trending-down activity database hash"],
    ["Users and social", "user users user-plus user-check user-x user-minus github award"],
    ["Brand glyphs (filled)", "x-twitter twitter linkedin youtube coinbase discord telegram"],
    ["Security", "lock unlock shield shield-check shield-off eye eye-off key fingerprint"],
    ["Nature and weather", "sun moon cloud cloud-rain cloud-snow wind snowflake sunrise sunset thermometer droplets flame"],
    ["Commerce", "dollar-sign credit-card shopping-cart shopping-bag receipt wallet gift briefcase"],
    ["Development", "code code-2 braces terminal git-branch git-commit git-merge git-pull-request settings gear tool wrench bug package zap feather"],
    ["Objects", "star heart bolt rocket lightbulb robot globe explore link calendar clock box tag tags map-pin target layers pin anchor crosshair aperture disc routes"],
    ["Extra", "sparkles brain bot"],
    ["Code agent engine logos", "engine-claude engine-codex engine-grok engine-zududoduzur engine-aistudio engine-opencode engine-cursor"],
    ["Colour swatch", "palette"],
];
const BRANDS = ["brand-google", "brand-github", "brand-apple", "brand-microsoft", "brand-facebook", "brand-auth0", "passkey", "keyvale"];
const ALIASES = [
    ["refresh-cw", "refresh"], ["refresh-ccw", "rotate-ccw"], ["loader-2", "loader"], ["more-horizontal", "ellipsis"],
    ["circle-x", "x-circle"], ["circle-check", "check-circle"], ["circle-alert", "alert-circle"],
    ["triangle-alert", "alert-triangle"], ["google", "brand-google"], ["apple", "brand-apple"],
    ["microsoft", "brand-microsoft"], ["facebook", "brand-facebook"], ["auth0", "brand-auth0"],
    ["brand-x", "x-twitter"], ["brand-twitter", "x-twitter"], ["linkwell", "keyvale"],
];

// Names the outline set spells differently; each pair of names that shares a drawing maps both
// names to one file.
const LUCIDE_NAME = {
    close: "x", refresh: "refresh-cw", warning: "triangle-alert", chart: "chart-line", gear: "cog",
    tool: "wrench", robot: "bot-message-square", explore: "telescope", routes: "route", grid: "layout",
    sidebar: "panel-left",
};

// Grids and marks neither set has, on the 24 × 24 grid of the outline icons.
function gridLines(n) {
    const cells = [];
    for (let i = 1; i < n; i++) {
        const at = +(3 + (18 * i) / n).toFixed(2);
        cells.push(`<path d="M3 ${at}h18"/>`, `<path d="M${at} 3v18"/>`);
    }
    return `<rect width="18" height="18" x="3" y="3" rx="2"/>${cells.join("")}`;
}
const DRAWN = {
    "grid-5x5": gridLines(5),
    "grid-4x4": gridLines(4),
    "grid-1x1": gridLines(1),
    github: '<path d="M15 22v-4a4.8 4.8 0 0 0-1-3.5c3 0 6-2 6-5.5.08-1.25-.27-2.48-1-3.5.28-1.15.28-2.35 0-3.5 0 0-1 0-3 1.5-2.64-.5-5.36-.5-8 0C6 2 5 2 5 2c-.3 1.15-.3 2.35 0 3.5A5.4 5.4 0 0 0 4 9c0 3.5 3 5.5 6 5.5-.39.49-.68 1.05-.85 1.65-.17.6-.22 1.23-.15 1.85v4"/><path d="M9 18c-4.51 2-5-2-7-2"/>',
    linkedin: '<path fill="currentColor" stroke="none" fill-rule="evenodd" d="M5 2h14a3 3 0 0 1 3 3v14a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3V5a3 3 0 0 1 3-3zM6 10v8h2.5v-8zM7.25 5.6a1.4 1.4 0 1 0 0 2.8 1.4 1.4 0 1 0 0-2.8zM10.5 10v8H13v-4.5a1.5 1.5 0 0 1 3 0V18h2.5v-5a3.2 3.2 0 0 0-5.5-2.2V10z"/>',
    passkey: '<g fill="currentColor" stroke="none"><circle cx="9" cy="7" r="4"/><path d="M2 20v-1a6 6 0 0 1 6-6h2a6 6 0 0 1 3 .8V20z"/><path fill-rule="evenodd" d="M18.5 9a3.5 3.5 0 0 0-1.5 6.66V21l1.5 1.5L20 21v-1l-1-1 1-1-1-1 1-1v-.34A3.5 3.5 0 0 0 18.5 9zm0 1.5a1 1 0 1 1 0 2 1 1 0 0 1 0-2z"/></g>',
    keyvale: '<g stroke="none"><rect x="2" y="2" width="20" height="20" rx="5" fill="#4f46e5"/><path fill="#ffffff" d="M8 6.5h2.6v4.6l4-4.6h3.2l-4.6 5.2 4.9 5.8h-3.3l-3.6-4.4-.6.7v3.7H8z"/></g>',
    "brand-microsoft": '<svg viewBox="0 0 23 23" fill="none" stroke="none"><path fill="#f35325" d="M1 1h10v10H1z"/><path fill="#81bc06" d="M12 1h10v10H12z"/><path fill="#05a6f0" d="M1 12h10v10H1z"/><path fill="#ffba08" d="M12 12h10v10H12z"/></svg>',
};

// The set's coinbase entry is a wordmark, unreadable at icon sizes: its round "C" mark instead.
const COINBASE_MARK = '<path fill="currentColor" stroke="none" fill-rule="evenodd" d="M12 1a11 11 0 1 0 0 22 11 11 0 0 0 0-22zM12 6.8a5.2 5.2 0 1 0 0 10.4 5.2 5.2 0 0 0 0-10.4zM12.6 10.3h4.7v3.4h-4.7z"/>';

// A plain monogram for a logo neither set has: a letter on a disc, as a complete document.
function monogram(letter, disc, ink) {
    return `<svg viewBox="0 0 24 24" fill="none" stroke="none"><circle cx="12" cy="12" r="11" fill="${disc}"${disc === "currentColor" ? ' opacity="0.18"' : ""}/>` +
        `<text x="12" y="16.6" text-anchor="middle" font-family="sans-serif" font-size="13" font-weight="700" fill="${ink}">${letter}</text></svg>`;
}

const work = mkdtempSync(join(tmpdir(), "icon-source-"));
try {
    execFileSync("npm", ["install", "--no-audit", "--no-fund", "--ignore-scripts", "--prefix", work,
                         "lucide-static@1", "simple-icons@16"], { stdio: ["ignore", "ignore", "inherit"] });
    const modules = join(work, "node_modules");
    const version = (pkg) => JSON.parse(readFileSync(join(modules, pkg, "package.json"), "utf8")).version;
    const lucideLicence = readFileSync(join(modules, "lucide-static", "LICENSE"), "utf8").trim();
    const brandColours = new Map(
        JSON.parse(readFileSync(join(modules, "simple-icons", "data", "simple-icons.json"), "utf8"))
            .map((icon) => [icon.slug, `#${icon.hex}`]));

    // The children of a lucide file's root element, on one line, without the root's class.
    const lucide = (file) => {
        const text = readFileSync(join(modules, "lucide-static", "icons", `${file}.svg`), "utf8");
        const inner = /<svg[^>]*>([\s\S]*)<\/svg>/.exec(text);
        if (!inner) throw new Error(`no drawing in lucide ${file}`);
        return inner[1].split("\n").map((l) => l.trim()).filter(Boolean).join("").replace(/\s*\/>/g, "/>");
    };
    // The single path of a simple-icons glyph, on its 24 × 24 grid.
    const glyph = (slug) => {
        const text = readFileSync(join(modules, "simple-icons", "icons", `${slug}.svg`), "utf8");
        const d = /<path d="([^"]+)"\/>/.exec(text);
        if (!d) throw new Error(`no path in simple-icons ${slug}`);
        return d[1];
    };
    const filledGlyph = (slug) => `<path fill="currentColor" stroke="none" d="${glyph(slug)}"/>`;
    // A logo as its own document, fixed in the set's brand colour or following the icon colour.
    const logo = (slug, colour, size = 24) => {
        const scale = size === 24 ? "" : ` transform="scale(${+(size / 24).toFixed(6)})"`;
        return `<svg viewBox="0 0 ${size} ${size}" fill="none" stroke="none"><path fill="${colour}"${scale} d="${glyph(slug)}"/></svg>`;
    };
    const brand = (slug) => brandColours.get(slug) ?? (() => { throw new Error(`no colour for ${slug}`); })();

    const special = {
        ...DRAWN,
        "x-twitter": filledGlyph("x"),
        twitter: filledGlyph("x"),
        youtube: filledGlyph("youtube"),
        coinbase: COINBASE_MARK,
        discord: filledGlyph("discord"),
        telegram: filledGlyph("telegram"),
        "engine-claude": logo("claude", brand("claude")),
        "engine-codex": monogram("C", "currentColor", "currentColor"),
        "engine-grok": monogram("G", "currentColor", "currentColor"),
        "engine-zududoduzur": monogram("Z", "#0f766e", "#ffffff"),
        "engine-aistudio": logo("googlegemini", "currentColor"),
        "engine-opencode": logo("opencode", "currentColor"),
        "engine-cursor": filledGlyph("cursor"),
        "brand-google": logo("google", brand("google"), 256),
        "brand-github": logo("github", "currentColor", 256),
        "brand-apple": logo("apple", "currentColor", 256),
        "brand-facebook": logo("facebook", brand("facebook"), 256),
        "brand-auth0": logo("auth0", brand("auth0"), 256),
    };
    // The dots of these icons are filled so they stay visible without a stroke around them.
    const filledDots = (markup) => markup.replace(/<circle([^>]*) r="\.5" fill="currentColor"\/>/g,
                                                  '<circle$1 r="1.5" fill="currentColor" stroke="none"/>');
    const drawing = (name) => {
        if (name in special) return special[name];
        const markup = lucide(LUCIDE_NAME[name] ?? name);
        return ["tag", "tags", "palette"].includes(name) ? filledDots(markup) : markup;
    };

    const entry = (name, value) => {
        if (/[\n']/.test(value)) throw new Error(`${name}: a value cannot hold a line break or a single quote`);
        if (/\sid=/.test(value)) throw new Error(`${name}: a value cannot carry element ids`);
        return `  "${name}": '${value}',`;
    };
    const lines = [
        "/**",
        ` * Icon vocabulary of the page protocol. Outline icons: lucide-static ${version("lucide-static")}.`,
        ...lucideLicence.split("\n").map((l) => (l ? ` * ${l}` : " *")),
        " *",
        ` * Brand glyphs and logos: simple-icons ${version("simple-icons")} (CC0-1.0); the brands are`,
        " * trademarks of their owners. Grids and monograms neither set has are drawn here.",
        " *",
        " * Generated by scripts/gen-icon-source.mjs; edit the script, not this file.",
        " */",
        "",
        "// Inner markup on a 24 × 24 grid (stroke, width 2, round caps and joins come from the",
        "// wrapper), or a complete document that keeps its own view box.",
        "export const ICON_PATHS: Record<string, string> = {",
    ];
    const seen = new Set();
    for (const [group, names] of GROUPS) {
        lines.push(`  // ${group}`);
        for (const name of names.split(" ")) {
            if (seen.has(name)) throw new Error(`${name} twice`);
            seen.add(name);
            lines.push(entry(name, drawing(name)));
        }
    }
    lines.push("};", "", "// Sign-in and product logos.", "export const BRAND_ICON_PATHS: Record<string, string> = {");
    for (const name of BRANDS) lines.push(entry(name, drawing(name)));
    lines.push("};", "", "// Other names for icons above; each points at a key of one of the two records.",
               "export const ICON_ALIASES: Record<string, string> = {");
    for (const [alias, target] of ALIASES) {
        if (!seen.has(target) && !BRANDS.includes(target)) throw new Error(`alias ${alias} misses ${target}`);
        lines.push(entry(alias, target));
    }
    lines.push("};", "");
    if (seen.size !== 234) throw new Error(`expected 234 icons, have ${seen.size}`);
    writeFileSync(out, lines.join("\n"));
    console.log(`wrote ${out}: ${seen.size} icons, ${BRANDS.length} brands, ${ALIASES.length} aliases`);
} finally {
    rmSync(work, { recursive: true, force: true });
}
