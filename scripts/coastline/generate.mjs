#!/usr/bin/env node
// Regenerates runtimes/desktop/resources/world_land_110m.js, the coastline rings the globe, the map
// and the slippy-map island draw. Run by hand after `npm ci` in this folder (install-deps does it):
//   node scripts/coastline/generate.mjs          writes the module
//   node scripts/coastline/generate.mjs --check  exits 1 when the committed module differs
// Source: Natural Earth 1:110m land (public domain) as packaged by world-atlas (ISC). The land is
// simplified on the sphere, cut at the antimeridian by the equirectangular projection's clipping
// (so every ring stays within ±180 and Antarctica closes along −90, as flat maps need), rounded to
// 0.1°, freed of repeated points and delta-encoded.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pinned = Object.keys(JSON.parse(readFileSync(join(here, "package.json"), "utf8")).dependencies);
if (!pinned.every((name) => existsSync(join(here, "node_modules", name, "package.json")))) {
    // 77: the test runner reports a skip, not a failure, on a checkout without the packages.
    console.error("the pinned packages are missing: run scripts/install-deps.sh");
    process.exit(77);
}
const { geoEquirectangular } = await import("d3-geo");
const { geoProject } = await import("d3-geo-projection");
const { feature } = await import("topojson-client");
const { presimplify, simplify, sphericalTriangleArea } = await import("topojson-simplify");

const out = join(here, "..", "..", "runtimes", "desktop", "resources", "world_land_110m.js");
// About 2,000 points keep a bare flat map near 12 KB of SVG per frame; the full 4,997 give 74 KB.
const kTargetPoints = 2000;

const topology = JSON.parse(readFileSync(join(here, "node_modules", "world-atlas", "land-110m.json"), "utf8"));
const weighted = presimplify(topology, sphericalTriangleArea);
// Identity equirectangular in degrees, north up, no resampling: only the antimeridian cut acts.
const projection = geoEquirectangular().scale(180 / Math.PI).translate([0, 0]).reflectY(true).precision(0);

function encodeRings(minWeight) {
    const land = feature(simplify(weighted, minWeight), weighted.objects.land);
    const projected = geoProject(land, projection);
    const geometries = projected.type === "FeatureCollection" ? projected.features.map((f) => f.geometry) : [projected.geometry ?? projected];
    const rings = [];
    let points = 0;
    for (const g of geometries) {
        const polygons = g.type === "Polygon" ? [g.coordinates] : g.type === "MultiPolygon" ? g.coordinates : [];
        for (const polygon of polygons) {
            // Outer rings only: each ring is drawn and filled on its own, so a hole would paint land.
            const ring = [];
            for (const [lon, lat] of polygon[0]) {
                const p = [Math.round(lon * 10), Math.round(lat * 10)];
                const last = ring[ring.length - 1];
                if (!last || last[0] !== p[0] || last[1] !== p[1]) ring.push(p);
            }
            while (ring.length > 1 && ring[0][0] === ring[ring.length - 1][0] && ring[0][1] === ring[ring.length - 1][1]) ring.pop();
            if (ring.length < 3) continue;
            const ints = [];
            let px = 0, py = 0;
            for (const [x, y] of ring) {
                ints.push(x - px, y - py);
                px = x;
                py = y;
            }
            rings.push(ints.join(","));
            points += ring.length;
        }
    }
    return { text: rings.join(";"), rings: rings.length, points };
}

// The smallest weight whose result stays within the target keeps the most detail.
let lo = 0, hi = 1e-3;
for (let i = 0; i < 60; ++i) {
    const mid = (lo + hi) / 2;
    if (encodeRings(mid).points > kTargetPoints) lo = mid; else hi = mid;
}
const result = encodeRings(hi);
// The comment holds no double quote: readers take the text between the first and the last one.
const module = `/* Compact quantised Natural Earth 110m continental and island coastline rings, 0.1 degree,
 * delta-encoded: rings split by semicolons, each ring the longitude and latitude of its first
 * point then differences, in tenths of a degree. ${result.rings} rings, ${result.points} points. Natural Earth is public domain; generated
 * by scripts/coastline/generate.mjs from world-atlas 2.0.2 (ISC). */
export const WORLD_LAND_110M_ENCODED = "${result.text}";
`;
if (process.argv.includes("--check")) {
    let current = "";
    try { current = readFileSync(out, "utf8"); } catch { /* missing counts as different */ }
    if (current !== module) {
        console.error("world_land_110m.js differs from what the generator writes");
        process.exit(1);
    }
    console.log("world_land_110m.js is up to date");
} else {
    writeFileSync(out, module);
    console.log(`wrote ${out}: ${result.rings} rings, ${result.points} points, ${module.length} bytes`);
}
