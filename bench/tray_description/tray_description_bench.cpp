// From the agent's description to the tray's views, on the headless backend
// (no pixels): a description of ten devices with eight controls each, taken
// from the moment its envelope's bytes are in hand on the pipe's io thread
// (parse, dispatch, the job queued for the UI thread) to the moment the UI
// thread has built every view and run its layout pass.
//
//   FirstDescription     into a fresh hidden main window. Goal: <= 5 ms.
//   RepeatedDescription  the same description again into a window that
//                        already has it (the agent answers every request
//                        for its list with the whole description).
//   SliderUpdate         a partial update of one slider, to the slider's
//                        new value in the tree after the layout pass.
//
// After the figures, 1,000 repeated descriptions into one window: the heap
// in use, the registered elements and the views after the first 100 and after
// all 1,000. Goal: no growth.

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

#include "description_support.h"
#include "quor/system_tray/controls/slider_control.h"
#include "rate_reporter.h"
#include "xui/headless.h"

namespace {

using namespace quor::bench::description;
using quor::system_tray::MainWindow;

xui::headless::HeadlessSession* session = nullptr;
IoThread* io = nullptr;
const std::string* description = nullptr;

// Delivers `bytes` and runs the UI thread's jobs and layout until idle; the
// time from the envelope's arrival to that point.
double deliverAndBuild(MainWindow& window, const std::string& bytes) {
    io->deliver(window, bytes);
    const Clock::time_point arrived = io->waitDispatched();
    (*session)->runUntilIdle();
    const double ms = millisecondsBetween(arrived, Clock::now());
    // A paint would take the invalidated areas; the fake surface keeps
    // them for tests until asked.
    if (auto* surface = dynamic_cast<xui::headless::FakeSurface*>(window.Surface())) surface->takeInvalidated();
    return ms;
}

bool built(MainWindow& window) {
    return window.deviceListPanel() && window.deviceListPanel()->Children().Size() == 10 &&
           window.viewManager().hasView("device-9");
}

void FirstDescription(benchmark::State& state) {
    for (auto _ : state) {
        auto window = World::makeWindow();
        (*session)->runUntilIdle();
        const double ms = deliverAndBuild(*window, *description);
        state.SetIterationTime(ms / 1000.0);
        if (!built(*window)) {
            state.SkipWithError("the description did not build ten device buttons and views");
            break;
        }
        state.counters["elements"] = static_cast<double>(window->controlManager().size());
        window.reset();
        (*session)->runUntilIdle();
    }
}
BENCHMARK(FirstDescription)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

void RepeatedDescription(benchmark::State& state) {
    auto window = World::makeWindow();
    deliverAndBuild(*window, *description);
    for (auto _ : state) {
        state.SetIterationTime(deliverAndBuild(*window, *description) / 1000.0);
    }
    if (!built(*window)) state.SkipWithError("the description did not build ten device buttons and views");
}
BENCHMARK(RepeatedDescription)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3);

void SliderUpdate(benchmark::State& state) {
    auto window = World::makeWindow();
    deliverAndBuild(*window, *description);
    const std::string id = "device-0/c0";
    const std::string low = sliderUpdateBytes(id, 30);
    const std::string high = sliderUpdateBytes(id, 70);
    auto slider = window->controlManager().getControl<quor::system_tray::SliderControl>(id);
    if (!slider) {
        state.SkipWithError("no slider device-0/c0");
        return;
    }
    bool up = false;
    for (auto _ : state) {
        up = !up;
        state.SetIterationTime(deliverAndBuild(*window, up ? high : low) / 1000.0);
    }
    slider = window->controlManager().getControl<quor::system_tray::SliderControl>(id);
    if (!slider || slider->Value() != (up ? 70.0 : 30.0)) {
        state.SkipWithError("the slider did not take the update");
    }
}
BENCHMARK(SliderUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500)->Repetitions(3);

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 1,000 repeated descriptions into one window.
void printGrowth() {
    auto window = World::makeWindow();
    struct Sample {
        std::size_t heap;
        std::size_t elements;
        std::size_t views;
    };
    const auto sample = [&] {
        ::malloc_trim(0);
        return Sample{heapInUse(), window->controlManager().size(), window->viewManager().viewStack().size()};
    };
    Sample first{};
    for (int i = 1; i <= 1000; ++i) {
        deliverAndBuild(*window, *description);
        if (i == 100) first = sample();
    }
    const Sample last = sample();
    const long growth = static_cast<long>(last.heap) - static_cast<long>(first.heap);
    std::printf("%-44s %9.1f kB %9.1f kB %+8.1f kB %s\n", "heap in use, after 100 / 1,000 descriptions",
                first.heap / 1024.0, last.heap / 1024.0, growth / 1024.0, "no growth");
    std::printf("%-44s %9zu    %9zu\n", "registered elements, after 100 / 1,000", first.elements, last.elements);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    xui::headless::HeadlessSession headless;
    session = &headless;
    {
        World world;
        IoThread thread;
        io = &thread;
        const std::string bytes = descriptionBytes(tenDevices());
        description = &bytes;

        quor::bench::RateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        std::printf("\n%-44s %12s %8s\n", "", "mean", "goal");
        const auto perItem = [&](const char* name) {
            const double rate = reporter.rateOf(name);
            return rate > 0 ? 1000.0 / rate : 0.0;
        };
        std::printf("%-44s %9.2f ms %8s\n", "description to views built (fresh window)",
                    perItem("FirstDescription"), "<= 5 ms");
        std::printf("%-44s %9.2f ms\n", "description to views built (again)", perItem("RepeatedDescription"));
        std::printf("%-44s %9.3f ms %8s\n", "one slider's update to its new value", perItem("SliderUpdate"),
                    "");
        std::printf("\n");
        printGrowth();
        io = nullptr;
    }
    session = nullptr;
    benchmark::Shutdown();
    return 0;
}
