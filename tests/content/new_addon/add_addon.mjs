// Adds the test pack's add-on to a copy of the build's assets the way a new
// add-on is added (docs/content.md): its entry in the catalogue table, its
// paragraphs in every text table, its pages in the build list, its card and
// its button in the main scene, and its own install and ready pages, each a
// plain use of the shipped page templates. Only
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

// The main scene: a card like the others, whose Open selects it by number,
// and a button to its own page among the pages without adverts. Its details
// screen shows its pictures from the table.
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

const quick = copy(child(at("Canvas/s7"), "Quick3"));
quick.name = `Quick${number}`;
quick.rect.y -= 170;
quick.button[0].arg = addon.install.index;
child(quick, "Label").text.value = addon.title;
at("Canvas/s7").children.push(quick);
write(join(scenes, "main.json"), main);

// Its own pages: one use each of the templates the shipped pages use, with
// the install screen and the installer's handler that serve any add-on
// (LoadFileMC told its number; OpenFile1 after selecting it).
write(join(scenes, addon.install.scene), {
    roots: [
        {
            use: "addon_install",
            with: {
                screen: "LoadFileMC",
                title: addon.title,
                text: "lanterns_page_text",
                bar: {
                    loadingImage: "Canvas/Bar/Fill",
                    btnText: "Canvas/Install/Label",
                    loadingText: "Canvas/Percent",
                    addon: number,
                },
                percent: [{ use: "install_percent" }],
            },
        },
    ],
});
write(join(scenes, addon.ready.scene), {
    roots: [
        {
            use: "addon_ready",
            with: {
                title: addon.title,
                preview: addon.pictures.preview,
                install: "OpenFile1",
                before_install: [{ target: "Canvas/Root", component: "SelectMod", operation: "mod", arg: number }],
            },
        },
    ],
});
console.log(`added add-on ${number}, ${addon.title}, at build indexes ${addon.install.index} and ${addon.ready.index}`);
console.log(`package ${addon.file}`);
