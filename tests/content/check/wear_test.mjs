// The wear of an ember tool, as the behaviour pack ships it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { emberTools, wear } from "./unpacked/scripts/wear.js";

const always = () => 0;
const never = () => 0.999;

test("every use costs one point until the last one breaks the tool", () => {
    const durability = { damage: 0, maxDurability: 900 };
    let uses = 0;
    let outcome;
    do {
        outcome = wear(durability, 100, always);
        ++uses;
    } while (outcome === "worn");
    assert.equal(outcome, "broken");
    assert.equal(uses, 900, "900 uses, the last of which breaks it");
    assert.equal(durability.damage, 899, "the break leaves the count alone: the tool is gone");
});

test("Unbreaking spares a use when the roll misses the damage chance", () => {
    const cases = [
        { chance: 100, roll: never, outcome: "worn" },
        { chance: 25, roll: () => 0.2, outcome: "worn" },
        { chance: 25, roll: () => 0.25, outcome: "spared" },
        { chance: 0, roll: always, outcome: "spared" },
    ];
    for (const c of cases) {
        const durability = { damage: 10, maxDurability: 900 };
        assert.equal(wear(durability, c.chance, c.roll), c.outcome, `chance ${c.chance}`);
        assert.equal(durability.damage, c.outcome === "worn" ? 11 : 10);
    }
});

test("the five ember tools wear, the ingot does not", () => {
    assert.deepEqual([...emberTools].sort(), ["axe", "hoe", "pickaxe", "shovel", "sword"].map((t) => `emberleaf:ember_${t}`));
});
