// The runtime's own costs: a steady frame, a screen switch, loading a scene.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "hosts/headless/headless_host.hpp"
#include "platform/registry.hpp"
#include "runtime/scene_loader.hpp"

// Counts heap allocations so a steady frame can show it makes none.
namespace {
// make_scene writes JSON whose type names match the three components registered here. The
// benchmarks either load that text into a headless host and drive it, or build it again and again
// in the timed loop. The global operator new is replaced for the whole program, so this counter
// also sees allocations by the engine and the libraries. Only the steady-frame case reads it, as a
// difference across its timed loop.
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure and throw, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A presenter: fills its panel when it is shown.
class BenchPresenter : public platform::Component {
public:
    platform::TextLabel* label = nullptr;
    std::vector<platform::ImageView*> images;
    void on_enable() override {
        if (label) label->set_text(label->text().empty() ? "filled" : label->text());
        // Hiding them all before showing the front one leaves just that image shown, whatever was
        // shown earlier.
        for (auto* i : images) i->object().hide();
        if (!images.empty()) images.front()->object().show();
    }
};
// Per-frame work like the back-key check.
class BenchPoller : public platform::Component, public platform::PerFrame {
public:
    void on_frame() override {
        if (platform::app().back_key_down()) ++presses;
    }
    int presses = 0;
};
// A component with no per-frame work at all.
class BenchIdle : public platform::Component {};

const platform::Registration<BenchPresenter> presenter_reg{"BenchPresenter", [](auto& t) {
    t.field("label", &BenchPresenter::label);
    t.field("images", &BenchPresenter::images);
}};
const platform::Registration<BenchPoller> poller_reg{"BenchPoller", [](auto&) {}};
const platform::Registration<BenchIdle> idle_reg{"BenchIdle", [](auto&) {}};

// `panels` panels of 15 objects; `pollers` of the 60 components have
// per-frame work, the rest none; the first panel carries 4 presenters.
std::string make_scene(int panels, int pollers) {
    std::string s = R"({"roots": [{"name": "Canvas", "children": [)";
    int components = 0;
    for (int p = 0; p < panels; ++p) {
        if (p) s += ",";
        const std::string panel = "s" + std::to_string(p + 1);
        s += R"({"name": ")" + panel + R"(", "active": )" + (p == 0 ? "true" : "false") + R"(, "image": {}, "components": [)";
        const int here = p == 0 ? 4 : 3;
        for (int c = 0; c < here; ++c) {
            if (c) s += ",";
            if (p == 0) {
                // The paths name children o0 to o2 of this same panel, so the loop below must go
                // on making at least three.
                s += R"({"type": "BenchPresenter", "fields": {"label": "Canvas/)" + panel + R"(/o0", "images": ["Canvas/)" +
                     panel + R"(/o1", "Canvas/)" + panel + R"(/o2"]}})";
            } else {
                s += components < pollers ? R"({"type": "BenchPoller"})" : R"({"type": "BenchIdle"})";
            }
            ++components;
        }
        s += R"(], "children": [)";
        // Fourteen children and the panel itself make 15 objects, so 20 panels and the Canvas come
        // to 301.
        for (int o = 0; o < 14; ++o) {
            if (o) s += ",";
            s += R"({"name": "o)" + std::to_string(o) + R"(", "rect": {"x": 0, "y": )" + std::to_string(o * 40) +
                 R"(, "w": 400, "h": 40}, "text": {"value": "line )" + std::to_string(o) +
                 R"("}, "image": {"picture": "images/x.png"}})";
        }
        s += "]}";
    }
    s += "]}]}";
    return s;
}

void show_all(hosts::HeadlessHost& host, int panels) {
    for (int p = 0; p < panels; ++p) host.node("Canvas/s" + std::to_string(p + 1)).show();
    host.frame();
}

void BM_SteadyFrame(benchmark::State& state) {
    const int pollers = static_cast<int>(state.range(0));
    hosts::HeadlessHost host;
    host.load_scene_json(make_scene(20, pollers));
    show_all(host, 20);
    auto& engine = host.engine();
    runtime::Nanos now = engine.now();
    // Ten frames, 160 ms of engine time, pass before the count is read, so allocations made only
    // in the first frames after loading stay out of the figure.
    for (int i = 0; i < 10; ++i) engine.frame(now += runtime::Nanos{16'000'000});
    const long before = g_allocations.load();
    long frames = 0;
    for (auto _ : state) {
        engine.frame(now += runtime::Nanos{16'000'000});
        ++frames;
    }
    // The right side of the assignment is evaluated first, so memory taken for the new counter
    // entry is not in the total.
    state.counters["allocations_per_frame"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_SteadyFrame)->Arg(0)->Arg(10)->Arg(57)->Unit(benchmark::kMicrosecond);

void BM_SwitchHides18ShowsOne(benchmark::State& state) {
    hosts::HeadlessHost host;
    host.load_scene_json(make_scene(19, 10));
    auto& first = host.node("Canvas/s1");
    std::vector<platform::UiObject*> slots;
    for (int p = 0; p < 19; ++p) slots.push_back(&host.node("Canvas/s" + std::to_string(p + 1)));
    for (auto _ : state) {
        // The first panel is in slots too, so each pass hides it and then shows it again. The
        // other 18 start inactive and nothing here shows them, so their hide() calls meet panels
        // that are already hidden.
        for (auto* s : slots) s->hide();
        first.show();  // 4 presenters run
    }
}
BENCHMARK(BM_SwitchHides18ShowsOne)->Unit(benchmark::kMicrosecond);

void BM_Load500ObjectScene(benchmark::State& state) {
    hosts::HeadlessHost host;
    // 33 panels of 15 objects under one canvas: 496 objects, 103 components.
    const std::string json = make_scene(33, 10);
    for (auto _ : state) {
        // The scene leaves scope at the end of each pass, so its release is timed along with its
        // building.
        auto scene = runtime::build_scene(host.engine(), json, "bench.json");
        benchmark::DoNotOptimize(scene.get());
    }
    state.counters["json_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_Load500ObjectScene)->Unit(benchmark::kMillisecond);

}  // namespace
