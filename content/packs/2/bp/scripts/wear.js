// How an ember tool wears, apart from the game so that node can test it: the
// game wears custom tools only when a script tells it to.

/** The items that wear by one point per block dug and per hit. */
export const emberTools = new Set([
    "emberleaf:ember_sword",
    "emberleaf:ember_pickaxe",
    "emberleaf:ember_axe",
    "emberleaf:ember_shovel",
    "emberleaf:ember_hoe",
]);

/**
 * Wears a tool by one point, unless Unbreaking spares it this time.
 *
 * @param {{ damage: number, maxDurability: number }} durability the tool's
 *   durability component, changed in place when the tool wears
 * @param {number} damageChance the percentage (0 to 100) of uses that cost a
 *   point, as the game computes it for the tool's Unbreaking level
 * @param {() => number} random a number from 0 up to, not including, 1
 * @returns {"spared" | "worn" | "broken"} "broken" when the use took the last
 *   point: the tool is gone, and the durability is left as it was
 */
export function wear(durability, damageChance, random) {
    if (random() * 100 >= damageChance) return "spared";
    if (durability.damage + 1 >= durability.maxDurability) return "broken";
    durability.damage += 1;
    return "worn";
}
