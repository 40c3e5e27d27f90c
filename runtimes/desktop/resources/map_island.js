// The slippy-map island's script: the body of the one function its document runs, after the
// document has declared the inputs RAW_LAND, MARKERS, STYLE, VARIANT, FIT, TILE_BASEMAP,
// TILE_SATELLITE, TILE_STREET and the view variables centerLat, centerLng and zoom. It draws raster
// tiles over a vector coastline on a canvas and handles pins, dragging, wheel zoom and the three
// buttons inside the web view; it talks to nothing but the tile services.

const MAX_TILES = 160;
const initState = { lat: centerLat, lng: centerLng, zoom: zoom };
const stage = document.getElementById("stage");
const canvas = document.getElementById("cv");
const ctx = canvas.getContext("2d");
const popup = document.getElementById("popup");
const tileCache = new Map();
let selectedIdx = MARKERS.length > 0 ? 0 : -1;
let screenPins = [];
let drag = null;

function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
}

// Rings of [lng, lat]: each piece's first pair is its first point in tenths of a degree, every
// further pair the step from the previous one.
function decodeLand(raw) {
    const out = [];
    if (!raw) return out;
    for (const piece of raw.split(";")) {
        const nums = piece.split(",").map((s) => (s === "" ? 0 : Number(s)));
        const ring = [];
        let x = 0;
        let y = 0;
        for (let i = 0; i + 1 < nums.length; i += 2) {
            x += nums[i];
            y += nums[i + 1];
            ring.push([x / 10, y / 10]);
        }
        if (ring.length >= 3) out.push(ring);
    }
    return out;
}
const rings = decodeLand(RAW_LAND);

// Web Mercator world pixels at a fractional zoom.
function worldSize(z) {
    return 256 * Math.pow(2, z);
}
function lng2x(lng, z) {
    return ((lng + 180) / 360) * worldSize(z);
}
function lat2y(lat, z) {
    const c = (clamp(lat, -85.0511, 85.0511) * Math.PI) / 180;
    return ((1 - Math.log(Math.tan(c) + 1 / Math.cos(c)) / Math.PI) / 2) * worldSize(z);
}
function x2lng(x, z) {
    return (x / worldSize(z)) * 360 - 180;
}
function y2lat(y, z) {
    const n = Math.PI - (2 * Math.PI * y) / worldSize(z);
    return (180 / Math.PI) * Math.atan((Math.exp(n) - Math.exp(-n)) / 2);
}

function stageSize() {
    return { W: stage.clientWidth || 560, H: stage.clientHeight || 300 };
}

function fitAll() {
    if (MARKERS.length < 2) return;
    let minLat = 90;
    let maxLat = -90;
    let minLng = 180;
    let maxLng = -180;
    for (const m of MARKERS) {
        minLat = Math.min(minLat, m.lat);
        maxLat = Math.max(maxLat, m.lat);
        minLng = Math.min(minLng, m.lng);
        maxLng = Math.max(maxLng, m.lng);
    }
    centerLat = (minLat + maxLat) / 2;
    centerLng = (minLng + maxLng) / 2;
    const { W, H } = stageSize();
    const w = Math.max(240, W - 80);
    const h = Math.max(160, H - 90);
    zoom = 1.8;
    // Steps counted rather than summed, so 1.6 is reached exactly.
    for (let k = 0; 15 - 0.4 * k >= 1.6 - 1e-9; k++) {
        const z = 15 - 0.4 * k;
        if (lng2x(maxLng, z) - lng2x(minLng, z) <= w && lat2y(minLat, z) - lat2y(maxLat, z) <= h) {
            zoom = z;
            break;
        }
    }
}

// The tile's address, or "" when its service is switched off.
function tileUrl(z, x, y) {
    if (STYLE === "satellite") return TILE_SATELLITE ? TILE_SATELLITE + "/" + z + "/" + y + "/" + x : "";
    if (STYLE === "osm") return TILE_STREET ? TILE_STREET + "/" + z + "/" + x + "/" + y + ".png" : "";
    if (TILE_BASEMAP.length === 0) return "";
    const host = TILE_BASEMAP[(x + y) % TILE_BASEMAP.length];
    let path = "/rastertiles/voyager/";
    if (STYLE === "dark" || VARIANT === "flighty-passport") path = "/dark_all/";
    else if (STYLE === "carto-light") path = "/light_all/";
    return host + path + z + "/" + x + "/" + y + ".png";
}

// The cached record of a tile, requesting it on first sight; columns wrap around the world, rows
// outside it have no tile. A tile that never loads stays cached and is not asked for again.
function getTile(z, x, y) {
    const n = Math.pow(2, z);
    if (y < 0 || y >= n) return null;
    const col = ((x % n) + n) % n;
    const key = z + "/" + col + "/" + y;
    const cached = tileCache.get(key);
    if (cached) return cached;
    const url = tileUrl(z, col, y);
    if (!url) return null;
    if (tileCache.size > MAX_TILES) tileCache.delete(tileCache.keys().next().value);
    const img = new Image();
    img.crossOrigin = "anonymous";
    const record = { img: img, loaded: false };
    tileCache.set(key, record);
    img.onload = () => {
        record.loaded = true;
        draw();
    };
    img.src = url;
    return record;
}

function updatePopup() {
    if (selectedIdx < 0 || selectedIdx >= MARKERS.length) {
        popup.hidden = true;
        return;
    }
    const m = MARKERS[selectedIdx];
    popup.hidden = false;
    popup.replaceChildren();
    const title = document.createElement("strong");
    title.textContent = m.label;
    popup.appendChild(title);
    if (m.popup) {
        const line = document.createElement("div");
        line.textContent = m.popup;
        popup.appendChild(line);
    }
    const where = document.createElement("small");
    where.textContent = m.lat.toFixed(4) + "°, " + m.lng.toFixed(4) + "°";
    popup.appendChild(where);
}

function draw() {
    const r = Math.min(2, window.devicePixelRatio || 1);
    const { W, H } = stageSize();
    const cw = Math.round(W * r);
    const ch = Math.round(H * r);
    if (canvas.width !== cw || canvas.height !== ch) {
        canvas.width = cw;
        canvas.height = ch;
    }
    ctx.setTransform(r, 0, 0, r, 0, 0);
    const dark = STYLE === "dark" || STYLE === "satellite" || VARIANT === "flighty-passport";
    ctx.fillStyle = dark ? "#081426" : "#dbeafe";
    ctx.fillRect(0, 0, W, H);

    const cx = lng2x(centerLng, zoom);
    const cy = lat2y(centerLat, zoom);
    const sx = (lng) => W / 2 + lng2x(lng, zoom) - cx;
    const sy = (lat) => H / 2 + lat2y(lat, zoom) - cy;

    // The coastline shows at once, before any tile arrives, and wherever tiles never load.
    ctx.fillStyle = dark ? "#132942" : "#f1f5f9";
    ctx.strokeStyle = dark ? "rgba(56,189,248,0.4)" : "rgba(100,116,139,0.45)";
    ctx.lineWidth = 0.9;
    for (const ring of rings) {
        ctx.beginPath();
        for (let i = 0; i < ring.length; i++) {
            if (i === 0) ctx.moveTo(sx(ring[i][0]), sy(ring[i][1]));
            else ctx.lineTo(sx(ring[i][0]), sy(ring[i][1]));
        }
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
    }

    const tz = clamp(Math.round(zoom), 1, 18);
    const s = Math.pow(2, zoom - tz);
    const tcx = lng2x(centerLng, tz);
    const tcy = lat2y(centerLat, tz);
    const c0 = Math.floor((tcx - W / 2 / s) / 256);
    const c1 = Math.floor((tcx + W / 2 / s) / 256);
    const r0 = Math.floor((tcy - H / 2 / s) / 256);
    const r1 = Math.floor((tcy + H / 2 / s) / 256);
    for (let col = c0; col <= c1; col++) {
        for (let row = r0; row <= r1; row++) {
            const tile = getTile(tz, col, row);
            if (!tile || !tile.loaded) continue;
            // The half pixel hides the seams between neighbours.
            ctx.drawImage(tile.img, W / 2 + (col * 256 - tcx) * s, H / 2 + (row * 256 - tcy) * s,
                256 * s + 0.5, 256 * s + 0.5);
        }
    }

    if (VARIANT === "flighty-passport" && MARKERS.length >= 2) {
        ctx.strokeStyle = "#38bdf8";
        ctx.lineWidth = 1.8;
        ctx.setLineDash([5, 3]);
        for (let i = 0; i + 1 < MARKERS.length; i++) {
            const x1 = sx(MARKERS[i].lng);
            const y1 = sy(MARKERS[i].lat);
            const x2 = sx(MARKERS[i + 1].lng);
            const y2 = sy(MARKERS[i + 1].lat);
            ctx.beginPath();
            ctx.moveTo(x1, y1);
            ctx.quadraticCurveTo((x1 + x2) / 2, Math.min(y1, y2) - 0.18 * Math.hypot(x2 - x1, y2 - y1), x2, y2);
            ctx.stroke();
        }
        ctx.setLineDash([]);
    }

    screenPins = [];
    MARKERS.forEach((m, i) => {
        const x = sx(m.lng);
        const y = sy(m.lat);
        screenPins.push({ x: x, y: y });
        const selected = i === selectedIdx;
        ctx.beginPath();
        ctx.arc(x, y, selected ? 13 : 9, 0, Math.PI * 2);
        ctx.fillStyle = "rgba(46,200,174,0.25)";
        ctx.fill();
        ctx.beginPath();
        ctx.arc(x, y, selected ? 7.5 : 6, 0, Math.PI * 2);
        ctx.fillStyle = m.color || "#007b6a";
        ctx.fill();
        ctx.strokeStyle = "#ffffff";
        ctx.lineWidth = 2;
        ctx.stroke();
    });
}

stage.addEventListener("pointerdown", (e) => {
    if (e.target && e.target.closest && e.target.closest("button")) return;
    const box = stage.getBoundingClientRect();
    const px = e.clientX - box.left;
    const py = e.clientY - box.top;
    const hit = screenPins.findIndex((p) => Math.hypot(p.x - px, p.y - py) < 14);
    if (hit >= 0) {
        selectedIdx = hit;
        updatePopup();
        draw();
        return;
    }
    drag = { x: e.clientX, y: e.clientY, wx: lng2x(centerLng, zoom), wy: lat2y(centerLat, zoom) };
    stage.classList.add("dragging");
    if (stage.setPointerCapture) stage.setPointerCapture(e.pointerId);
});

stage.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const wx = drag.wx - (e.clientX - drag.x);
    const wy = drag.wy - (e.clientY - drag.y);
    // Past the date line the map goes on from the other side.
    centerLng = ((((x2lng(wx, zoom) + 540) % 360) + 360) % 360) - 180;
    centerLat = clamp(y2lat(wy, zoom), -82, 82);
    draw();
});

function endDrag() {
    drag = null;
    stage.classList.remove("dragging");
}
stage.addEventListener("pointerup", endDrag);
stage.addEventListener("pointercancel", endDrag);

stage.addEventListener(
    "wheel",
    (e) => {
        e.preventDefault();
        zoom = clamp(zoom + (e.deltaY < 0 ? 0.55 : -0.55), 1.5, 18);
        draw();
    },
    { passive: false },
);

document.getElementById("z-in").addEventListener("click", () => {
    zoom = Math.min(18, zoom + 1);
    draw();
});
document.getElementById("z-out").addEventListener("click", () => {
    zoom = Math.max(1.5, zoom - 1);
    draw();
});
document.getElementById("z-fit").addEventListener("click", () => {
    if (FIT && MARKERS.length >= 2) {
        fitAll();
    } else {
        centerLat = initState.lat;
        centerLng = initState.lng;
        zoom = initState.zoom;
    }
    draw();
});
window.addEventListener("resize", draw);

if (FIT) fitAll();
updatePopup();
draw();
