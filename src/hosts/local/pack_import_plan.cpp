// Plan: from the checked entries alone, the folders and files each pack
// gets below its staging folder.

#include "hosts/local/pack_import_parts.hpp"

#include <set>

namespace hosts::local {
namespace pack_import {

namespace fs = std::filesystem;

std::vector<PackPlan> plan_unpacking(const OpenedPackage& package, const std::vector<Pack>& packs,
                                     const fs::path& games) {
    std::vector<PackPlan> plans;
    for (const auto& pack : packs) {
        PackPlan plan;
        plan.kind_folder = games / folder_of(pack.kind);
        plan.name = pack.name;
        std::set<std::string> folders;  // sorted: a folder comes before what is in it
        const auto add_parents = [&](const std::string& path) {
            for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                folders.insert(path.substr(0, slash));
            }
        };
        for (const auto& e : package.archives[pack.archive]->entries()) {
            if (!e.name.starts_with(pack.prefix) || e.name.size() == pack.prefix.size()) continue;
            const std::string inner = e.name.substr(pack.prefix.size());
            if (e.folder) {
                add_parents(inner);  // "a/b/" makes "a" and "a/b"
                continue;
            }
            add_parents(inner);
            plan.files.push_back(PlannedFile{pack.archive, e.index, e.size, e.name, inner});
        }
        plan.folders.assign(folders.begin(), folders.end());
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace pack_import

}  // namespace hosts::local
