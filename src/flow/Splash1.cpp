#include "flow/Splash1.hpp"

#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void Splash1::on_start() {
    if (SceneNumber1 == 1) run(Splash2());
}

platform::TimedSequence Splash1::Splash2() {
    co_await platform::wait_seconds(5.0);
    SceneNumber1 = 2;
    platform::app().load_scene(2);
}

namespace {
const platform::Registration<Splash1> registration{"Splash1", [](auto&) {}};
}  // namespace
