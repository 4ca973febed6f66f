#include "flow/Splash.hpp"

#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void Splash::on_start() {
    if (SceneNumber == 0) run(Splash1());
}

platform::TimedSequence Splash::Splash1() {
    co_await platform::wait_seconds(5.0);
    SceneNumber = 1;
    platform::app().load_scene(1);
}

namespace {
const platform::Registration<Splash> registration{"Splash", [](auto&) {}};
}  // namespace
