// Painting with the Qt backend on the offscreen platform: a 350 x 600 window
// holding a main view of ten devices (a card per device with its name, a
// status line and a badge; a volume row with a slider; switches and buttons).
//
//   FullFrame      the whole window painted, as a paint event of the whole
//                  client area does it (clear, rounded clip, the layer's
//                  render walk with text and shapes through QPainter), into
//                  an image of the window's size. Goal: at most 4 ms a frame.
//   SliderChange   the volume slider's value changed, then the window's repaint as
//                  the toolkit schedules it (invalidated area, backing store,
//                  paint event): the time until that repaint is done, and the
//                  area it painted.
//
// The closing lines give the full frame against its goal and the area the
// slider's repaint touched, against the slider's own rectangle and the whole
// window.

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <iostream>

#include "qt_backend.h"
#include "rate_reporter.h"
#include "support/sample_flyout.h"
#include "surface.h"
#include "xui/window.h"

namespace {

constexpr int kWidth = 350;
constexpr int kHeight = 600;

struct Scene {
    std::shared_ptr<xui::Window> window;
    xui::qt::testing::SampleFlyout flyout;
    xui::qt::SurfaceWidget* widget = nullptr;
};

Scene* scene = nullptr;

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void FullFrame(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        scene->widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(FullFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QRect lastRepaint;

void SliderChange(benchmark::State& state) {
    auto slider = scene->flyout.volume;
    double value = slider->Value();
    for (auto _ : state) {
        const std::uint64_t before = scene->widget->paintCount();
        value = value == 40 ? 60 : 40;
        slider->Value(value);
        while (scene->widget->paintCount() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    lastRepaint = scene->widget->lastPaintedRegion().boundingRect();
    state.counters["repaint_px"] = lastRepaint.width() * lastRepaint.height();
}
BENCHMARK(SliderChange)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quor-bench-no-bus", 1);
    spdlog::set_level(spdlog::level::err);
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    auto backend = xui::qt::CreateQtBackend(argc, argv);
    xui::InstallBackend(backend);
    {
        Scene s;
        scene = &s;
        s.window = std::make_shared<xui::Window>();
        auto presenter = std::static_pointer_cast<xui::OverlappedPresenter>(s.window->AppWindow()->Presenter());
        presenter->SetBorderAndTitleBar(false, false);
        s.flyout = xui::qt::testing::MakeSampleFlyout(10);
        s.window->Content(s.flyout.root);
        s.window->AppWindow()->MoveAndResize(xui::RectInt32{100, 100, kWidth, kHeight});
        s.window->Activate();
        Settle();
        s.widget = &static_cast<xui::qt::QtSurface*>(s.window->Surface())->widget();
        const xui::Rect buttons = s.flyout.open->BoundsInRoot();
        std::cout << "Window " << kWidth << " x " << kHeight << ": 10 device cards, the volume slider at y "
                  << s.flyout.volume->BoundsInRoot().Y << ", the last row of buttons ending at y " << buttons.Bottom()
                  << "\n";

        quor::bench::RateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);

        const double frameMs = reporter.rateOf("FullFrame") > 0 ? 1000.0 / reporter.rateOf("FullFrame") : 0;
        std::cout << "Full frame: " << frameMs << " ms (goal: at most 4 ms, " << (frameMs <= 4.0 ? "met" : "NOT met")
                  << ")\n";
        if (!lastRepaint.isEmpty()) {
            const xui::Rect slider = s.flyout.volume->BoundsInRoot();
            const int area = lastRepaint.width() * lastRepaint.height();
            std::cout << "Repaint after one slider change: " << lastRepaint.width() << " x " << lastRepaint.height()
                      << " at (" << lastRepaint.x() << ", " << lastRepaint.y() << ") = " << area << " px, "
                      << 100.0 * area / (kWidth * kHeight) << " % of the window; the slider is " << slider.Width
                      << " x " << slider.Height << " at (" << slider.X << ", " << slider.Y << ")\n";
        }
        s.window->Close();
        scene = nullptr;
    }
    xui::UninstallBackend();
    backend.reset();
    return 0;
}
