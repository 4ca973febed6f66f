#include "catalogue/vorkelmodsstudioemberleaf.hpp"

#include "platform/registry.hpp"

// Set from the build setting EMBERLEAF_PRIVACY_POLICY_URL; by default the
// policy page that the build ships among its packed assets.
#ifndef EMBERLEAF_PRIVACY_POLICY_URL
#error "EMBERLEAF_PRIVACY_POLICY_URL must be defined by the build"
#endif

// All values are literals and constinit, so every field is constant-initialised
// (the compiler refuses anything else): no reader,
// however early, can see one unset. Add-on titles exist in English only; what
// each add-on contains is fixed in docs/content.md, and the packages must keep
// the promises these texts make.

// Theme colours.
constinit const std::string_view vorkelmodsstudioemberleaf::ButtonTitleColor = "#d14826";
constinit const std::string_view vorkelmodsstudioemberleaf::LoadingBar = "#eb7760";
constinit const std::string_view vorkelmodsstudioemberleaf::LoadingBack = "#9e0808";

// Display switches: "1" shows the add-on's title on the selection screen.
constinit const std::string_view vorkelmodsstudioemberleaf::ModName1 = "1";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName2 = "1";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName3 = "1";

// Titles.
constinit const std::string_view vorkelmodsstudioemberleaf::ModName1EN = "Hearth Recipes";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName2EN = "Emberforge Tools";
constinit const std::string_view vorkelmodsstudioemberleaf::ModName3EN = "Ore Outlines";

// Add-on 1: a behaviour pack of recipes.
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeEN1 =
    "Hearth Recipes brings twelve new recipes for items you can usually only find in chests or get by trading, such as bells, bottles o' enchanting and enchanted golden apples.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeRU1 =
    "Это дополнение добавляет двенадцать новых рецептов для предметов, которые обычно можно лишь найти в сундуках или выменять у жителей: колоколов, пузырьков опыта и зачарованных золотых яблок.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeSpanish1 =
    "Este complemento añade doce recetas nuevas para objetos que normalmente solo se consiguen en cofres o comerciando, como campanas, botellas de experiencia y manzanas doradas encantadas.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModePortuguese1 =
    "Este complemento adiciona doze receitas novas para itens que normalmente só aparecem em baús ou em trocas, como sinos, frascos de experiência e maçãs douradas encantadas.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeArabic1 =
    "تضيف هذه الإضافة اثنتي عشرة وصفة جديدة لعناصر لا تجدها عادةً إلا في الصناديق أو بالمقايضة مع القرويين، مثل الأجراس وقوارير الخبرة والتفاح الذهبي المسحور.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeEN1_2 =
    "Craft chainmail armour from chains, iron, gold and diamond horse armour, and cobwebs from string. Smelt rotten flesh in a furnace to get leather.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeRU1_2 =
    "Создавайте кольчужную броню из цепей, конскую броню из железа, золота или алмазов и паутину из нитей. Переплавляйте гнилую плоть в печи, чтобы получить кожу.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeSpanish1_2 =
    "Fabrica armadura de cota de malla con cadenas, armaduras para caballo de hierro, oro o diamante y telarañas con hilo. Funde carne podrida en el horno para obtener cuero.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModePortuguese1_2 =
    "Crie armadura de malha com correntes, armaduras de cavalo de ferro, ouro ou diamante e teias com linha. Leve carne podre à fornalha para conseguir couro.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeArabic1_2 =
    "اصنع دروع الزرد من السلاسل، ودروع الخيول من الحديد أو الذهب أو الألماس، وشباك العنكبوت من الخيوط. واصهر اللحم الفاسد في الفرن لتحصل على الجلد.";

// Add-on 2: ember ingot and ember tools (behaviour and resource pack).
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeEN2 =
    "Emberforge Tools adds the ember ingot, crafted from an iron ingot and blaze powder, and a full set of five ember tools with their own warm orange textures.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeRU2 =
    "Это дополнение добавляет тлеющий слиток, который создаётся из железного слитка и огненного порошка, и набор из пяти тлеющих инструментов с тёплыми оранжевыми текстурами.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeSpanish2 =
    "Este complemento añade el lingote de ascuas, que se fabrica con un lingote de hierro y polvo de blaze, y un juego de cinco herramientas de ascuas con texturas anaranjadas.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModePortuguese2 =
    "Este complemento adiciona o lingote de brasa, feito com um lingote de ferro e pó de blaze, e um conjunto de cinco ferramentas de brasa com texturas alaranjadas próprias.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeArabic2 =
    "تضيف هذه الإضافة سبيكة الجمر، التي تُصنع من سبيكة حديد ومسحوق البليز، ومجموعة كاملة من خمس أدوات جمرية بألوان برتقالية دافئة خاصة بها.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeEN2_2 =
    "The sword, pickaxe, axe, shovel and hoe last 900 uses, far longer than iron, and dig as fast as diamond. Craft them like vanilla tools, from ember ingots and sticks.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeRU2_2 =
    "Меч, кирка, топор, лопата и мотыга выдерживают 900 применений, намного больше железных, и копают так же быстро, как алмазные. Создаются они из тлеющих слитков и палок.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeSpanish2_2 =
    "La espada, el pico, el hacha, la pala y la azada aguantan 900 usos, mucho más que las de hierro, y cavan tan rápido como las de diamante. Se fabrican con lingotes de ascuas y palos.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModePortuguese2_2 =
    "A espada, a picareta, o machado, a pá e a enxada aguentam 900 usos, bem mais que as de ferro, e cavam tão rápido quanto as de diamante. São feitas com lingotes de brasa e gravetos.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeArabic2_2 =
    "يدوم كلٌّ من السيف والمعول والفأس والمجرفة والمعزقة 900 استخدام، أي أطول بكثير من أدوات الحديد، وتحفر هذه الأدوات بسرعة أدوات الألماس. وتُصنع كالأدوات العادية من سبائك الجمر والعصي.";

// Add-on 3: a resource pack for the ores.
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeEN3 =
    "Ore Outlines is a texture pack that traces the specks of every ore with a thin ember-orange rim, so you can spot coal, iron, gold and diamonds across a whole cave.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeRU3 =
    "Этот набор текстур обводит вкрапления каждой руды тонкой огненно-оранжевой каймой, чтобы уголь, железо, золото и алмазы были видны даже с другого конца пещеры.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeSpanish3 =
    "Este paquete de texturas rodea las vetas de cada mena con un fino borde naranja brasa, para que veas el carbón, el hierro, el oro y los diamantes desde el otro lado de la cueva.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModePortuguese3 =
    "Este pacote de texturas contorna os pontos de cada minério com uma borda fina cor de brasa, para você enxergar carvão, ferro, ouro e diamantes do outro lado da caverna.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeArabic3 =
    "تحيط حزمة الموارد هذه نقاط كل خام بإطار رفيع بلون الجمر البرتقالي، لترى الفحم والحديد والذهب والألماس من الطرف الآخر للكهف.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeEN3_2 =
    "It outlines coal, iron, copper, gold, redstone, lapis, diamond and emerald ore in stone and in deepslate, and nether gold ore, nether quartz and ancient debris. Nothing else changes.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeRU3_2 =
    "Он обводит угольную, железную, медную, золотую, редстоуновую, лазуритовую, алмазную и изумрудную руду в камне и сланце, а также незерскую золотую и кварцевую руду и древние обломки.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeSpanish3_2 =
    "Resalta las menas de carbón, hierro, cobre, oro, redstone, lapislázuli, diamante y esmeralda en piedra y pizarra profunda, y el oro y el cuarzo del Nether y los escombros ancestrales.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModePortuguese3_2 =
    "Ele contorna os minérios de carvão, ferro, cobre, ouro, redstone, lápis-lazúli, diamante e esmeralda em pedra e ardósia, além do ouro e do quartzo do Nether e dos detritos ancestrais.";
constinit const std::string_view vorkelmodsstudioemberleaf::AboutModeArabic3_2 =
    "تحدد الحزمة خامات الفحم والحديد والنحاس والذهب والريدستون واللازورد والألماس والزمرد في الحجر والإردواز العميق، وذهب النذر وكوارتز النذر والحطام القديم. ويبقى كل ما عداها على حاله.";

// Settings.
constinit const std::string_view vorkelmodsstudioemberleaf::privacyPolicyURL = EMBERLEAF_PRIVACY_POLICY_URL;

// Packed files; each is a bare file name, used below the packed-assets
// folder and the private data folder alike.
constinit const std::string_view vorkelmodsstudioemberleaf::FileName1 = "1EmberleafHearthRecipes.mcpack";
constinit const std::string_view vorkelmodsstudioemberleaf::FileName2 = "2EmberleafEmberforgeTools.mcaddon";
constinit const std::string_view vorkelmodsstudioemberleaf::FileName3 = "3EmberleafOreOutlines.mcpack";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin1 = "emberleaf_skin1.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin2 = "emberleaf_skin2.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin3 = "emberleaf_skin3.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin4 = "emberleaf_skin4.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin5 = "emberleaf_skin5.png";
constinit const std::string_view vorkelmodsstudioemberleaf::Skin6 = "emberleaf_skin6.png";

namespace {
// The scene may carry one; it has nothing to set.
const platform::Registration<vorkelmodsstudioemberleaf> registration{"vorkelmodsstudioemberleaf", [](auto&) {}};
}  // namespace
