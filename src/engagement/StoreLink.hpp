#pragma once
// The app's page in the store: the prefix followed directly by the app
// identifier, with nothing added.

#include <string>

#include "platform/app_services.hpp"
#include "platform/services.hpp"

inline std::string store_link() { return "market://details?id=" + platform::app().app_identifier(); }
