#include "flow/Splash.hpp"

#include "flow/BuildIndex.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void SplashScreen::on_start() {
    if (counter_ == waiting_) run(wait_then_load());
}

platform::TimedSequence SplashScreen::wait_then_load() {
    co_await platform::wait_seconds(5.0);
    counter_ = ran_;
    platform::app().load_scene(next_);
}

Splash::Splash() : SplashScreen(SceneNumber, 0, 1, build_scene::kSecondSplash.index) {}

Splash1::Splash1() : SplashScreen(SceneNumber1, 1, 2, build_scene::kMain.index) {}

namespace {
const platform::Registration<Splash> splash{"Splash", [](auto&) {}};
const platform::Registration<Splash1> splash1{"Splash1", [](auto&) {}};
}  // namespace
