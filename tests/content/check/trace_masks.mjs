// Traces the speck layout of each vanilla ore texture: which of its pixels are
// the ore's specks. Its output, ore_masks.json, is what the content check
// holds Ore Outlines' textures to; with --art it also redraws the pack's speck
// art (content/packs/3/art/specks_*.pixels.json) on those very pixels, in the
// pack's own three tones of each ore (each speck pixel takes the tone its
// vanilla pixel's lightness ranks in), keeping each file's palette.
//
//   node trace_masks.mjs SAMPLES_DIR [--art ART_DIR] > ore_masks.json
//
// SAMPLES_DIR is a copy of the official bedrock-samples repository; the
// textures themselves stay there (their licence lets them be used, not
// copied), only the masks are kept.

import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import pngjs from "pngjs";

const [samples, flag, artDir] = process.argv.slice(2);
const blocks = join(samples, "resource_pack/textures/blocks");
const read = (name) => pngjs.PNG.sync.read(readFileSync(join(blocks, `${name}.png`)));
const rgb = (png, i) => [png.data[i * 4], png.data[i * 4 + 1], png.data[i * 4 + 2]];
const lightness = ([r, g, b]) => (r + g + b) / 3;
const chroma = (c) => Math.max(...c) - Math.min(...c);

// How a pixel of an ore is told from its ground. Stone and deepslate are
// greys: a speck is a pixel that is no colour of the ground texture and is
// either coloured or darker than any shading the ores draw around their
// specks (coal's specks are greys too). Netherrack is red: a speck is any
// colour netherrack does not have. Ancient debris has no ground texture of its
// own: its specks are its light veins.
const grounds = {
    stone: { texture: "stone", darkest: 80 },
    deepslate: { texture: "deepslate/deepslate", darkest: 46 },
    netherrack: { texture: "netherrack" },
};
function classifier(ground) {
    if (ground === "debris") return (c) => lightness(c) > 90;
    const g = grounds[ground];
    const png = read(g.texture);
    const palette = new Set(Array.from({ length: png.width * png.height }, (_, i) => rgb(png, i).join()));
    if (ground === "netherrack") return (c) => !palette.has(c.join());
    return (c) => !palette.has(c.join()) && (chroma(c) > 10 || lightness(c) < g.darkest);
}

// texture path -> [ground, speck art file]
const ores = {};
for (const ore of ["coal", "iron", "copper", "gold", "redstone", "lapis", "diamond", "emerald"]) {
    ores[`textures/blocks/${ore}_ore`] = ["stone", `specks_${ore}`];
    ores[`textures/blocks/deepslate/deepslate_${ore}_ore`] = ["deepslate", `specks_deepslate_${ore}`];
}
ores["textures/blocks/nether_gold_ore"] = ["netherrack", "specks_nether_gold"];
ores["textures/blocks/quartz_ore"] = ["netherrack", "specks_quartz"];
ores["textures/blocks/ancient_debris_side"] = ["debris", "specks_ancient_debris_side"];
ores["textures/blocks/ancient_debris_top"] = ["debris", "specks_ancient_debris_top"];

const version = JSON.parse(readFileSync(join(samples, "version.json"), "utf8")).latest.version;
const masks = {};
for (const [path, [ground, art]] of Object.entries(ores)) {
    const png = read(path.slice("textures/blocks/".length));
    const isSpeck = classifier(ground);
    const pixels = Array.from({ length: 256 }, (_, i) => rgb(png, i));
    const speck = pixels.map(isSpeck);
    masks[path] = Array.from({ length: 16 }, (_, y) => speck.slice(y * 16, y * 16 + 16).map((s) => (s ? "#" : ".")).join(""));
    if (flag !== "--art") continue;
    // The stone ore's art gives the palette of its deepslate twin.
    const own = join(artDir, `${art}.pixels.json`);
    const from = existsSync(own) ? own : join(artDir, `${art.replace("deepslate_", "")}.pixels.json`);
    const palette = JSON.parse(readFileSync(from, "utf8")).palette;
    const levels = [...new Set(pixels.filter((_, i) => speck[i]).map(lightness))].sort((a, b) => a - b);
    const tone = (c) => {
        const rank = levels.indexOf(lightness(c)) / Math.max(1, levels.length - 1);
        return rank < 1 / 3 ? "d" : rank < 2 / 3 ? "m" : "l";
    };
    const rows = Array.from({ length: 16 }, (_, y) =>
        Array.from({ length: 16 }, (_, x) => (speck[y * 16 + x] ? tone(pixels[y * 16 + x]) : ".")).join(""));
    const body = `{\n  "palette": ${JSON.stringify(palette).replace(/,/g, ", ").replace(/:/g, ": ")},\n  "rows": [\n${rows.map((r) => `    "${r}"`).join(",\n")}\n  ]\n}\n`;
    writeFileSync(own, body);
}

console.log(JSON.stringify({
    source: `the official bedrock-samples repository, release ${version}, resource_pack/textures/blocks (the textures are unchanged there since release 1.19.30)`,
    how: "a pixel is a speck (#) when it is no colour of the ground texture (stone, deepslate/deepslate or netherrack of the same release) and, on stone and deepslate, is coloured (channels more than 10 apart) or darker than the shading around specks (lightness under 80 on stone, 46 on deepslate); ancient debris has no ground texture, its specks are its veins (lightness over 90). Made by trace_masks.mjs.",
    masks,
}, null, 2));
