// The slippy-map island script under a small DOM and canvas stand-in: tile addresses, the tile
// cache, drawing at fractional zoom, popups as plain text and dragging across the date line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const script = readFileSync(new URL("../../../resources/map_island.js", import.meta.url), "utf8");

const HOSTS = {
    basemap: ["https://a.tiles.test", "https://b.tiles.test", "https://c.tiles.test", "https://d.tiles.test"],
    satellite: "https://sat.test/imagery/tile",
    street: "https://street.test",
};

function element(id) {
    const classes = new Set();
    return {
        id,
        hidden: false,
        children: [],
        listeners: {},
        options: {},
        textContent: "",
        clientWidth: 0,
        clientHeight: 0,
        classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) },
        addEventListener(type, fn, options) {
            this.listeners[type] = fn;
            this.options[type] = options;
        },
        appendChild(child) {
            this.children.push(child);
        },
        replaceChildren() {
            this.children = [];
        },
        set innerHTML(_) {
            throw new Error("markup written into the document");
        },
        getBoundingClientRect: () => ({ left: 0, top: 0 }),
        setPointerCapture() {},
    };
}

// Runs the script as the document does, with the given inputs; returns the stand-ins and a view
// into the script's own state.
function island({ markers = [], style = "voyager", variant = "", fit = false, lat = 30, lng = 15, zoom = 2.4,
                  width = 560, height = 300, hosts = HOSTS, raw = "" } = {}) {
    const calls = [];
    const images = [];
    const els = Object.fromEntries(["stage", "cv", "popup", "z-in", "z-out", "z-fit"].map((id) => [id, element(id)]));
    els.stage.clientWidth = width;
    els.stage.clientHeight = height;
    const ctx = {};
    for (const name of ["setTransform", "fillRect", "beginPath", "moveTo", "lineTo", "closePath", "fill", "stroke",
                        "drawImage", "setLineDash", "quadraticCurveTo", "arc"]) {
        ctx[name] = (...args) => calls.push({ op: name, args, fillStyle: ctx.fillStyle });
    }
    els.cv.getContext = () => ctx;
    const document = {
        getElementById: (id) => els[id],
        createElement: (tag) => ({ tag, textContent: "" }),
    };
    const windowListeners = {};
    const window = { devicePixelRatio: 1, addEventListener: (t, f) => (windowListeners[t] = f) };
    class Image {
        constructor() {
            images.push(this);
        }
    }
    const source = `(function () {
"use strict";
const RAW_LAND = ${JSON.stringify(raw)};
const MARKERS = ${JSON.stringify(markers)};
const STYLE = ${JSON.stringify(style)};
const VARIANT = ${JSON.stringify(variant)};
const FIT = ${fit};
const TILE_BASEMAP = ${JSON.stringify(hosts.basemap)};
const TILE_SATELLITE = ${JSON.stringify(hosts.satellite)};
const TILE_STREET = ${JSON.stringify(hosts.street)};
let centerLat = ${lat};
let centerLng = ${lng};
let zoom = ${zoom};
${script}
return { getTile, tileUrl, tileCache, view: () => ({ lat: centerLat, lng: centerLng, zoom }) };
})()`;
    const api = vm.runInNewContext(source, { document, window, Image });
    return { api, els, calls, images };
}

test("tile addresses follow the style, the variant and the settings", () => {
    const cases = [
        { style: "voyager", want: "https://d.tiles.test/rastertiles/voyager/3/5/2.png" },
        { style: "dark", want: "https://d.tiles.test/dark_all/3/5/2.png" },
        { style: "carto-light", want: "https://d.tiles.test/light_all/3/5/2.png" },
        { style: "voyager", variant: "flighty-passport", want: "https://d.tiles.test/dark_all/3/5/2.png" },
        { style: "osm", want: "https://street.test/3/5/2.png" },
        { style: "satellite", want: "https://sat.test/imagery/tile/3/2/5" },
        { style: "osm", hosts: { ...HOSTS, street: "" }, want: "" },
        { style: "voyager", hosts: { ...HOSTS, basemap: [] }, want: "" },
    ];
    for (const c of cases) {
        const { api } = island(c);
        assert.equal(api.tileUrl(3, 5, 2), c.want, JSON.stringify(c));
    }
    // Consecutive tiles spread over the sub-domains.
    assert.equal(island().api.tileUrl(3, 6, 2), "https://a.tiles.test/rastertiles/voyager/3/6/2.png");
});

test("a switched-off service is never asked for a tile", () => {
    const { api, images } = island({ hosts: { basemap: [], satellite: "", street: "" } });
    assert.equal(images.length, 0);
    assert.equal(api.getTile(3, 1, 1), null);
    assert.equal(images.length, 0);
});

test("columns wrap around the world and rows outside it have no tile", () => {
    const { api } = island();
    api.tileCache.clear();
    const west = api.getTile(1, -1, 0);
    assert.match(west.img.src, /\/1\/1\/0\.png$/);
    assert.equal(api.getTile(1, 1, 0), west);
    assert.match(api.getTile(1, 2, 1).img.src, /\/1\/0\/1\.png$/);
    assert.equal(api.getTile(1, 0, -1), null);
    assert.equal(api.getTile(1, 0, 2), null);
    assert.equal(api.tileCache.size, 2);
    assert.equal(api.getTile(1, -1, 0).img.crossOrigin, "anonymous");
});

test("the 162nd tile drops the oldest one", () => {
    const { api, images } = island();
    api.tileCache.clear();
    for (let x = 0; x < 161; x++) api.getTile(10, x, 7);
    let made = images.length;
    api.getTile(10, 0, 7); // the 161 fit: the first is still cached
    assert.equal(images.length, made);
    api.getTile(10, 161, 7);
    assert.equal(api.tileCache.size, 161);
    made = images.length;
    api.getTile(10, 1, 7); // the second survives
    assert.equal(images.length, made);
    api.getTile(10, 0, 7); // the first went and is fetched again
    assert.equal(images.length, made + 1);
    assert.match(images.at(-1).src, /\/10\/0\/7\.png$/);
});

test("zoom 2.6 draws zoom-3 tiles at 2^-0.4 of their size", () => {
    const { images, calls } = island({ zoom: 2.6, lat: 0, lng: 0 });
    assert.ok(images.length > 0);
    for (const img of images) assert.match(img.src, /\/voyager\/3\//);
    images[0].onload();
    const drawn = calls.filter((c) => c.op === "drawImage");
    assert.equal(drawn.length, 1);
    assert.equal(drawn[0].args[0], images[0]);
    assert.ok(Math.abs(drawn[0].args[3] - (256 * Math.pow(2, -0.4) + 0.5)) < 1e-9);
    assert.equal(drawn[0].args[3], drawn[0].args[4]);
});

test("the tile zoom stays within 1..18 and the zoom buttons within 1.5..18", () => {
    const high = island({ zoom: 18 });
    for (const img of high.images) assert.match(img.src, /\/voyager\/18\//);
    high.els["z-in"].listeners.click();
    assert.equal(high.api.view().zoom, 18);
    const low = island({ zoom: 1.5 });
    low.els["z-out"].listeners.click();
    assert.equal(low.api.view().zoom, 1.5);
    for (const img of low.images) assert.match(img.src, /\/voyager\/2\//);
});

test("popups are plain text with the coordinates, and a single pin shows at once", () => {
    const label = "</script><b>Kyoto</b>";
    const { els } = island({ markers: [{ label, popup: "Kinkaku-ji", lat: 35.0116, lng: 135.7681, color: "#16a34a" }] });
    const popup = els.popup;
    assert.equal(popup.hidden, false);
    assert.deepEqual(popup.children.map((c) => [c.tag, c.textContent]), [
        ["strong", label],
        ["div", "Kinkaku-ji"],
        ["small", "35.0116°, 135.7681°"],
    ]);
    const bare = island({ markers: [{ label: "A", popup: "", lat: 1, lng: 2, color: "" }] });
    assert.deepEqual(bare.els.popup.children.map((c) => c.tag), ["strong", "small"]);
    // A pin without a colour is drawn in the default teal.
    assert.ok(bare.calls.some((c) => c.op === "fill" && c.fillStyle === "#007b6a"));
});

test("no pins: no popup, no halo, and the reset button restores the first view", () => {
    const { els, calls, api } = island({ lat: 10, lng: 20, zoom: 3, fit: true });
    assert.equal(els.popup.hidden, true);
    assert.equal(calls.filter((c) => c.op === "arc").length, 0);
    els["z-in"].listeners.click();
    els["z-fit"].listeners.click();
    assert.deepEqual({ ...api.view() }, { lat: 10, lng: 20, zoom: 3 });
});

test("pressing a pin selects it; pressing elsewhere drags, and past 180 the map goes on at -180", () => {
    const markers = [
        { label: "A", popup: "", lat: 0, lng: 0, color: "#111111" },
        { label: "B", popup: "", lat: 0, lng: 90, color: "#222222" },
    ];
    const { els, api } = island({ markers, lat: 0, lng: 0, zoom: 2, width: 1000, height: 400 });
    const stage = els.stage;
    // B stands 256 px east of the centre at zoom 2.
    stage.listeners.pointerdown({ clientX: 756, clientY: 200, target: stage });
    assert.equal(els.popup.children[0].textContent, "B");
    assert.equal(stage.classList.contains("dragging"), false);

    const dragged = island({ lat: 0, lng: 179, zoom: 2 });
    const s = dragged.els.stage;
    s.listeners.pointerdown({ clientX: 300, clientY: 150, target: s, pointerId: 1 });
    assert.equal(s.classList.contains("dragging"), true);
    s.listeners.pointermove({ clientX: 200, clientY: 150 }); // 100 px west: the centre moves east
    const east = dragged.api.view().lng;
    assert.ok(Math.abs(east - (179 + (100 / 1024) * 360 - 360)) < 1e-9, String(east));
    s.listeners.pointermove({ clientX: 300, clientY: 100000 }); // far down: the centre stops at 82
    assert.equal(dragged.api.view().lat, 82);
    s.listeners.pointerup({});
    assert.equal(s.classList.contains("dragging"), false);
    s.listeners.pointermove({ clientX: 0, clientY: 0 });
    assert.equal(dragged.api.view().lat, 82);
});

test("presses on the buttons never start a drag; the wheel zooms by 0.55 and keeps the page still", () => {
    const { els, api } = island({ zoom: 4 });
    const button = { closest: (sel) => (sel === "button" ? {} : null) };
    els.stage.listeners.pointerdown({ clientX: 10, clientY: 10, target: button });
    assert.equal(els.stage.classList.contains("dragging"), false);
    assert.equal(els.stage.options.wheel.passive, false);
    let prevented = 0;
    els.stage.listeners.wheel({ deltaY: -3, preventDefault: () => prevented++ });
    assert.equal(api.view().zoom, 4.55);
    els.stage.listeners.wheel({ deltaY: 3, preventDefault: () => prevented++ });
    assert.equal(prevented, 2);
    assert.ok(Math.abs(api.view().zoom - 4) < 1e-12);
});

test("fitting two pins centres the box and picks the deepest zoom that holds it", () => {
    const markers = [
        { label: "A", popup: "", lat: 10, lng: 10, color: "#111111" },
        { label: "B", popup: "", lat: 20, lng: 30, color: "#222222" },
    ];
    const { api } = island({ markers, fit: true, width: 560, height: 300 });
    const v = api.view();
    assert.equal(v.lat, 15);
    assert.equal(v.lng, 20);
    // 20 degrees of longitude in at most 480 px, 10 to 20 degrees of latitude in at most 210 px.
    const y = (lat, z) => {
        const c = (lat * Math.PI) / 180;
        return ((1 - Math.log(Math.tan(c) + 1 / Math.cos(c)) / Math.PI) / 2) * 256 * 2 ** z;
    };
    const fits = (z) => (20 / 360) * 256 * 2 ** z <= 480 && y(10, z) - y(20, z) <= 210;
    assert.ok(fits(v.zoom) && !fits(v.zoom + 0.4), String(v.zoom));
});

test("the coastline is drawn before any tile, one closed shape per ring of three or more points", () => {
    const { calls } = island({ raw: "0,0,10,0,0,10;5,5,1,1", style: "dark" });
    const closes = calls.filter((c) => c.op === "closePath");
    assert.equal(closes.length, 1);
    const land = calls.find((c) => c.op === "fill");
    assert.equal(land.fillStyle, "#132942");
});
