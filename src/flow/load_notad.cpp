#include "flow/load_notad.hpp"

#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void load_notad::LoadScene(std::int32_t level) { platform::app().load_scene(level); }

void load_notad::Exit() { platform::app().quit(); }

namespace {
const platform::Registration<load_notad> registration{"load_notad", [](auto& t) {
    t.operation("LoadScene", &load_notad::LoadScene);
    t.operation("Exit", &load_notad::Exit);
}};
}  // namespace
