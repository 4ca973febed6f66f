#pragma once
// The catalogue table of the assets the tests read (assets_folder()), read
// once, for tests that look at it without a host.

#include "platform/catalogue_table.hpp"
#include "runtime/catalogue_file.hpp"
#include "support/assets_folder.hpp"

namespace test_support {

inline const platform::CatalogueTable& catalogue() {
    static const auto table = runtime::read_catalogue(support::assets_folder() / "catalogue.json");
    return table;
}

}  // namespace test_support
