/*
 * Checks how a sidebar configuration gets its built-in items and how older entries are migrated.
 * Each test builds a WorkspaceConfig by hand, runs the whole seeding or single rules on it in
 * place, and then compares the result: outline() shows groups, order and the active item as text,
 * and find() gives one item for a full comparison. The rules get port 4900 while most hand-made
 * items use port 1 or 9, so an address tells a seeded item from one that was there before.
 */
#include <gtest/gtest.h>

#include "app/main/sidebar_seed.hpp"

namespace {

using vop::WorkspaceConfig;
using vop::WorkspaceNavGroup;
using vop::WorkspaceNavItem;

// "group-id: item-id item-id ..." per group, then "active=..." when set.
std::vector<std::string> outline(const WorkspaceConfig& config) {
    std::vector<std::string> lines;
    for (const auto& g : config.groups) {
        // The label is part of the line, so a group created or renamed under another label fails
        // the comparison even when its id and items are right.
        std::string line = g.id + " (" + g.label + "):";
        for (const auto& i : g.items) line += " " + i.id;
        lines.push_back(line);
    }
    // With no active item there is no such line, so an expected outline without one also asserts
    // that the rules made nothing active.
    if (config.active_item_id) lines.push_back("active=" + *config.active_item_id);
    return lines;
}

// Takes the tinket before the icon, the reverse of the order in which the aggregate below is
// filled, so a test can give a tinket and leave out the icon. Both are optional strings: a swap at
// a call or in the return would still compile.
WorkspaceNavItem item(std::string id, std::string label, std::string url,
                      std::optional<std::string> tinket = {},
                      std::optional<std::string> icon = {}) {
    return {std::move(id), std::move(label), std::move(url), std::move(icon), std::move(tinket)};
}

// The pointer leads into the config's own vectors, so look the item up again after a rule has
// changed them. An unknown id gives null, and the tests dereference the result at once: ask just
// for ids that are expected to be there.
const WorkspaceNavItem* find(const WorkspaceConfig& config, std::string_view id) {
    for (const auto& g : config.groups)
        for (const auto& i : g.items)
            if (i.id == id) return &i;
    return nullptr;
}

TEST(SidebarSeed, EmptyConfigurationGetsEveryBuiltInItem) {
    // With no groups to join, the rules have to create both groups themselves.
    WorkspaceConfig config;
    app::seed_sidebar_config(config, 4900);
    EXPECT_EQ(
        outline(config),
        (std::vector<std::string>{
            "grp-space (Space & Media): vur-ostrivel",
            "grp-system (System & Storage): vur-my-kel-computer vur-kel-photos vur-instances"}));
    // The outline shows ids alone, so label, address, tinket and icon are compared here. The
    // instances item has a host of its own, while the others are a path or a query on localhost.
    EXPECT_EQ(
        *find(config, "vur-ostrivel"),
        item("vur-ostrivel", "Ostrivel", "http://localhost:4900/ostrivel", "vaultrin", "photos"));
    EXPECT_EQ(*find(config, "vur-instances"),
              item("vur-instances", "Peers & Instances", "http://instances.localhost:4900/",
                   "instances", "server"));
    EXPECT_EQ(*find(config, "vur-my-kel-computer"),
              item("vur-my-kel-computer", "My Kel Computer",
                   "http://localhost:4900/?tinket=my-kel-computer", "my-kel-computer", "globe"));
    EXPECT_EQ(*find(config, "vur-kel-photos"),
              item("vur-kel-photos", "KEL Photos", "http://localhost:4900/?tinket=kel-photos",
                   "kel-photos", "photos"));

    // Seeding is idempotent: a second run changes nothing.
    const auto once = config;
    // Runs on the already seeded config, so each rule has to recognise its own items and groups;
    // otherwise they would double at every start.
    app::seed_sidebar_config(config, 4900);
    EXPECT_EQ(config, once);
}

TEST(SidebarSeed, SystemGroupFoundByLabelInAnyCase) {
    WorkspaceConfig config;
    config.groups.push_back({"grp-a", "Apps", {item("a", "A", "http://localhost:1/a")}});
    // This label holds "system" in mixed case and in the middle, and the group takes the items
    // although a later one has the id grp-system.
    config.groups.push_back({"grp-b", "My SyStEm tools", {item("b", "B", "http://localhost:1/b")}});
    config.groups.push_back({"grp-system", "Later", {item("c", "C", "http://localhost:1/c")}});
    app::seed_sidebar_config(config, 4900);
    // The group's own item b stays between the new ones: three go in front of it and the instances
    // item behind it.
    EXPECT_EQ(outline(config),
              (std::vector<std::string>{"grp-a (Apps): a",
                                        "grp-b (My SyStEm tools): vur-my-kel-computer "
                                        "vur-kel-photos vur-ostrivel b vur-instances",
                                        "grp-system (Later): c"}));
}

TEST(SidebarSeed, SurfacesGoToTheEndOfAShortSystemGroupAndToSpatialOtherwise) {
    // No system group, an existing spatial group: both surfaces join it; the instances rule then
    // makes a system group of its own.
    WorkspaceConfig config;
    config.groups.push_back({"grp-spatial", "Spatial", {item("s", "S", "http://localhost:1/s")}});
    // Just this one rule runs, so no system group appears in the outline. The surfaces are
    // appended after s, the computer before the photos.
    app::ensure_spatial_surfaces_in_config(config, 4900);
    EXPECT_EQ(
        outline(config),
        (std::vector<std::string>{"grp-spatial (Spatial): s vur-my-kel-computer vur-kel-photos"}));

    // Only the photos surface missing: it goes to position 0 of the system group.
    WorkspaceConfig partial;
    // The item mine has its own id, label and address, but its tinket is my-kel-computer, so it
    // counts as that surface and no second one is added.
    partial.groups.push_back({"grp-system",
                              "System",
                              {item("x", "X", "http://localhost:1/x"),
                               item("mine", "Mine", "http://localhost:1/m", "my-kel-computer")}});
    app::ensure_spatial_surfaces_in_config(partial, 4900);
    EXPECT_EQ(outline(partial),
              (std::vector<std::string>{"grp-system (System): vur-kel-photos x mine"}));
}

TEST(SidebarSeed, ExistingItemsStopTheRules) {
    WorkspaceConfig config;
    // No item here has the id or tinket of the seeded ostrivel item. The name stands just inside
    // the first item's address, on another port and below /app/, and no second item is added.
    config.groups.push_back(
        {"g",
         "G",
         {item("anything", "Photos service", "http://localhost:9/app/ostrivel/x"),
          item("inst", "Instances", "http://localhost:9/i", "instances"),
          item("inst2", "Instances", "http://instances.localhost:9/"),
          item("low", "instances", "http://localhost:9/low", std::nullopt)}});
    app::ensure_ostrivel_in_config(config, 4900);
    app::ensure_instances_in_config(config, 4900);
    EXPECT_EQ(outline(config), (std::vector<std::string>{"g (G): anything inst inst2 low"}));
    EXPECT_EQ(find(config, "inst")->label, "Peers & Instances");
    // Only the first match migrates.
    EXPECT_EQ(find(config, "inst2")->label, "Instances");
    // The host alone would be enough to find this item, as the next test shows, but the rule has
    // already stopped at inst, so the tinket stays unset too.
    EXPECT_EQ(find(config, "inst2")->tinket, std::nullopt);
    EXPECT_EQ(find(config, "low")->label, "instances");
}

TEST(SidebarSeed, InstancesItemFoundByHostGetsItsTinketButKeepsItsLabel) {
    WorkspaceConfig config;
    config.groups.push_back(
        {"g", "G", {item("peers", "instances", "http://instances.localhost:4900/")}});
    // The item comes without a tinket and is found by instances.localhost. The tinket is filled in
    // where the item stands; id, address and lower-case label stay.
    app::ensure_instances_in_config(config, 4900);
    EXPECT_EQ(*find(config, "peers"),
              item("peers", "instances", "http://instances.localhost:4900/", "instances"));
}

TEST(SidebarSeed, SpatialDesktopItemsMigrate) {
    WorkspaceConfig config;
    // The active item is the one about to be replaced, so the active id has to change with it or
    // it would name an item that is gone.
    config.active_item_id = "vur-spatial-desktop";
    config.groups.push_back(
        {"g",
         "Space",
         {item("a", "A", "http://localhost:1/a"),
          item("vur-spatial-desktop", "Spatial", "http://localhost:1/?tinket=spatial-desktop",
               std::nullopt, "cube"),
          item("old2", "Old", "http://spatial-desktop.localhost:1/")}});
    app::ensure_spatial_surfaces_in_config(config, 4900);
    // The first old item becomes the computer surface in its place; old2, known by its host, is
    // dropped instead of becoming a second one. The label "Space" does not draw the photos item,
    // which gets a new spatial group.
    EXPECT_EQ(outline(config),
              (std::vector<std::string>{"g (Space): a vur-my-kel-computer",
                                        "grp-spatial (Spatial & Media): vur-kel-photos",
                                        "active=vur-my-kel-computer"}));
    // Replaced in place with its own icon.
    EXPECT_EQ(*find(config, "vur-my-kel-computer"),
              item("vur-my-kel-computer", "My Kel Computer",
                   "http://localhost:4900/?tinket=my-kel-computer", "my-kel-computer", "cube"));
}

TEST(SidebarSeed, ActiveSpatialItemRemovedBesideAnExistingMyComputer) {
    WorkspaceConfig config;
    config.active_item_id = "old";
    // Here the old item is known by its tinket alone. Since mine and p already provide both
    // surfaces, it is removed and nothing takes its place.
    config.groups.push_back({"grp-system",
                             "System",
                             {item("mine", "Mine", "http://localhost:1/m", "my-kel-computer"),
                              item("old", "Old", "http://localhost:1/x", "spatial-desktop"),
                              item("p", "P", "http://localhost:1/p", "kel-photos")}});
    app::ensure_spatial_surfaces_in_config(config, 4900);
    EXPECT_EQ(outline(config), (std::vector<std::string>{"grp-system (System): mine p",
                                                         "active=vur-my-kel-computer"}));
}

}  // namespace
