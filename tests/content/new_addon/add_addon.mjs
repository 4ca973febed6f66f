// Adds the test pack's add-on to a copy of the build's assets the way a new
// add-on is added (docs/content.md): its entry in the catalogue table, its
// paragraphs in every text table, its pages in the build list, its card and
// its preview in the main scene, and its own install and ready pages. Only
// data changes; the package (named here) and its pictures are put in place
// by the script that runs this.
//
//   node add_addon.mjs FIXTURE ASSETS
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [fixture, assets] = process.argv.slice(2);
const read = (path) => JSON.parse(readFileSync(path, "utf8"));
const write = (path, value) => writeFileSync(path, JSON.stringify(value, null, 1) + "\n");
const fail = (why) => {
    console.error(`FAIL: ${why}`);
    process.exit(1);
};

const addon = read(join(fixture, "addon.json"));
const catalogue = read(join(assets, "catalogue.json"));
catalogue.addons.push(addon);
const number = catalogue.addons.length;
// A package's name begins with its add-on's number.
addon.file = addon.file.replace(/^[0-9]*/, String(number));
write(join(assets, "catalogue.json"), catalogue);

// Its paragraphs in every listed language; one the fixture has no text for
// reads as English, as the tables fall back.
const texts = read(join(fixture, "texts.json"));
for (const { code } of read(join(assets, "texts", "languages.json")).languages) {
    const table = read(join(assets, "texts", `${code}.json`));
    Object.assign(table, texts[code] ?? texts.en);
    write(join(assets, "texts", `${code}.json`), table);
}

const scenes = join(assets, "scenes");
const build = read(join(scenes, "build.json"));
for (const page of [addon.install, addon.ready]) {
    if (build.scenes.some((s) => s.index === page.index)) fail(`build index ${page.index} is taken`);
    build.scenes.push({ index: page.index, file: page.scene });
}
write(join(scenes, "build.json"), build);

// The main scene: a card like the others, whose Open selects it by number; its
// large image where Select1024 looks for the fourth; a button to its own page
// among the pages without adverts.
const main = read(join(scenes, "main.json"));
const child = (node, name) => {
    const found = (node.children ?? []).find((c) => c.name === name);
    if (!found) fail(`main.json has no ${name} under ${node.name}`);
    return found;
};
const at = (path) => path.split("/").slice(1).reduce(child, main.roots.find((r) => r.name === "Canvas"));
const copy = (value) => JSON.parse(JSON.stringify(value));
const renamed = (value, from, to) => JSON.parse(JSON.stringify(value).replaceAll(from, to));

// The cards on the main menu are the first three's; the new one goes under the
// third's.
const card = renamed(at("Canvas/s2/Addon3"), "Canvas/s2/Addon3", `Canvas/s2/Addon${number}`);
card.name = `Addon${number}`;
card.rect.y -= 330;
child(card, "Picture").image.picture = addon.pictures.screenshots[0];
child(card, "Name").text.value = addon.title;
const open = child(card, "Open");
const select = open.button.find((b) => b.component === "SelectMod");
select.operation = "mod";
select.arg = number;
at("Canvas/s2").children.push(card);

// Select1024 has four images (the Part's a1024 … d1024): an add-on beyond
// the fourth shows no large image on its page.
if (number <= 4) {
    const scroller = at("Canvas/s4/Scroller");
    const image = `${"abcd"[number - 1]}1024`;
    const preview = renamed(child(scroller, "c1024"), "Canvas/s4/Scroller/c1024", `Canvas/s4/Scroller/${image}`);
    preview.name = image;
    preview.active = false;
    child(child(preview, "Track"), "Picture").image.picture = addon.pictures.scroll;
    scroller.children.push(preview);
    const chooser = at("Canvas/s4").components.find((c) => c.type === "Select1024");
    chooser.fields[image] = `Canvas/s4/Scroller/${image}`;
}

const quick = copy(child(at("Canvas/s7"), "Quick3"));
quick.name = `Quick${number}`;
quick.rect.y -= 170;
quick.button[0].arg = addon.install.index;
child(quick, "Label").text.value = addon.title;
at("Canvas/s7").children.push(quick);
write(join(scenes, "main.json"), main);

// Its own pages, from the templates the shipped pages use. Those name each
// add-on's own component and handler (LoadFileMC_<n>, OpenFile<n>) and its
// preview by number; for an add-on beyond the third the same templates take
// the install screen of any add-on (LoadFileMC, told its number), the
// selection of it before the installer's OpenFile1, and its preview by name.
const templates = join(scenes, "templates");
const generalise = (name, replacements) => {
    let text = readFileSync(join(templates, `${name}.json`), "utf8");
    for (const [from, to] of replacements) {
        if (!text.includes(from)) fail(`templates/${name}.json no longer holds ${from}`);
        text = text.replaceAll(from, to);
    }
    const template = JSON.parse(text);
    // Its number now reaches the page through the component's fields and the
    // selection, not through a name.
    if (!JSON.stringify(template.node).includes("${addon}")) delete template.parameters.addon;
    if (JSON.stringify(template.node).includes("${preview}")) template.parameters.preview = "its preview picture";
    writeFileSync(join(templates, `any_${name}.json`), JSON.stringify(template, null, 1) + "\n");
};
generalise("addon_install", [['"LoadFileMC_${addon}"', '"LoadFileMC"']]);
generalise("addon_ready", [
    ['"OpenFile${addon}"', '"OpenFile1"'],
    ['"images/addons/${addon}_preview.png"', '"${preview}"'],
]);
const install = read(join(scenes, "ores_install.json"));
const use = install.roots[0];
if (use.use !== "addon_install") fail("ores_install.json is no use of addon_install");
use.use = "any_addon_install";
delete use.with.addon;
use.with.title = addon.title;
use.with.text = "lanterns_page_text";
use.with.bar = { ...use.with.bar, addon: number };
write(join(scenes, addon.install.scene), install);
write(join(scenes, addon.ready.scene), {
    roots: [
        {
            use: "any_addon_ready",
            with: {
                title: addon.title,
                preview: addon.pictures.preview,
                before_install: [{ target: "Canvas/Root", component: "SelectMod", operation: "mod", arg: number }],
            },
        },
    ],
});
console.log(`added add-on ${number}, ${addon.title}, at build indexes ${addon.install.index} and ${addon.ready.index}`);
console.log(`package ${addon.file}`);
