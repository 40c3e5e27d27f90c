import { test } from "node:test";
import assert from "node:assert/strict";
import { vop } from "./load-module.mjs";

test("a known icon is SVG text sized and coloured by the options", () => {
  const svg = vop.buildIconSvg("home", { size: 16, color: "#112233", strokeWidth: 1.5 });
  assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="16" height="16" viewBox="0 0 24 24"/);
  assert.match(svg, /stroke="#112233" stroke-width="1.5"/);
  assert.match(svg, /<path d="M3 11 12 3l9 8"\/>/);
  assert.ok(svg.endsWith("</svg>"));
  const plain = vop.buildIconSvg("home");
  assert.match(plain, /width="24" height="24"/);
  assert.match(plain, /stroke="currentColor"/);
  assert.match(plain, /aria-hidden="true"/);
});

test("unknown names give nothing and option text cannot break out of the markup", () => {
  for (const name of ["no-such-icon", "", "constructor", "__proto__", 3, undefined]) assert.equal(vop.buildIconSvg(name), undefined);
  const svg = vop.buildIconSvg("x", { color: '"><script>', title: "a<b", size: -4 });
  assert.ok(!svg.includes("<script>"));
  assert.match(svg, /stroke="&quot;&gt;&lt;script&gt;"/);
  assert.match(svg, /<title>a&lt;b<\/title>/);
  assert.match(svg, /width="24"/);
});
