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

import { readFileSync, readdirSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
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

function checkManifest(where, files, headers, formats) {
    const m = json(files.get("manifest.json"));
    const at = `${where}manifest.json`;
    if (m.format_version !== 2) fail(at, `format_version is ${m.format_version}; the stable game reads 2`);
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

const packages = ["1EmberleafHearthRecipes.mcpack", "2EmberleafEmberforgeTools.mcaddon", "3EmberleafOreOutlines.mcpack"];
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
        const resources = json(files.get("manifest.json")).modules.some((module) => module.type === "resources");
        if (resources && file.startsWith("3")) checkTextures(where, files, formats);
        const itemNames = resources ? [...ownItems].map((id) => `item.${id}.name`) : [];
        checkTexts(where, files, itemNames);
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
console.log(findings.length === 0 ? "content check: the three packages keep their promises" : `content check: ${findings.length} findings`);
process.exit(Math.min(findings.length, 100));
