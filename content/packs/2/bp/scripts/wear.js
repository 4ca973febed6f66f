// How an ember tool wears, kept apart from the game's module so that node can
// test it: main.js hands in what the game provides. The game wears a tool with
// `minecraft:durability` by itself when it hits an entity, but not when it
// digs; the custom component "emberleaf:wear" on each tool tops that up to
// vanilla's rule, one point per block that takes time to break and one per hit.

import { instantBreak } from "./instant_break.js";

/** The custom component the five ember tools carry in their item files. */
export const wearComponentName = "emberleaf:wear";

/**
 * The percentage of uses that cost a point at an Unbreaking level: vanilla
 * tools wear with a chance of 1 in (level + 1).
 *
 * @param {number} level the tool's Unbreaking level, 0 when it has none
 */
export function unbreakingChance(level) {
    return 100 / (Math.max(0, level) + 1);
}

/**
 * Wears a tool by one point, unless Unbreaking spares it this time.
 *
 * @param {{ damage: number, maxDurability: number }} durability the tool's
 *   durability component, changed in place when the tool wears
 * @param {number} level the tool's Unbreaking level
 * @param {() => number} random a number from 0 up to, not including, 1
 * @returns {"spared" | "worn" | "broken"} "broken" when the use took the last
 *   point: the tool is gone, and the durability is left as it was
 */
export function wear(durability, level, random) {
    if (random() * 100 >= unbreakingChance(level)) return "spared";
    if (durability.damage + 1 >= durability.maxDurability) return "broken";
    durability.damage += 1;
    return "worn";
}

/**
 * @typedef {object} Game what the component needs from the game's module
 * @property {(entity: import("@minecraft/server").Entity) => boolean} inCreative
 *   whether the entity is a player in creative mode
 * @property {import("@minecraft/server").EquipmentSlot} mainhand the slot the
 *   tool is held in
 * @property {() => number} random a number from 0 up to, not including, 1
 */

/**
 * The handlers of "emberleaf:wear", registered at startup.
 *
 * @param {Game} game
 * @returns {import("@minecraft/server").ItemCustomComponent}
 */
export function wearComponent(game) {
    return {
        onMineBlock(event) {
            const tool = event.itemStack;
            if (tool === undefined || game.inCreative(event.source)) return;
            if (instantBreak.has(event.minedBlockPermutation.type.id)) return;
            const durability = tool.getComponent("minecraft:durability");
            const equippable = event.source.getComponent("minecraft:equippable");
            if (durability === undefined || equippable === undefined) return;
            const level = tool.getComponent("minecraft:enchantable")?.getEnchantment("unbreaking")?.level ?? 0;
            const outcome = wear(durability, level, game.random);
            if (outcome === "spared") return;
            // The event's stack is a copy: only a worn tool is put back in the
            // hand, and a broken one is taken away with the usual sound.
            if (outcome === "worn") {
                equippable.setEquipment(game.mainhand, tool);
                return;
            }
            equippable.setEquipment(game.mainhand, undefined);
            event.source.dimension.playSound("random.break", event.source.location);
        },
        onBeforeDurabilityDamage(event) {
            // The game charges a hit itself, two points for a tool that is no
            // weapon; a vanilla-like ember tool loses one, none in creative.
            event.durabilityDamage = game.inCreative(event.attackingEntity) ? 0 : 1;
        },
    };
}
