// Ember tools lose one point of durability for every block that takes time to
// break and every hit they land, and break with the usual sound when the last
// point goes; the custom component "emberleaf:wear" on each tool does it.
import { EquipmentSlot, GameMode, Player, system } from "@minecraft/server";
import { wearComponent, wearComponentName } from "./wear.js";

system.beforeEvents.startup.subscribe((event) => {
    event.itemComponentRegistry.registerCustomComponent(
        wearComponentName,
        wearComponent({
            inCreative: (entity) => entity instanceof Player && entity.getGameMode() === GameMode.Creative,
            mainhand: EquipmentSlot.Mainhand,
            random: Math.random,
        }),
    );
});
