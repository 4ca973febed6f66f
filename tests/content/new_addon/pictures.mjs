// The test add-on's pictures and what the window shows of them.
//
//   node pictures.mjs draw ASSETS          its pictures, each of one colour of
//                                          its own, as large as add-on 3's
//   node pictures.mjs check SHOT.png       the details screen in SHOT.png (as the
//                                          window draws it at 540 x 960) shows
//                                          them where its screenshots and its
//                                          scrolled picture stand
//
// pngjs comes from the content check's packages, PNGJS_FROM names that folder.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const { PNG } = createRequire(join(resolve(process.env.PNGJS_FROM), "package.json"))("pngjs");
const colours = {
    preview: [200, 40, 160],
    screen1: [230, 30, 30],
    screen2: [30, 200, 60],
    scroll: [40, 80, 230],
};
const [mode, path] = process.argv.slice(2);

if (mode === "draw") {
    for (const [name, [r, g, b]] of Object.entries(colours)) {
        const like = PNG.sync.read(readFileSync(join(path, "images/addons", `3_${name}.png`)));
        const png = new PNG({ width: like.width, height: like.height });
        for (let i = 0; i < png.data.length; i += 4) png.data.set([r, g, b, 255], i);
        writeFileSync(join(path, "images/addons", `lanterns_${name}.png`), PNG.sync.write(png));
    }
} else if (mode === "check") {
    const shot = PNG.sync.read(readFileSync(path));
    // Canvas units (1080 x 1920, y up from the centre) of the details screen's
    // first screenshot, second screenshot and scroller frame, away from their
    // edges and the frame's caption; the shot is half that size.
    const places = { screen1: [-225, -81], screen2: [225, -81], scroll: [0, 380] };
    let wrong = 0;
    for (const [name, [x, y]] of Object.entries(places)) {
        const px = Math.round((540 + x) / 2);
        const py = Math.round((960 - y) / 2);
        const i = (py * shot.width + px) * 4;
        const seen = [...shot.data.subarray(i, i + 3)];
        if (seen.some((v, k) => Math.abs(v - colours[name][k]) > 8)) {
            console.error(`FAIL: at ${px},${py} the window shows rgb(${seen}), not its ${name} rgb(${colours[name]})`);
            wrong++;
        }
    }
    process.exit(wrong === 0 ? 0 : 1);
} else {
    console.error("usage: pictures.mjs draw ASSETS | check SHOT.png");
    process.exit(2);
}
