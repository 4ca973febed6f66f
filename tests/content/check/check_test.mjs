// The content check finds the faults it is there for: each case plants one in
// a copy of the built packages and expects the check's finding.
//
//   EMBERLEAF_ASSETS=ASSETS_DIR node --test check_test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { strFromU8, strToU8, unzipSync, zipSync } from "fflate";
import pngjs from "pngjs";

const here = dirname(fileURLToPath(import.meta.url));
const assets = process.env.EMBERLEAF_ASSETS;
const packages = ["1EmberleafHearthRecipes.mcpack", "2EmberleafEmberforgeTools.mcaddon", "3EmberleafOreOutlines.mcpack", "EmberleafSkins.mcpack"];

// Runs the check on the packages, with `change` applied to the entries of
// `file`; gives its exit code and what it printed.
function check(file, change) {
    const dir = mkdtempSync(join(tmpdir(), "content-check-"));
    try {
        for (const p of packages) copyFileSync(join(assets, p), join(dir, p));
        cpSync(join(assets, "texts"), join(dir, "texts"), { recursive: true });
        if (file !== undefined) {
            const entries = unzipSync(readFileSync(join(dir, file)));
            change(entries);
            writeFileSync(join(dir, file), zipSync(entries));
        }
        try {
            return { code: 0, out: execFileSync(process.execPath, [join(here, "check.mjs"), dir, join(dir, "unpacked")], { encoding: "utf8" }) };
        } catch (e) {
            return { code: e.status, out: e.stdout };
        }
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

const editJson = (name, edit) => (entries) => {
    const doc = JSON.parse(strFromU8(entries[name]));
    edit(doc);
    entries[name] = strToU8(JSON.stringify(doc));
};
const item = (doc) => doc["minecraft:item"];
const editText = (name, edit) => (entries) => (entries[name] = strToU8(edit(strFromU8(entries[name]))));
// The skin's texture with `edit(png)` applied.
const editPng = (name, edit) => (entries) => {
    const png = pngjs.PNG.sync.read(Buffer.from(entries[name]));
    edit(png);
    entries[name] = new Uint8Array(pngjs.PNG.sync.write(png));
};
// Clears the columns of both base arms that only a wide arm has: a skin
// drawn for the slim model.
const slim = (png) => {
    for (const [x0, y0, h] of [[50, 16, 4], [54, 20, 12], [42, 48, 4], [46, 52, 12]])
        for (let y = y0; y < y0 + h; ++y) for (let x = x0; x < x0 + 2; ++x) png.data[(y * 64 + x) * 4 + 3] = 0;
};
const skins = "EmberleafSkins.mcpack";

test("the packages as built pass", () => {
    const { code, out } = check();
    assert.equal(code, 0, out);
});

test("each planted fault is found", () => {
    const bp = "EmberforgeTools_BP/";
    const cases = [
        ["2EmberleafEmberforgeTools.mcaddon", editJson(`${bp}items/ember_axe.json`, (d) => (item(d).description.menu_category.group = "itemGroup.name.axe")),
            "ember_axe.json: the official schema says: /description/menu_category/group must match pattern"],
        ["2EmberleafEmberforgeTools.mcaddon", editJson(`${bp}items/ember_hoe.json`, (d) => {
            const digger = item(d).components["minecraft:digger"];
            digger.destroy_speeds = digger.destroy_speeds.filter((s) => !String(s.block).includes("poplar"));
        }), "does not dig minecraft:orange_poplar_leaves, which a vanilla hoe digs"],
        ["2EmberleafEmberforgeTools.mcaddon", editJson(`${bp}items/ember_sword.json`, (d) => delete item(d).components["emberleaf:wear"]),
            "ember_sword.json: has durability, but no custom component"],
        ["2EmberleafEmberforgeTools.mcaddon", (e) => (e[`${bp}scripts/instant_break.js`] = strToU8(strFromU8(e[`${bp}scripts/instant_break.js`]).replace('"minecraft:torch"', '"minecraft:torchh"'))),
            "minecraft:torchh is no block of the game"],
        ["2EmberleafEmberforgeTools.mcaddon", editJson(`${bp}recipes/ember_hoe.json`, (d) => (d.format_version = "1.26.50")),
            "ember_hoe.json: format_version is 1.26.50; recipes need no newer than 1.20.10"],
        ["2EmberleafEmberforgeTools.mcaddon", (e) => (e[`${bp}entities/ember.json`] = strToU8("{}")),
            "entities/ember.json: no official schema covers this file"],
        ["1EmberleafHearthRecipes.mcpack", editJson("manifest.json", (d) => (d.header.min_engine_version = [1, 26, 50])),
            "min_engine_version 1.26.50 asks for a newer game than its features need (1.21.110"],
        ["1EmberleafHearthRecipes.mcpack", editJson("manifest.json", (d) => (d.header.version = [1, 0])),
            'header.version [1,0] is no version of three whole numbers'],
        ["3EmberleafOreOutlines.mcpack", editJson("manifest.json", (d) => delete d.capabilities),
            'carries texture sets but does not declare the "pbr" capability'],
        ["3EmberleafOreOutlines.mcpack", (e) => {
            // The diamond ore drawn one pixel to the right: no longer the
            // vanilla layout.
            const name = "textures/blocks/diamond_ore.png";
            const png = pngjs.PNG.sync.read(Buffer.from(e[name]));
            const shifted = Buffer.from(png.data);
            for (let y = 0; y < 16; ++y) for (let x = 0; x < 16; ++x) png.data.copy(shifted, (y * 16 + x) * 4, (y * 16 + (x + 15) % 16) * 4, (y * 16 + (x + 15) % 16) * 4 + 4);
            png.data = shifted;
            e[name] = new Uint8Array(pngjs.PNG.sync.write(png));
        }, "diamond_ore.png: its rim covers the vanilla speck pixel"],
        ["1EmberleafHearthRecipes.mcpack", editJson("manifest.json", (d) => delete d.header.min_engine_version),
            "header.min_engine_version is missing"],
        [skins, editJson("skins.json", (d) => (d.skins[1].geometry = "geometry.humanoid.customSlim")),
            "emberleaf_skin2.png: is drawn at 50,16, which only the rightArm of geometry.humanoid.custom shows"],
        [skins, editPng("emberleaf_skin4.png", slim), "emberleaf_skin4.png: its rightArm is not drawn at 50,16"],
        [skins, editJson("skins.json", (d) => (d.skins[0].geometry = "geometry.humanoid.wide")),
            "skins.json: skin 1: geometry geometry.humanoid.wide is no player model of the game"],
        [skins, editJson("skins.json", (d) => (d.skins[5].type = "paid")), "skin 6: is of type \"paid\": only marketplace partners"],
        [skins, editJson("skins.json", (d) => (d.skins[2].texture = "emberleaf_skin2.png")), "skin 3: texture emberleaf_skin2.png is another skin's too"],
        [skins, (e) => (e["spare.png"] = e["emberleaf_skin1.png"]), "spare.png: is no skin's texture"],
        [skins, editText("texts/ru_RU.lang", (t) => t.replace(/^skin\.EmberleafSkins\.emberleaf_skin3=.*\n/m, "")),
            "texts/ru_RU.lang: has no skin.EmberleafSkins.emberleaf_skin3"],
        [skins, editText("texts/pt_PT.lang", (t) => t.replace(/^(skin\.EmberleafSkins\.emberleaf_skin5)=.*$/m, "$1=Fox Scout")),
            'texts/pt_PT.lang: skin.EmberleafSkins.emberleaf_skin5 is "Fox Scout", where the app says "Batedor Raposa"'],
        [skins, editJson("texts/languages.json", (d) => d.push("ar_SA")), "lists ar_SA, no language of the game"],
    ];
    for (const [file, change, finding] of cases) {
        const { code, out } = check(file, change);
        assert.notEqual(code, 0, `${finding}: the check passed`);
        assert.ok(out.includes(finding), `expected "${finding}" in:\n${out}`);
    }
});
