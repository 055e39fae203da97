// Draws the Box cards' shadow, each palette's --card-shadow in style.css, into
// the nine-slice images the cards show as their border image.
//
// Why images: the web view paints without a GPU, and a box-shadow blurred by
// a pixel or two is its slowest case, about 7 ms per card and frame; the Box
// repaints every card in view on each change and each scrolled frame. An
// image of the same shadow costs next to nothing to draw.
//
//   node tools/card-shadow.mjs           writes images/card-shadow-*.png
//   node tools/card-shadow.mjs --check   fails when they differ from the tokens
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync, inflateSync } from "node:zlib";

const page = join(dirname(fileURLToPath(import.meta.url)), "..");

// The card's corner radius (.card in style.css), the room the shadow may take
// beyond the card, and the side of the card drawn: two corners and a middle
// pixel that the border image stretches along each edge. The slice is
// RADIUS + ROOM, as style.css's border-image says.
const RADIUS = 12;
const ROOM = 6;
const SIDE = 2 * RADIUS + 1;
const SUBSAMPLES = 4;

const PALETTES = [
  { name: "light", block: ":root {" },
  { name: "dark", block: ':root[data-theme="dark"] {' },
];

export function cardShadowOf(css, block) {
  const start = css.indexOf(`\n${block}\n`);
  if (start < 0) throw new Error(`style.css has no "${block}" block`);
  const body = css.slice(start, css.indexOf("\n}", start));
  const value = /--card-shadow:\s*([^;]+);/.exec(body);
  if (!value) throw new Error(`"${block}" sets no --card-shadow`);
  return parseShadows(value[1]);
}

// "0 1px 2px rgba(0, 0, 0, 0.1), ...": offsets and blur in px, black only.
export function parseShadows(text) {
  return text.split(/,(?![^(]*\))/).map((part) => {
    const match = /^\s*(\S+)\s+(\S+)\s+(\S+)\s+rgba\(0,\s*0,\s*0,\s*([\d.]+)\)\s*$/.exec(part);
    if (!match) throw new Error(`cannot draw the shadow "${part.trim()}"`);
    const [x, y, blur] = match.slice(1, 4).map((length) => {
      const px = /^(-?[\d.]+)(px)?$/.exec(length);
      if (!px || (px[1] !== "0" && !px[2])) throw new Error(`"${length}" is not a length in px`);
      return Number(px[1]);
    });
    if (Math.abs(x) + Math.abs(y) + 1.5 * blur > ROOM) throw new Error(`"${part.trim()}" reaches past ${ROOM}px`);
    return { x, y, sigma: blur / 2, alpha: Number(match[4]) };
  });
}

function insideCard(x, y) {
  if (x < 0 || y < 0 || x > SIDE || y > SIDE) return 0;
  const cx = Math.min(Math.max(x, RADIUS), SIDE - RADIUS);
  const cy = Math.min(Math.max(y, RADIUS), SIDE - RADIUS);
  return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS * RADIUS ? 1 : 0;
}

function gaussian(sigma, cell) {
  if (sigma === 0) return [1];
  const reach = Math.ceil((3 * sigma) / cell);
  const weights = [];
  for (let k = -reach; k <= reach; k++) weights.push(Math.exp(-((k * cell) ** 2) / (2 * sigma * sigma)));
  const sum = weights.reduce((a, b) => a + b, 0);
  return weights.map((weight) => weight / sum);
}

// One pass of a kernel along rows (step 1) or columns (step n) of an n x n grid.
function convolve(grid, n, kernel, step) {
  const out = new Float64Array(n * n);
  const reach = (kernel.length - 1) / 2;
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) {
      const along = step === 1 ? i : j;
      let sum = 0;
      for (let k = 0; k < kernel.length; k++) {
        const at = along + k - reach;
        if (at >= 0 && at < n) sum += kernel[k] * grid[j * n + i + (k - reach) * step];
      }
      out[j * n + i] = sum;
    }
  }
  return out;
}

// Each pixel's alpha (black): the shadows, each the card's shape moved and
// blurred (a blur of b px is a Gaussian of deviation b/2), laid over one
// another and cut out where the card itself covers the pixel.
export function drawShadow(shadows, scale) {
  const size = (SIDE + 2 * ROOM) * scale;
  const n = size * SUBSAMPLES;
  const cell = 1 / (scale * SUBSAMPLES);
  const at = (index) => -ROOM + (index + 0.5) * cell;
  const card = new Float64Array(n * n);
  for (let j = 0; j < n; j++) for (let i = 0; i < n; i++) card[j * n + i] = insideCard(at(i), at(j));

  const clear = new Float64Array(size * size).fill(1);
  for (const shadow of shadows) {
    const moved = new Float64Array(n * n);
    for (let j = 0; j < n; j++) {
      for (let i = 0; i < n; i++) moved[j * n + i] = insideCard(at(i) - shadow.x, at(j) - shadow.y);
    }
    const kernel = gaussian(shadow.sigma, cell);
    const blurred = convolve(convolve(moved, n, kernel, 1), n, kernel, n);
    const pixels = meanPerPixel(blurred, size);
    for (let p = 0; p < pixels.length; p++) clear[p] *= 1 - shadow.alpha * pixels[p];
  }
  const covered = meanPerPixel(card, size);
  return Uint8Array.from(clear, (left, p) => Math.round((1 - left) * (1 - covered[p]) * 255));
}

function meanPerPixel(grid, size) {
  const n = size * SUBSAMPLES;
  const out = new Float64Array(size * size);
  for (let j = 0; j < n; j++) {
    for (let i = 0; i < n; i++) out[Math.floor(j / SUBSAMPLES) * size + Math.floor(i / SUBSAMPLES)] += grid[j * n + i];
  }
  return out.map((sum) => sum / (SUBSAMPLES * SUBSAMPLES));
}

function rows(alphas) {
  const size = Math.sqrt(alphas.length);
  const raw = Buffer.alloc(size * (1 + 4 * size));
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) raw[y * (1 + 4 * size) + 1 + 4 * x + 3] = alphas[y * size + x];
  }
  return raw;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function chunk(kind, data) {
  const body = Buffer.concat([Buffer.from(kind, "latin1"), data]);
  let crc = 0xffffffff;
  for (const byte of body) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE((crc ^ 0xffffffff) >>> 0);
  return Buffer.concat([length, body, sum]);
}

export function encodePng(alphas) {
  const size = Math.sqrt(alphas.length);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows(alphas), { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The rows of an image this script wrote (one IDAT, no filters), to compare
// pixels rather than bytes: another zlib may pack the same pixels otherwise.
function pixelsOf(png) {
  const at = png.indexOf("IDAT", 0, "latin1");
  return inflateSync(png.subarray(at + 4, at + 4 + png.readUInt32BE(at - 4)));
}

function main() {
  const check = process.argv.includes("--check");
  const css = readFileSync(join(page, "style.css"), "utf8");
  const stale = [];
  for (const { name, block } of PALETTES) {
    const shadows = cardShadowOf(css, block);
    for (const scale of [1, 2]) {
      const file = join(page, "images", `card-shadow-${name}${scale === 1 ? "" : "@2x"}.png`);
      const png = encodePng(drawShadow(shadows, scale));
      if (!check) writeFileSync(file, png);
      else {
        let kept;
        try {
          kept = readFileSync(file);
        } catch {
          kept = null;
        }
        if (!kept || !pixelsOf(kept).equals(pixelsOf(png))) stale.push(file);
      }
    }
  }
  if (stale.length) {
    console.error(`not drawn from style.css's --card-shadow: ${stale.join(", ")}; run node tools/card-shadow.mjs`);
    process.exit(1);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
