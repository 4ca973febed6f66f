// Ember tools lose one point of durability for every block they dig and every
// hit they land, and break with the usual sound when the last point goes.
import { EquipmentSlot, GameMode, Player, world } from "@minecraft/server";
import { emberTools, wear } from "./wear.js";

/** @param {Player} player */
function wearHeldTool(player) {
    if (player.getGameMode() === GameMode.Creative) return;
    const equippable = player.getComponent("minecraft:equippable");
    const tool = equippable?.getEquipment(EquipmentSlot.Mainhand);
    if (equippable === undefined || tool === undefined || !emberTools.has(tool.typeId)) return;
    const durability = tool.getComponent("minecraft:durability");
    if (durability === undefined || durability.unbreakable) return;
    // The game takes Unbreaking levels 0 to 3; a higher one spares as 3 does.
    const unbreaking = tool.getComponent("minecraft:enchantable")?.getEnchantment("unbreaking")?.level ?? 0;
    const outcome = wear(durability, durability.getDamageChance(Math.min(unbreaking, 3)), Math.random);
    if (outcome === "spared") return;
    if (outcome === "broken") {
        equippable.setEquipment(EquipmentSlot.Mainhand, undefined);
        player.dimension.playSound("random.break", player.location);
        return;
    }
    // The stack is a copy: the hand keeps the old one until it is put back.
    equippable.setEquipment(EquipmentSlot.Mainhand, tool);
}

world.afterEvents.playerBreakBlock.subscribe((event) => wearHeldTool(event.player));
world.afterEvents.entityHitEntity.subscribe((event) => {
    if (event.damagingEntity instanceof Player) wearHeldTool(event.damagingEntity);
});
