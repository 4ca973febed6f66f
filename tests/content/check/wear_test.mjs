// The wear of an ember tool, as the behaviour pack ships it: the handlers of
// its custom component, fed the events the game sends them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { unbreakingChance, wearComponent, wearComponentName } from "./unpacked/scripts/wear.js";

const mainhand = "Mainhand";
const always = () => 0;

// A player holding a fresh ember tool: its stack, as each event hands over a
// copy, and what ends up in the hand and in the air.
function player({ creative = false, unbreaking = 0, maxDurability = 900 } = {}) {
    const held = { damage: 0 };
    const p = {
        creative,
        sounds: [],
        hand: "tool",
        dimension: { playSound: (id) => p.sounds.push(id) },
        location: { x: 0, y: 64, z: 0 },
        getComponent: (id) => (id === "minecraft:equippable" ? equippable : undefined),
        stack() {
            const durability = { damage: held.damage, maxDurability };
            return {
                durability,
                getComponent: (id) =>
                    id === "minecraft:durability" ? durability
                    : id === "minecraft:enchantable" ? { getEnchantment: (e) => (e === "unbreaking" && unbreaking > 0 ? { level: unbreaking } : undefined) }
                    : undefined,
            };
        },
        held,
    };
    const equippable = {
        setEquipment(slot, stack) {
            assert.equal(slot, mainhand);
            if (stack === undefined) p.hand = undefined;
            else held.damage = stack.durability.damage;
        },
    };
    return p;
}

const component = (random = always) => wearComponent({ inCreative: (e) => e.creative, mainhand, random });
const mine = (c, p, block = "minecraft:stone") =>
    c.onMineBlock({ source: p, itemStack: p.stack(), block: {}, minedBlockPermutation: { type: { id: block } } }, { params: {} });
const hit = (c, p, durabilityDamage) => {
    const event = { attackingEntity: p, hitEntity: {}, itemStack: p.stack(), durabilityDamage };
    c.onBeforeDurabilityDamage(event, { params: {} });
    return event.durabilityDamage;
};

test("a tool lasts 900 blocks, the last of which breaks it with the usual sound", () => {
    const c = component();
    const p = player();
    let uses = 0;
    while (p.hand !== undefined) {
        mine(c, p);
        ++uses;
    }
    assert.equal(uses, 900);
    assert.equal(p.held.damage, 899, "the break leaves the count alone: the tool is gone");
    assert.deepEqual(p.sounds, ["random.break"]);
});

test("Unbreaking spares uses as for vanilla tools: a chance of 1 in level + 1", () => {
    for (const [level, percent] of [[0, 100], [1, 50], [2, 100 / 3], [3, 25]]) {
        assert.equal(unbreakingChance(level), percent, `level ${level}`);
    }
    const cases = [
        { level: 0, roll: 0.999, worn: true },
        { level: 3, roll: 0.2, worn: true },
        { level: 3, roll: 0.25, worn: false },
        { level: 1, roll: 0.5, worn: false },
        { level: 1, roll: 0.49, worn: true },
    ];
    for (const c of cases) {
        const p = player({ unbreaking: c.level });
        mine(component(() => c.roll), p);
        assert.equal(p.held.damage, c.worn ? 1 : 0, `level ${c.level}, roll ${c.roll}`);
    }
});

test("no wear on blocks that break at once, in creative, or from a spared use", () => {
    const c = component();
    for (const block of ["minecraft:short_grass", "minecraft:torch", "minecraft:poppy", "minecraft:redstone_wire"]) {
        const p = player();
        mine(c, p, block);
        assert.equal(p.held.damage, 0, block);
    }
    const builder = player({ creative: true });
    mine(c, builder);
    assert.equal(builder.held.damage, 0);
    assert.equal(hit(c, builder, 2), 0, "a hit in creative costs nothing");
});

test("a hit costs one point, whatever the game would charge for it", () => {
    const c = component();
    for (const charged of [1, 2]) assert.equal(hit(c, player(), charged), 1, `the game's ${charged}`);
});

test("only the five ember tools carry the component", () => {
    const dir = "unpacked/items";
    const carrying = readdirSync(dir)
        .filter((f) => wearComponentName in JSON.parse(readFileSync(`${dir}/${f}`, "utf8"))["minecraft:item"].components)
        .sort();
    assert.deepEqual(carrying, ["axe", "hoe", "pickaxe", "shovel", "sword"].map((t) => `ember_${t}.json`));
});
