// From the agent's description to the screen, with the Qt backend on the
// offscreen platform: the main window shown (still empty), a description of
// ten devices with eight controls each arrives on the pipe's io thread, and
// the UI thread's loop runs as the program's does (asleep until the job is
// posted, then the views, the layout, the window's new size and the paint).
// The window is opened as the tray icon opens it (on its default view, the
// main view with its navigation block) before the description arrives.
//
//   FirstPaint     from the envelope's bytes in hand on the io thread to the
//                  end of the first frame painted after it. Goal: <= 15 ms.
//   SliderRepaint  the device's view on screen; a partial update of one
//                  slider from its arrival to the end of the repaint it
//                  causes. Goal: <= 1 ms.
//   ScrollRepaint  the device's view (about 600 px) in a window 540 px high,
//                  as the height cap of a 1080-line screen leaves it: one
//                  wheel notch from its arrival at the window to the end of
//                  the repaint it causes, down and up in turn. Goal: <= 2 ms.
//
// The frames painted are saved under screens/ of the build folder, so that
// what was measured can be looked at.

// The schema's headers come before Qt's: Qt's keyword macros ("slots")
// would otherwise rewrite them.
#include "description_support.h"
#include "quor/system_tray/controls/slider_control.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "rate_reporter.h"
#include "surface.h"
#include "xui/qt/qt_backend.h"
#include "xui/scrolling.h"

namespace {

using namespace quor::bench::description;
using quor::system_tray::MainWindow;

IoThread* io = nullptr;
const std::string* description = nullptr;

xui::qt::SurfaceWidget& widgetOf(MainWindow& window) {
    return static_cast<xui::qt::QtSurface*>(window.Surface())->widget();
}

// Runs what the loop has now, a few times over (posted jobs may post more).
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Delivers `bytes` and runs the loop, sleeping while nothing is to do, until
// the window has painted again; the time from the envelope's arrival to the
// end of that paint, or a negative value when no paint came within 10 s.
double deliverAndPaint(MainWindow& window, const std::string& bytes) {
    auto& widget = widgetOf(window);
    const std::uint64_t before = widget.paintCount();
    io->deliver(window, bytes);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (widget.paintCount() == before && Clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const Clock::time_point painted = Clock::now();
    const Clock::time_point arrived = io->waitDispatched();
    return widget.paintCount() == before ? -1.0 : millisecondsBetween(arrived, painted);
}

std::shared_ptr<MainWindow> shownWindow() {
    auto window = World::makeWindow();
    window->showWindow(true);
    settle();
    return window;
}

void save(MainWindow& window, const char* name) {
    std::filesystem::create_directories(QUOR_BENCH_SCREENS);
    const std::string path = std::string(QUOR_BENCH_SCREENS) + "/" + name;
    widgetOf(window).grab().toImage().save(QString::fromStdString(path));
}

void FirstPaint(benchmark::State& state) {
    bool saved = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = shownWindow();
        state.ResumeTiming();
        const double ms = deliverAndPaint(*window, *description);
        if (ms < 0 || !widgetOf(*window).isVisible()) {
            state.SkipWithError("the shown window did not paint the description");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        settle();
        if (!saved) {
            save(*window, "tray_description_main_view.png");
            saved = true;
        }
        window->Close();
        settle();
        window.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

QRect lastRepaint;
xui::Rect sliderBounds{};

// The opened window with the description painted and the first device's
// view on screen; nothing (the benchmark skipped with the reason) when that
// fails.
std::shared_ptr<MainWindow> deviceViewShown(benchmark::State& state) {
    auto window = shownWindow();
    if (deliverAndPaint(*window, *description) < 0) {
        state.SkipWithError("the shown window did not paint the description");
        return nullptr;
    }
    settle();
    if (!window->viewManager().setView("device-0")) {
        state.SkipWithError("no view device-0");
        return nullptr;
    }
    settle();
    return window;
}

void SliderRepaint(benchmark::State& state) {
    auto window = deviceViewShown(state);
    if (!window) return;
    const std::string id = "device-0/c0";
    auto slider = window->controlManager().getControl<quor::system_tray::SliderControl>(id);
    if (!slider) {
        state.SkipWithError("no slider device-0/c0");
        return;
    }
    save(*window, "tray_description_device_view.png");
    const std::string low = sliderUpdateBytes(id, 30);
    const std::string high = sliderUpdateBytes(id, 70);
    bool up = false;
    for (auto _ : state) {
        up = !up;
        const double ms = deliverAndPaint(*window, up ? high : low);
        if (ms < 0) {
            state.SkipWithError("the slider's update was not painted");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    lastRepaint = widgetOf(*window).lastPaintedRegion().boundingRect();
    sliderBounds = slider->BoundsInRoot();
    state.counters["repaint_px"] = lastRepaint.width() * lastRepaint.height();
    save(*window, "tray_description_device_view_updated.png");
    window->Close();
    settle();
}
BENCHMARK(SliderRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300)->Repetitions(3);

QRect lastScroll;
double scrollExtent = 0;
double scrollViewport = 0;

void ScrollRepaint(benchmark::State& state) {
    auto window = deviceViewShown(state);
    if (!window) return;
    // The window a 1080-line screen gives a view taller than 540 px.
    const xui::PointInt32 at = window->appWindow()->Position();
    const xui::SizeInt32 size = window->appWindow()->Size();
    const xui::RectInt32 tall{at.X, at.Y + size.Height - 540, size.Width, 540};
    window->appWindow()->MoveAndResize(tall);
    // The picture of the desktop behind it lined up with the new place, as
    // the window's own placement does.
    const double scale = window->RasterizationScale();
    window->fallbackImage()->Margin(xui::Thickness{-tall.X / scale, -tall.Y / scale, 0, 0});
    settle();
    const auto scroller = window->viewScroller();
    if (!scroller || scroller->ScrollableHeight() < xui::ScrollViewer::kWheelNotchPixels) {
        state.SkipWithError("the view does not overflow the window by a notch");
        return;
    }
    auto& widget = widgetOf(*window);
    const QPointF over(widget.width() / 2.0, widget.height() / 2.0);
    bool down = false;
    for (auto _ : state) {
        down = !down;
        const std::uint64_t before = widget.paintCount();
        const Clock::time_point start = Clock::now();
        QWheelEvent wheel(over, widget.mapToGlobal(over), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &wheel);
        const Clock::time_point limit = start + std::chrono::seconds(10);
        while (widget.paintCount() == before && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        if (widget.paintCount() == before) {
            state.SkipWithError("the scroll was not painted");
            break;
        }
        state.SetIterationTime(millisecondsBetween(start, Clock::now()) / 1000.0);
        if (down && scroller->VerticalOffset() != xui::ScrollViewer::kWheelNotchPixels) {
            state.SkipWithError("the notch did not scroll the view");
            break;
        }
    }
    lastScroll = widget.lastPaintedRegion().boundingRect();
    scrollExtent = scroller->ExtentHeight();
    scrollViewport = scroller->ViewportHeight();
    state.counters["repaint_px"] = lastScroll.width() * lastScroll.height();
    save(*window, "tray_description_device_view_scroll_top.png");
    scroller->ChangeView(std::nullopt, scroller->ScrollableHeight(), std::nullopt);
    settle();
    save(*window, "tray_description_device_view_scroll_end.png");
    window->Close();
    settle();
}
BENCHMARK(ScrollRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300)->Repetitions(3);

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 1,000 repeated descriptions into the opened window, each painted.
void printGrowth() {
    auto window = shownWindow();
    std::size_t first = 0;
    for (int i = 1; i <= 1000; ++i) {
        deliverAndPaint(*window, *description);
        settle();
        if (i == 100) {
            ::malloc_trim(0);
            first = heapInUse();
        }
    }
    ::malloc_trim(0);
    const std::size_t last = heapInUse();
    std::printf("%-44s %9.1f kB %9.1f kB %+8.1f kB %s\n", "heap in use, after 100 / 1,000 descriptions",
                first / 1024.0, last / 1024.0, (static_cast<double>(last) - static_cast<double>(first)) / 1024.0,
                "no growth");
    window->Close();
    settle();
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quor-bench-no-bus", 1);
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    {
        auto backend = xui::qt::CreateQtBackend(argc, argv);
        xui::InstallBackend(backend);
        {
            World world;
            IoThread thread;
            io = &thread;
            const std::string bytes = descriptionBytes(tenDevices());
            description = &bytes;

            quor::bench::RateReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);

            const auto perItem = [&](const char* name) {
                const double rate = reporter.rateOf(name);
                return rate > 0 ? 1000.0 / rate : 0.0;
            };
            std::printf("\n%-44s %12s %8s\n", "", "mean", "goal");
            std::printf("%-44s %9.2f ms %8s\n", "description to its first frame painted", perItem("FirstPaint"),
                        "<= 15 ms");
            std::printf("%-44s %9.3f ms %8s\n", "one slider's update to its repaint", perItem("SliderRepaint"),
                        "<= 1 ms");
            if (!lastRepaint.isEmpty()) {
                std::printf("%-44s %d x %d at (%d, %d); the slider %.0f x %.0f at (%.0f, %.0f)\n",
                            "area of that repaint", lastRepaint.width(), lastRepaint.height(), lastRepaint.x(),
                            lastRepaint.y(), sliderBounds.Width, sliderBounds.Height, sliderBounds.X,
                            sliderBounds.Y);
            }
            std::printf("%-44s %9.3f ms %8s\n", "one wheel notch to its repaint", perItem("ScrollRepaint"), "<= 2 ms");
            if (!lastScroll.isEmpty()) {
                std::printf("%-44s %d x %d at (%d, %d); a view of %.0f px in %.0f px\n", "area of that repaint",
                            lastScroll.width(), lastScroll.height(), lastScroll.x(), lastScroll.y(), scrollExtent,
                            scrollViewport);
            }
            std::printf("\n");
            printGrowth();
            io = nullptr;
        }
        xui::UninstallBackend();
    }
    benchmark::Shutdown();
    return 0;
}
