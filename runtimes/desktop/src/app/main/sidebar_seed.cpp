/*
 * Seeds the program's own entries into a sidebar configuration, changing the caller's object in
 * place. Each rule first looks for an entry already there, by id, tinket or url, so a
 * configuration that passes through again gets no duplicates. New entries go to the system group
 * by preference, and a group is made only when none fits. Older spatial-desktop items are migrated
 * before the spatial surfaces are looked for, so a converted item counts as the my-computer entry.
 */
#include "app/main/sidebar_seed.hpp"

#include <algorithm>

#include "app/loopback/loopback.hpp"

namespace app {

namespace {

using vop::WorkspaceConfig;
using vop::WorkspaceNavGroup;
using vop::WorkspaceNavItem;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The first match in group order, or null. The pointer goes into the configuration's own vectors,
// so it must not be used after groups or items are added or removed.
template <typename Pred>
WorkspaceNavItem* find_item(WorkspaceConfig& config, Pred pred) {
    for (auto& group : config.groups) {
        for (auto& item : group.items) {
            if (pred(item)) return &item;
        }
    }
    return nullptr;
}

template <typename Pred>
bool any_item(WorkspaceConfig& config, Pred pred) {
    return find_item(config, pred) != nullptr;
}

// Matches "system" anywhere in the label in any ASCII case, so "System & Storage" counts; bytes
// outside ASCII pass through unchanged.
bool label_names_system(std::string_view label) {
    std::string lower(label);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return contains(lower, "system");
}

// The first group that matches by id or by label wins, so an earlier group with a matching label
// is taken before a later "grp-system".
WorkspaceNavGroup* system_group(WorkspaceConfig& config) {
    for (auto& group : config.groups) {
        if (group.id == "grp-system" || label_names_system(group.label)) return &group;
    }
    return nullptr;
}

WorkspaceNavGroup* group_by_id(WorkspaceConfig& config, std::string_view id) {
    for (auto& group : config.groups) {
        if (group.id == id) return &group;
    }
    return nullptr;
}

WorkspaceNavItem my_computer_item(std::uint16_t port, std::optional<std::string> icon) {
    return {"vur-my-kel-computer", "My Kel Computer",
            loopback_url(port, "/?tinket=my-kel-computer"), std::move(icon), "my-kel-computer"};
}

WorkspaceNavItem photos_item(std::uint16_t port) {
    return {"vur-kel-photos", "KEL Photos", loopback_url(port, "/?tinket=kel-photos"), "photos",
            "kel-photos"};
}

// The url is checked too, so an item with another id and no tinket is still recognised by where it
// leads.
bool is_spatial_desktop_item(const WorkspaceNavItem& item) {
    return item.id == "vur-spatial-desktop" || item.tinket == "spatial-desktop" ||
           contains(item.url, "tinket=spatial-desktop") ||
           contains(item.url, package_host_name("spatial-desktop"));
}

bool is_my_computer_item(const WorkspaceNavItem& item) {
    return item.id == "vur-my-kel-computer" || item.tinket == "my-kel-computer";
}

// Replaces spatial-desktop items by the my-computer item (the first, in place) or drops them
// (once a my-computer item exists); gives whether the active item was one of them.
bool migrate_spatial_desktop_items(WorkspaceConfig& config, std::uint16_t port) {
    // Searched over all groups before the loop: a my-computer item in a later group still makes an
    // earlier spatial-desktop item drop out instead of becoming a second one.
    bool have_my_computer = any_item(config, is_my_computer_item);
    bool active_was_spatial = false;
    for (auto& group : config.groups) {
        std::vector<WorkspaceNavItem> kept;
        kept.reserve(group.items.size());
        for (auto& item : group.items) {
            if (!is_spatial_desktop_item(item)) {
                kept.push_back(std::move(item));
                continue;
            }
            if (config.active_item_id && *config.active_item_id == item.id) {
                active_was_spatial = true;
            }
            if (have_my_computer) continue;
            // Only the icon is carried over from the old item; id, label, url and tinket are the
            // new entry's.
            kept.push_back(my_computer_item(port, std::move(item.icon)));
            have_my_computer = true;
        }
        group.items = std::move(kept);
    }
    return active_was_spatial;
}

}  // namespace

void ensure_ostrivel_in_config(WorkspaceConfig& config, std::uint16_t port) {
    if (any_item(config, [](const WorkspaceNavItem& item) {
            return item.id == "vur-ostrivel" || contains(item.url, "/ostrivel");
        })) {
        return;
    }
    WorkspaceNavItem item{"vur-ostrivel", "Ostrivel", loopback_url(port, "/ostrivel"), "photos",
                          "vaultrin"};
    if (auto* system = system_group(config)) {
        system->items.insert(system->items.begin(), std::move(item));
    } else {
        config.groups.push_back({"grp-space", "Space & Media", {std::move(item)}});
    }
}

void ensure_instances_in_config(WorkspaceConfig& config, std::uint16_t port) {
    const std::string host = package_host_name("instances");
    if (auto* found = find_item(config, [&](const WorkspaceNavItem& item) {
            return item.id == "vur-instances" || item.tinket == "instances" ||
                   contains(item.url, host);
        })) {
        // Only the exact old label is renamed, so a label the user chose stays. The tinket is
        // filled in only when absent.
        if (found->label == "Instances") found->label = "Peers & Instances";
        if (!found->tinket) found->tinket = "instances";
        return;
    }
    WorkspaceNavItem item{"vur-instances", "Peers & Instances",
                          package_host_url("instances", "/", port), "server", "instances"};
    if (auto* system = system_group(config)) {
        system->items.push_back(std::move(item));
    } else {
        config.groups.push_back({"grp-system", "System & Storage", {std::move(item)}});
    }
}

void ensure_spatial_surfaces_in_config(WorkspaceConfig& config, std::uint16_t port) {
    // The old active id would name an item the migration has just removed.
    if (migrate_spatial_desktop_items(config, port)) config.active_item_id = "vur-my-kel-computer";

    // Counts this call's insertions so the surfaces keep their order at the top: my-computer goes
    // in at 0 and photos at 1. If my-computer was already present, photos goes in at 0.
    std::size_t inserted_into_system = 0;
    for (auto surface : {my_computer_item(port, "globe"), photos_item(port)}) {
        if (any_item(config, [&](const WorkspaceNavItem& item) {
                return item.id == surface.id || item.tinket == surface.tinket;
            })) {
            continue;
        }
        if (auto* system = system_group(config)) {
            auto& items = system->items;
            const auto at = std::min(inserted_into_system, items.size());
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(surface));
            ++inserted_into_system;
        } else if (auto* spatial = group_by_id(config, "grp-spatial")) {
            spatial->items.push_back(std::move(surface));
        } else {
            config.groups.push_back({"grp-spatial", "Spatial & Media", {std::move(surface)}});
        }
    }
}

// The order shapes the result. With an existing system group and none of the entries present, it
// ends as my-computer, photos, Ostrivel, the old items, then instances. With no groups at all,
// Ostrivel gets "grp-space", instances then creates "grp-system", and the two surfaces join that
// group ahead of it.
void seed_sidebar_config(WorkspaceConfig& config, std::uint16_t port) {
    ensure_ostrivel_in_config(config, port);
    ensure_instances_in_config(config, port);
    ensure_spatial_surfaces_in_config(config, port);
}

}  // namespace app
