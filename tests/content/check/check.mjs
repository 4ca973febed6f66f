// Checks the add-on packages as the build ships them against the game itself:
// its item and block ids (@minecraft/vanilla-data), the script module the
// typings come from (@minecraft/server), the official JSON schemas (schemas/,
// validated with ajv) and what vanilla.json records from the game's official
// samples. Every finding is one line naming the package,
// the file in it and what is wrong; the exit code is the number of findings,
// capped at 100.
//
//   node check.mjs ASSETS_DIR UNPACK_DIR
//
// The behaviour pack's scripts and items are unpacked into UNPACK_DIR, where
// the type check and the unit tests of the scripts read them.

import { existsSync, readFileSync, readdirSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { unzipSync, strFromU8 } from "fflate";
import Ajv from "ajv";
import pngjs from "pngjs";
import { MinecraftBlockTypes, MinecraftItemTypes } from "@minecraft/vanilla-data";

const here = dirname(fileURLToPath(import.meta.url));
const vanilla = JSON.parse(readFileSync(join(here, "vanilla.json"), "utf8"));
const oreMasks = JSON.parse(readFileSync(join(here, "ore_masks.json"), "utf8")).masks;
const serverVersion = JSON.parse(readFileSync(join(here, "node_modules/@minecraft/server/package.json"), "utf8")).version;
const vanillaItems = new Set(Object.values(MinecraftItemTypes));
const vanillaBlocks = new Set(Object.values(MinecraftBlockTypes));

// The official schemas, read as the game reads them: its patterns are
// ECMAScript ones without the unicode flag, and corrections.json says where a
// schema is wrong.
const schemaDir = join(here, "schemas");
const corrections = JSON.parse(readFileSync(join(schemaDir, "corrections.json"), "utf8"));
const ajv = new Ajv({ allErrors: true, strict: false, unicodeRegExp: false });
function loadSchema(path) {
    const schema = JSON.parse(readFileSync(join(schemaDir, path), "utf8"));
    for (const c of corrections.corrections.filter((c) => c.schema === path)) {
        const part = c.pointer.split("/").slice(1).reduce((at, key) => at?.[key], schema);
        const [from, to] = c.rename;
        if (part?.[from] === undefined) throw new Error(`${path}${c.pointer} has no ${from}: corrections.json is out of date`);
        part[to] = part[from];
        delete part[from];
    }
    return schema;
}
for (const file of readdirSync(join(schemaDir, "client_server/packaging/3.0.0"))) ajv.addSchema(loadSchema(`client_server/packaging/3.0.0/${file}`));
const validators = {
    manifest: Object.fromEntries(Object.entries(vanilla.schemas.manifest).map(([v, path]) => [v, ajv.getSchema(`/${path}`)])),
    items: Object.fromEntries(Object.entries(vanilla.schemas.items).map(([v, path]) => [v, ajv.compile(loadSchema(path))])),
};

const [assetsDir, unpackDir] = process.argv.slice(2);
if (!assetsDir || !unpackDir) {
    console.error("usage: node check.mjs ASSETS_DIR UNPACK_DIR");
    process.exit(2);
}

const findings = [];
const fail = (where, what) => findings.push(`${where}: ${what}`);

// "1.26.50" or [1, 26, 50] as numbers that compare.
const version = (v) => (typeof v === "string" ? v.split(".").map(Number) : v);
const compare = (a, b) => {
    for (let i = 0; i < 3; ++i) if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) - (b[i] ?? 0);
    return 0;
};
const text = (v) => v.join(".");

// A package: its packs by folder ("" for an .mcpack), each with its files.
function readPackage(file) {
    const entries = unzipSync(readFileSync(join(assetsDir, file)));
    const packs = new Map();
    for (const [name, bytes] of Object.entries(entries)) {
        if (name.endsWith("/")) continue;
        const root = file.endsWith(".mcaddon") ? name.slice(0, name.indexOf("/") + 1) : "";
        if (!packs.has(root)) packs.set(root, new Map());
        packs.get(root).set(name.slice(root.length), bytes);
    }
    return packs;
}

const json = (bytes) => JSON.parse(strFromU8(bytes));

// Every id a pack may name: the game's and the pack's own.
function knownItem(id, own) {
    return vanillaItems.has(id) || own.has(id);
}

// A file's format_version, held to the lowest one that reads what the packs
// use (`kind`, a key of vanilla.formats): a newer one would shut out older
// games for nothing.
function checkFormat(at, doc, kind, formats) {
    const lowest = vanilla.formats[kind].lowest;
    formats.push([at, doc.format_version]);
    if (doc.format_version !== lowest) fail(at, `format_version is ${doc.format_version}; ${kind} need no newer than ${lowest} (${vanilla.formats[kind].why})`);
}

// The pack's documents below `folder`, each as [where it is, its JSON], once
// its format_version is checked.
function* documents(where, files, folder, kind, formats) {
    for (const [name, bytes] of files) {
        if (!name.startsWith(folder)) continue;
        const at = `${where}${name}`;
        const doc = json(bytes);
        checkFormat(at, doc, kind, formats);
        yield [at, doc];
    }
}

// Every JSON file of a pack against the official schema of the format it
// declares; files of a kind the samples publish no schema for are named in
// vanilla.json and checked by this file's own rules only.
const ajvErrors = (errors) => errors.slice(0, 5).map((e) => `${e.instancePath || "/"} ${e.message}`).join("; ");
// A format 2 manifest in the form of format 3 (schemas/corrections.json).
function asFormat3(at, manifest) {
    const m = structuredClone(manifest);
    const text = (v, what) => {
        if (Array.isArray(v) && v.length === 3 && v.every(Number.isInteger)) return v.join(".");
        fail(at, `${what} ${JSON.stringify(v)} is no version of three whole numbers`);
        return v;
    };
    m.header.version = text(m.header.version, "header.version");
    if (m.header.min_engine_version !== undefined) m.header.min_engine_version = text(m.header.min_engine_version, "header.min_engine_version");
    for (const module of m.modules ?? []) module.version = text(module.version, "module version");
    for (const dep of m.dependencies ?? []) if (dep.uuid !== undefined) dep.version = text(dep.version, "dependency version");
    return m;
}
function checkSchemas(where, files) {
    for (const [name, bytes] of files) {
        if (!name.endsWith(".json")) continue;
        const at = `${where}${name}`;
        let doc;
        try {
            doc = json(bytes);
        } catch (e) {
            fail(at, `is no JSON: ${e.message}`);
            continue;
        }
        let validate;
        let subject = doc;
        if (name === "manifest.json") {
            validate = validators.manifest[doc.format_version];
            if (doc.format_version === 2) subject = asFormat3(at, doc);
        } else if (name.startsWith("items/")) {
            validate = validators.items[doc.format_version];
            subject = doc["minecraft:item"];
        } else if (vanilla.no_official_schema.some((p) => (p.startsWith(".") ? name.endsWith(p) : name.startsWith(p)))) {
            continue;
        } else {
            fail(at, "no official schema covers this file, and vanilla.json does not name its kind as one without");
            continue;
        }
        if (validate === undefined) fail(at, `format_version ${doc.format_version} has no official schema in schemas/`);
        else if (!validate(subject)) fail(at, `the official schema says: ${ajvErrors(validate.errors)}`);
    }
}

// A digger names, block by block, exactly the vanilla blocks of its tool's
// kind, or digs by block tags of that kind only.
function checkDigger(at, id, digger) {
    const kind = id.slice(id.lastIndexOf("_") + 1);
    const rule = vanilla.diggers[kind];
    if (rule === undefined) return fail(at, `digs, but vanilla.json records no blocks for a ${kind}`);
    const named = new Set();
    for (const { block } of digger.destroy_speeds ?? []) {
        if (typeof block === "string") named.add(block);
        else {
            const tags = [...(block.tags ?? "").matchAll(/'([^']+)'/g)].map((m) => m[1]);
            for (const tag of tags) if (!rule.tags?.includes(tag)) fail(at, `digs blocks tagged ${tag}, no tag of a ${kind}'s blocks`);
        }
    }
    if (rule.patterns === undefined) {
        if (named.size > 0) fail(at, `names blocks one by one, but a ${kind} digs by tags`);
        return;
    }
    const patterns = rule.patterns.map((p) => new RegExp(p));
    for (const block of vanillaBlocks) {
        if (patterns.some((p) => p.test(block)) && !named.has(block)) fail(at, `does not dig ${block}, which a vanilla ${kind} digs`);
    }
    for (const block of named) {
        if (!vanillaBlocks.has(block)) fail(at, `digs ${block}, no block of the game`);
        else if (!patterns.some((p) => p.test(block))) fail(at, `digs ${block}, which is no ${kind}'s block`);
    }
}

function checkRecipes(where, files, ownItems, formats) {
    for (const [at, recipe] of documents(where, files, "recipes/", "recipes", formats)) {
        for (const [kind, body] of Object.entries(recipe)) {
            if (kind === "format_version") continue;
            const used = [];
            if (kind === "minecraft:recipe_furnace") {
                used.push(body.input, body.output);
            } else if (kind === "minecraft:recipe_shaped" || kind === "minecraft:recipe_shapeless") {
                for (const key of Object.values(body.key ?? {})) used.push(key.item);
                for (const ingredient of body.ingredients ?? []) used.push(ingredient.item);
                used.push(body.result?.item);
            } else {
                fail(at, `${kind} is no recipe kind this check knows`);
                continue;
            }
            // Recipes from 1.20.10 on are dropped by the game without it.
            const unlock = body.unlock;
            if (!Array.isArray(unlock) || unlock.length === 0) {
                fail(at, "has no unlock: the game drops the recipe");
            } else {
                for (const u of unlock) {
                    if (u.item !== undefined) used.push(u.item);
                    else if (u.tag === undefined && u.context === undefined) fail(at, `unlock entry ${JSON.stringify(u)} names no item, tag or context`);
                }
            }
            const result = body.result?.item ?? body.output;
            if (vanilla.crafted_by_the_game[result]) {
                fail(at, `makes ${result}, which the game crafts itself (${vanilla.crafted_by_the_game[result]}): the recipe adds nothing`);
            }
            for (const id of used) {
                if (typeof id !== "string" || !knownItem(id, ownItems)) fail(at, `${id} is no item of the game or the pack`);
                else if (vanilla.first_seen[id]) formats.push([`${at}: ${id}`, vanilla.first_seen[id]]);
            }
        }
    }
}

function checkItems(where, files, ownItems, formats) {
    for (const [at, doc] of documents(where, files, "items/", "items", formats)) {
        const item = doc["minecraft:item"];
        const id = item.description.identifier;
        const c = item.components;
        if (c["minecraft:digger"]) checkDigger(at, id, c["minecraft:digger"]);
        for (const repair of c["minecraft:repairable"]?.repair_items ?? []) {
            for (const other of repair.items) {
                if (!knownItem(other, ownItems)) fail(at, `is repaired with ${other}, no item of the game or the pack`);
                // A material has no durability: what it "has left" is nothing.
                if (other !== id && /context\.other->query\.\w*durability/.test(repair.repair_amount)) {
                    fail(at, `the repair with ${other} counts that item's durability, which it has none of: it repairs nothing`);
                }
            }
        }
        if (c["minecraft:durability"] && !c["minecraft:repairable"]) fail(at, "wears but can never be repaired");
    }
}

function checkTextures(where, files, formats) {
    const rims = new Map();  // texture -> rim mask, for the layout comparison
    const wanted = new Set(vanilla.ore_textures);
    for (const [name, bytes] of files) {
        const at = `${where}${name}`;
        if (name.startsWith("textures/") && name.endsWith(".png")) {
            const path = name.slice(0, -4);
            if (!wanted.has(path)) {
                fail(at, "is no ore texture of the game: it changes nothing, or something that is no ore");
                continue;
            }
            wanted.delete(path);
            const png = pngjs.PNG.sync.read(Buffer.from(bytes));
            rims.set(path, checkRim(at, png));
            checkSpecks(at, png, oreMasks[path]);
        } else if (name.endsWith(".texture_set.json")) {
            const set = json(bytes);
            checkFormat(at, set, "texture_sets", formats);
            const base = name.slice(0, -".texture_set.json".length);
            const layers = set["minecraft:texture_set"];
            if (layers.color !== base.slice(base.lastIndexOf("/") + 1)) fail(at, `its color layer ${layers.color} is not the texture beside it`);
            for (const [layer, value] of Object.entries(layers)) {
                if (typeof value !== "string") continue;
                const file = `${base.slice(0, base.lastIndexOf("/") + 1)}${value}`;
                if (![".png", ".tga", ".jpg"].some((ext) => files.has(file + ext))) fail(at, `its ${layer} layer ${value} is not in the pack`);
            }
        }
    }
    for (const path of wanted) fail(where, `${path}.png is missing: that ore keeps the game's texture`);
    // Two ores with one speck layout cannot be told apart by their rims.
    const seen = new Map();
    for (const [path, mask] of rims) {
        const ground = path.includes("/deepslate/") ? "deepslate" : "other";
        const key = `${ground}:${mask}`;
        if (seen.has(key)) fail(where, `${path} has the same speck layout as ${seen.get(key)}`);
        else seen.set(key, path);
    }
}

// The rim: pixels of one of the pack's rim colours. Every rim pixel must stand
// out from each neighbour that is not rim, ground or speck alike.
const rimColours = ["#eb7760", "#8c2a10", "#ffc09a"].map((h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)));
function checkRim(at, png) {
    const { width, height, data } = png;
    const rgb = (x, y) => [0, 1, 2].map((c) => data[(y * width + x) * 4 + c]);
    const isRim = (p) => rimColours.some((r) => r.every((v, i) => v === p[i]));
    let mask = "";
    let count = 0;
    let weakest = Infinity;
    for (let y = 0; y < height; ++y)
        for (let x = 0; x < width; ++x) {
            const p = rgb(x, y);
            const rim = isRim(p);
            mask += rim ? "#" : ".";
            if (!rim) continue;
            ++count;
            for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
                if (x + dx < 0 || y + dy < 0 || x + dx >= width || y + dy >= height) continue;
                const q = rgb(x + dx, y + dy);
                if (isRim(q)) continue;
                weakest = Math.min(weakest, Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
            }
        }
    if (count < 8) fail(at, `has ${count} rim pixels: the specks are not outlined`);
    else if (weakest < 90) fail(at, `its rim blends into a neighbour (colour distance ${weakest.toFixed(0)}, at least 90 shows)`);
    return mask;
}

// The specks are the vanilla texture's own pixels (ore_masks.json), only
// recoloured and rimmed: every pixel of the vanilla mask is a speck colour,
// every other pixel is ground or rim, and no colour is both speck and ground;
// the rim rings the specks and covers none of them.
function checkSpecks(at, png, mask) {
    if (mask === undefined) return fail(at, "has no vanilla speck mask in ore_masks.json");
    const { width, data } = png;
    const colour = (x, y) => [0, 1, 2].map((c) => data[(y * width + x) * 4 + c]).join();
    const rims = new Set(rimColours.map((c) => c.join()));
    const inMask = (x, y) => mask[y]?.[x] === "#";
    const speckColours = new Set();
    const groundColours = new Set();
    for (let y = 0; y < 16; ++y)
        for (let x = 0; x < 16; ++x) {
            const c = colour(x, y);
            if (inMask(x, y)) {
                if (rims.has(c)) fail(at, `its rim covers the vanilla speck pixel at ${x},${y}`);
                else speckColours.add(c);
            } else if (rims.has(c)) {
                const ringing = [-1, 0, 1].some((dy) => [-1, 0, 1].some((dx) => inMask(x + dx, y + dy)));
                if (!ringing) fail(at, `has a rim pixel at ${x},${y} beside no vanilla speck`);
            } else groundColours.add(c);
        }
    const both = [...speckColours].filter((c) => groundColours.has(c));
    if (both.length > 0) fail(at, `its speck layout is not the vanilla one: colour ${both[0]} is speck and ground alike`);
}

function checkTexts(where, files, itemNames) {
    const listed = files.has("texts/languages.json") ? json(files.get("texts/languages.json")) : [];
    for (const lang of vanilla.languages) {
        if (!listed.includes(lang)) fail(`${where}texts/languages.json`, `does not list ${lang}`);
        const file = `texts/${lang}.lang`;
        if (!files.has(file)) {
            fail(where + file, "is missing");
            continue;
        }
        const keys = new Set(strFromU8(files.get(file)).split(/\r?\n/).filter((l) => /^[^#=]+=\S/.test(l)).map((l) => l.slice(0, l.indexOf("="))));
        for (const key of ["pack.name", "pack.description", ...itemNames]) {
            if (!keys.has(key)) fail(where + file, `has no ${key}`);
        }
    }
}

// A skin pack as the creator documentation describes it and the game's own
// player models (vanilla.json, skin_packs) draw it: skins.json, one 64x64
// texture at the root per skin, drawn for the model it names, and its names
// in every language it lists, as the app's text tables (`tables`) give them.
function checkSkinPack(where, files, tables) {
    const rules = vanilla.skin_packs;
    const at = `${where}skins.json`;
    if (!files.has("skins.json")) return fail(at, "is missing: the game finds no skins in the pack");
    const doc = json(files.get("skins.json"));
    const identifier = new RegExp(rules.identifier);
    const pack = doc.serialize_name;
    if (typeof pack !== "string" || !identifier.test(pack)) fail(at, `serialize_name ${JSON.stringify(pack)} is no name of letters, digits and underscores`);
    if (doc.localization_name !== pack) fail(at, `localization_name ${JSON.stringify(doc.localization_name)} is not the serialize_name ${JSON.stringify(pack)}: the keys of the texts are built from both`);
    const skins = Array.isArray(doc.skins) ? doc.skins : [];
    if (skins.length === 0) fail(at, "lists no skins");
    const names = new Set();
    const textures = new Set();
    for (const [i, skin] of skins.entries()) {
        const here = `${at}: skin ${i + 1}`;
        const missing = ["localization_name", "geometry", "texture", "type"].filter((key) => typeof skin[key] !== "string");
        if (missing.length > 0) {
            fail(here, `has no ${missing.join(", ")}`);
            continue;
        }
        if (!identifier.test(skin.localization_name)) fail(here, `localization_name ${JSON.stringify(skin.localization_name)} is no name of letters, digits and underscores`);
        else if (names.has(skin.localization_name)) fail(here, `localization_name ${skin.localization_name} is another skin's too`);
        names.add(skin.localization_name);
        if (skin.type !== "free") fail(here, `is of type ${JSON.stringify(skin.type)}: ${rules.types[skin.type] ?? `the types are ${Object.keys(rules.types).join(" and ")}`}`);
        if (skin.texture.includes("/") || !skin.texture.endsWith(".png")) {
            fail(here, `texture ${skin.texture} is no .png at the pack's root, where the game looks`);
            continue;
        }
        if (!files.has(skin.texture)) {
            fail(here, `texture ${skin.texture} is not in the pack`);
            continue;
        }
        if (textures.has(skin.texture)) fail(here, `texture ${skin.texture} is another skin's too`);
        textures.add(skin.texture);
        const geometry = rules.geometries[skin.geometry];
        if (geometry === undefined) {
            fail(here, `geometry ${skin.geometry} is no player model of the game (${Object.keys(rules.geometries).join(", ")})`);
            continue;
        }
        const png = pngjs.PNG.sync.read(Buffer.from(files.get(skin.texture)));
        const [width, height] = geometry.texture;
        if (png.width !== width || png.height !== height) fail(`${where}${skin.texture}`, `is ${png.width}x${png.height}; ${skin.geometry} is drawn from ${width}x${height}`);
        else checkArms(`${where}${skin.texture}`, png, skin.geometry);
    }
    for (const name of files.keys()) {
        if (name.endsWith(".png") && !textures.has(name)) fail(`${where}${name}`, "is no skin's texture: the game never shows it");
    }
    checkSkinTexts(where, files, pack, [...names], tables);
}

// The pixels of a box's six faces, unfolded as the game maps a model's box
// (its uv is the corner, its size width, height and depth).
function boxPixels({ uv: [u, v], size: [w, h, d] }) {
    const faces = [[u + d, v, w, d], [u + d + w, v, w, d], [u, v + d, d, h], [u + d, v + d, w, h], [u + d + w, v + d, d, h], [u + 2 * d + w, v + d, w, h]];
    const out = new Set();
    for (const [x0, y0, fw, fh] of faces) for (let y = y0; y < y0 + fh; ++y) for (let x = x0; x < x0 + fw; ++x) out.add(`${x},${y}`);
    return out;
}

// The model's base arms must be drawn whole, and what only another model's
// wider arms would show must be clear: a skin drawn for the other model
// shows a gap or loses a column of its arms.
function checkArms(at, png, geometry) {
    const alpha = (key) => {
        const [x, y] = key.split(",").map(Number);
        return png.data[(y * png.width + x) * 4 + 3];
    };
    const own = vanilla.skin_packs.geometries[geometry].arms;
    for (const arm of own) {
        const hole = [...boxPixels(arm)].find((key) => alpha(key) !== 255);
        if (hole !== undefined) fail(at, `its ${arm.bone} is not drawn at ${hole}, which ${geometry} shows: the arm has a hole`);
    }
    const covered = new Set(own.flatMap((arm) => [...boxPixels(arm)]));
    for (const [other, { arms }] of Object.entries(vanilla.skin_packs.geometries)) {
        for (const arm of arms) {
            const extra = [...boxPixels(arm)].find((key) => !covered.has(key) && alpha(key) !== 0);
            if (extra !== undefined) fail(at, `is drawn at ${extra}, which only the ${arm.bone} of ${other} shows: the skin is drawn for ${other}, not ${geometry}`);
        }
    }
}

// Each language the pack lists is one of the game's, with a .lang file that
// names the pack and every skin (the keys the documentation builds from
// skins.json); each name is the app's own text in the app language the game
// language belongs to, found by its English text.
function checkSkinTexts(where, files, pack, skins, tables) {
    const at = `${where}texts/languages.json`;
    const listed = files.has("texts/languages.json") ? json(files.get("texts/languages.json")) : [];
    for (const lang of vanilla.languages) if (!listed.includes(lang)) fail(at, `does not list ${lang}`);
    for (const name of files.keys()) {
        const lang = /^texts\/(.+)\.lang$/.exec(name)?.[1];
        if (lang !== undefined && !listed.includes(lang)) fail(`${where}${name}`, "is not in texts/languages.json: the game never reads it");
    }
    const read = (lang) => {
        const keys = new Map();
        for (const line of strFromU8(files.get(`texts/${lang}.lang`)).split(/\r?\n/)) {
            const text = line.replace(/\t*##.*$/, "");
            if (text.trim() === "") continue;
            const eq = text.indexOf("=");
            if (eq <= 0 || /\s/.test(text.slice(0, eq))) fail(`${where}texts/${lang}.lang`, `the line ${JSON.stringify(line)} is no key=text`);
            else keys.set(text.slice(0, eq), text.slice(eq + 1));
        }
        return keys;
    };
    const wanted = ["pack.name", `skinpack.${pack}`, ...skins.map((s) => `skin.${pack}.${s}`)];
    const english = files.has("texts/en_US.lang") ? read("en_US") : new Map();
    for (const lang of listed) {
        const file = `${where}texts/${lang}.lang`;
        if (!vanilla.game_languages.list.includes(lang)) fail(at, `lists ${lang}, no language of the game`);
        if (!files.has(`texts/${lang}.lang`)) {
            fail(file, "is missing");
            continue;
        }
        const keys = read(lang);
        for (const key of keys.keys()) if (key.startsWith(`skin.${pack}.`) && !wanted.includes(key)) fail(file, `names ${key}, no skin of the pack`);
        const table = tables[lang.slice(0, 2)];
        if (table === undefined) fail(file, `is of no language the app has (${Object.keys(tables).join(", ")})`);
        const shown = new Map();
        for (const key of wanted) {
            const text = keys.get(key);
            if (text === undefined || text.trim() === "") {
                fail(file, `has no ${key}: the game shows the key instead`);
                continue;
            }
            if (key.startsWith("skin.")) {
                if (shown.has(text)) fail(file, `${key} and ${shown.get(text)} are both "${text}"`);
                shown.set(text, key);
            }
            if (table === undefined) continue;
            const from = Object.keys(tables.en).filter((k) => tables.en[k] === english.get(key));
            if (from.length === 0) fail(`${where}texts/en_US.lang`, `${key} is "${english.get(key)}", no text of the app`);
            else if (!from.some((k) => table[k] === text)) fail(file, `${key} is "${text}", where the app says "${table[from[0]]}"`);
        }
    }
}

function checkManifest(where, files, headers, formats) {
    const m = json(files.get("manifest.json"));
    const at = `${where}manifest.json`;
    if (m.format_version !== 2) fail(at, `format_version is ${m.format_version}; the stable game reads 2`);
    // The game loads a skin pack whatever its version: the references' skin
    // pack manifests name no engine, and its header names itself by its texts.
    if (m.modules.some((module) => module.type === "skin_pack")) {
        for (const module of m.modules) if (module.type !== "skin_pack") fail(at, `a skin pack with a module of type ${module.type}`);
        if (m.header.name !== "pack.name") fail(at, `header.name is ${JSON.stringify(m.header.name)}; a skin pack's is "pack.name", named in its texts`);
        if (m.header.min_engine_version === undefined) return;
    }
    if (m.header.min_engine_version === undefined) return fail(at, "header.min_engine_version is missing: the game refuses the pack");
    const needs = [...formats.map(([file, v]) => [file, version(v)])];
    for (const module of m.modules) {
        if (module.type !== "script") continue;
        if (module.language !== "javascript") fail(at, `the script module's language is ${module.language}`);
        if (typeof module.entry !== "string" || !module.entry.endsWith(".js") || !files.has(module.entry)) {
            fail(at, `the script module's entry ${module.entry} is no .js file of the pack`);
        }
    }
    const scripted = m.modules.some((module) => module.type === "script");
    // The game does not wear a custom tool when it digs: a custom component,
    // registered by the pack's script, does.
    const scripts = [...files].filter(([name]) => name.startsWith("scripts/")).map(([, bytes]) => strFromU8(bytes)).join("\n");
    for (const [name, bytes] of files) {
        if (!name.startsWith("items/")) continue;
        const components = json(bytes)["minecraft:item"].components;
        if (!components["minecraft:durability"]) continue;
        const custom = Object.keys(components).filter((key) => !key.startsWith("minecraft:"));
        if (custom.length === 0 || !scripted || !scripts.includes("registerCustomComponent")) {
            fail(`${where}${name}`, "has durability, but no custom component registered by the pack's script wears it when it digs");
        }
        for (const key of custom) {
            if (!scripts.includes(`"${key}"`)) fail(`${where}${name}`, `carries ${key}, which no script of the pack names`);
        }
    }
    if (files.has("scripts/instant_break.js")) {
        const ids = [...strFromU8(files.get("scripts/instant_break.js")).matchAll(/"(minecraft:[a-z0-9_]+)"/g)].map((x) => x[1]);
        if (ids.length === 0) fail(`${where}scripts/instant_break.js`, "lists no block");
        for (const id of ids) if (!vanillaBlocks.has(id)) fail(`${where}scripts/instant_break.js`, `${id} is no block of the game`);
    }
    // Vibrant Visuals reads a pack's texture sets only when it says so.
    if ([...files.keys()].some((name) => name.endsWith(".texture_set.json"))) {
        if (!(m.capabilities ?? []).includes(vanilla.pbr.capability)) fail(at, `carries texture sets but does not declare the "${vanilla.pbr.capability}" capability`);
        needs.push([`the "${vanilla.pbr.capability}" capability`, vanilla.pbr.from]);
    }
    let server = false;
    for (const dep of m.dependencies ?? []) {
        if (dep.module_name !== undefined) {
            const known = vanilla.script_modules[dep.module_name]?.[dep.version];
            if (!known) {
                fail(at, `depends on ${dep.module_name} ${dep.version}, no stable module version recorded`);
                continue;
            }
            needs.push([`${dep.module_name} ${dep.version}`, known]);
            if (dep.module_name === "@minecraft/server") {
                server = true;
                if (dep.version !== serverVersion) fail(at, `names @minecraft/server ${dep.version}, but the script is type-checked against ${serverVersion}`);
            }
        } else {
            const other = [...headers.values()].find((h) => h.uuid === dep.uuid && compare(version(h.version), version(dep.version)) === 0);
            if (other === undefined) fail(at, `depends on ${dep.uuid} ${JSON.stringify(dep.version)}, which is no pack of this package`);
            // Loaded only beside that pack, it can ask for no older game.
            else needs.push([`the pack it depends on (${other.uuid})`, version(other.min_engine_version)]);
        }
    }
    if (scripted && !server) fail(at, "has a script module but does not name @minecraft/server");
    const engine = version(m.header.min_engine_version);
    for (const [what, needed] of needs) {
        if (compare(engine, needed) < 0) fail(at, `min_engine_version ${text(engine)} is older than ${what} (${text(needed)})`);
    }
    if (compare(engine, vanilla.game) > 0) fail(at, `min_engine_version ${text(engine)} is newer than the game (${text(vanilla.game)})`);
    // The lowest that its features need, so that players on older games can
    // use the pack.
    const newest = needs.reduce((a, [, v]) => (compare(v, a) > 0 ? v : a), [0, 0, 0]);
    if (needs.length > 0 && compare(engine, newest) > 0) {
        fail(at, `min_engine_version ${text(engine)} asks for a newer game than its features need (${text(newest)}: ${needs.filter(([, v]) => compare(v, newest) === 0).map(([w]) => w).join(", ")})`);
    }
}

const packages = ["1EmberleafHearthRecipes.mcpack", "2EmberleafEmberforgeTools.mcaddon", "3EmberleafOreOutlines.mcpack", "EmberleafSkins.mcpack"];
// The app's text tables, by language, which the skin pack's names come from.
const textsDir = join(assetsDir, "texts");
const tables = {};
if (existsSync(join(textsDir, "languages.json"))) {
    for (const { code } of JSON.parse(readFileSync(join(textsDir, "languages.json"), "utf8")).languages) {
        tables[code] = JSON.parse(readFileSync(join(textsDir, `${code}.json`), "utf8"));
    }
} else fail(textsDir, "has no languages.json: the skin pack's names cannot be checked");
rmSync(unpackDir, { recursive: true, force: true });
for (const file of packages) {
    let packs;
    try {
        packs = readPackage(file);
    } catch (e) {
        fail(file, `cannot be read: ${e.message}`);
        continue;
    }
    const headers = new Map([...packs].map(([root, files]) => [root, json(files.get("manifest.json")).header]));
    const ownItems = new Set();
    for (const files of packs.values())
        for (const [name, bytes] of files) if (name.startsWith("items/")) ownItems.add(json(bytes)["minecraft:item"].description.identifier);
    for (const [root, files] of packs) {
        const where = `${file}: ${root}`;
        const formats = [];
        checkRecipes(where, files, ownItems, formats);
        checkItems(where, files, ownItems, formats);
        const modules = json(files.get("manifest.json")).modules;
        const resources = modules.some((module) => module.type === "resources");
        if (resources && file.startsWith("3")) checkTextures(where, files, formats);
        if (modules.some((module) => module.type === "skin_pack")) checkSkinPack(where, files, tables);
        else checkTexts(where, files, resources ? [...ownItems].map((id) => `item.${id}.name`) : []);
        checkSchemas(where, files);
        checkManifest(where, files, headers, formats);
        for (const [name, bytes] of files) {
            if (!name.startsWith("scripts/") && !name.startsWith("items/")) continue;
            mkdirSync(dirname(join(unpackDir, name)), { recursive: true });
            writeFileSync(join(unpackDir, name), bytes);
        }
    }
}

for (const line of findings) console.log(line);
console.log(findings.length === 0 ? `content check: the ${packages.length} packages keep their promises` : `content check: ${findings.length} findings`);
process.exit(Math.min(findings.length, 100));
