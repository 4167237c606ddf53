// The markup loader, on a component shaped like the tray's slider row: a
// grid with two rows, four panels of title, value and status badges, a
// panel around a slider, texts and a badge panel (15 elements and two row
// definitions), with a connection table and the two subscriptions like the
// real one's.
//
//   Instantiate   the component made by its default creation from markup
//                 that is already parsed and resolved: construction, the
//                 objects of the markup, their values, Connect with the
//                 weak delegates, and dropping it again. The goal is a
//                 median of at most 50 us.
//   FirstLoad     the same with the parse cache cleared before each one
//                 (not timed): reading, parsing and resolving the file too.
//   SliderControl the program's own slider row, made by its runtime class
//                 name from its markup (when the program is built with it).
//
// The closing lines give the median against its goal and how often the file
// was parsed while Instantiate ran (once: the warm-up's load).

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/markup.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace {

using quor::system_tray::ConnectionTable;
using quor::system_tray::On;
using quor::system_tray::XamlComponent;

constexpr const char* kMarkup = R"xaml(<UserControl
    x:Class="quor_bench.SliderRow"
    xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
    xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">
    <Grid x:ConnectionId="2" Margin="12,4,12,4">
        <Grid.RowDefinitions>
            <RowDefinition Height="Auto"/>
            <RowDefinition Height="Auto"/>
        </Grid.RowDefinitions>
        <StackPanel x:ConnectionId="3" Grid.Row="0" Orientation="Horizontal" HorizontalAlignment="Stretch">
            <StackPanel x:ConnectionId="4" Orientation="Horizontal" HorizontalAlignment="Left">
                <TextBlock x:ConnectionId="9" Text="Volume" FontSize="14" VerticalAlignment="Center"
                           TextTrimming="CharacterEllipsis"/>
                <TextBlock Text="(output)" FontSize="12" Margin="4,0,0,0" Opacity="0.7"/>
            </StackPanel>
            <StackPanel x:ConnectionId="5" Orientation="Horizontal" Margin="8,0,0,0">
                <Border CornerRadius="4" Padding="2" Background="#20808080">
                    <Ellipse Width="8" Height="8" Fill="#FF30A030"/>
                </Border>
            </StackPanel>
            <StackPanel x:ConnectionId="6" Orientation="Horizontal" HorizontalAlignment="Right">
                <TextBlock x:ConnectionId="10" Text="50" FontSize="14" Foreground="#FF808080"/>
                <TextBlock Text="%" FontSize="14" Foreground="#FF808080"/>
            </StackPanel>
        </StackPanel>
        <StackPanel x:ConnectionId="7" Grid.Row="1" SizeChanged="onSizeChanged">
            <Slider x:ConnectionId="8" Minimum="0" Maximum="100" Value="50" StepFrequency="1"
                    ValueChanged="onValueChanged"/>
        </StackPanel>
        <StackPanel x:ConnectionId="11" Grid.Row="1" Orientation="Horizontal" Visibility="Collapsed">
            <TextBlock Text="badge"/>
        </StackPanel>
    </Grid>
</UserControl>
)xaml";

class SliderRow final : public XamlComponent<SliderRow, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_bench.SliderRow";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/SliderRow.xaml";
    static const ConnectionTable<SliderRow>& Connections() {
        static const ConnectionTable<SliderRow> table{
            {2, &SliderRow::grid_},
            {3, &SliderRow::header_},
            {4, &SliderRow::titlePanel_},
            {5, &SliderRow::statuses_},
            {6, &SliderRow::valuePanel_},
            {7, &SliderRow::sliderPanel_, On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &SliderRow::onSizeChanged)},
            {8, &SliderRow::slider_, On(u"ValueChanged", &xui::RangeBase::ValueChanged, &SliderRow::onValueChanged)},
            {9, &SliderRow::title_},
            {10, &SliderRow::value_},
            {11, &SliderRow::badges_},
        };
        return table;
    }
    SliderRow() { InitializeComponent(); }

private:
    void onValueChanged(const std::shared_ptr<xui::Object>&, const xui::RangeBaseValueChangedEventArgs&) {}
    void onSizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {}

    std::shared_ptr<xui::Grid> grid_;
    std::shared_ptr<xui::StackPanel> header_, titlePanel_, statuses_, valuePanel_, sliderPanel_, badges_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::TextBlock> title_, value_;
};

int CountElements(const xui::UIElement& element) {
    int count = 1;
    for (std::uint32_t i = 0; i < element.VisualChildrenCount(); ++i) count += CountElements(*element.VisualChildAt(i));
    return count;
}

struct Figures {
    double medianMicroseconds = 0;
    double sliderMedian = 0;
    std::uint64_t parses = 0;  // files parsed from the start until Instantiate's last run ended
    std::uint64_t loads = 0;   // components made by then
    int elements = 0;
} figures;

void BM_Instantiate(benchmark::State& state) {
    figures.elements = CountElements(*SliderRow::Create()) - 1;  // warm-up; the component itself not counted
    for (auto _ : state) {
        auto row = SliderRow::Create();
        benchmark::DoNotOptimize(row.get());
    }
    const auto statistics = xui::GetMarkupStatistics();
    figures.parses = statistics.FilesParsed;
    figures.loads = statistics.TreesLoaded;
}

void BM_FirstLoad(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        xui::ClearMarkupCache();
        state.ResumeTiming();
        auto row = SliderRow::Create();
        benchmark::DoNotOptimize(row.get());
    }
}

void BM_SliderControl(benchmark::State& state) {
    constexpr std::u16string_view name = u"quor_system_tray.SliderControl";
    if (quor::system_tray::FindComponentClass(name) == nullptr) {
        state.SkipWithError("the program is built without its slider row");
        return;
    }
    try {
        for (auto _ : state) {
            auto row = quor::system_tray::ActivateComponent(name);
            benchmark::DoNotOptimize(row.get());
        }
    } catch (const xui::hresult_error& error) {
        state.SkipWithError(error.what());
    }
}

BENCHMARK(BM_Instantiate)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderControl)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Keeps the median of the repetitions of BM_Instantiate.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            if (run.run_name.function_name == "BM_Instantiate") figures.medianMicroseconds = run.GetAdjustedRealTime();
            if (run.run_name.function_name == "BM_SliderControl") figures.sliderMedian = run.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    const auto folder = std::filesystem::temp_directory_path() / ("xui-markup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "components");
    // The program's markup beside the benchmark's own.
    std::error_code ignored;
    std::filesystem::copy(std::filesystem::path(QUOR_TRAY_APP_DIR) / "components", folder / "components",
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive, ignored);
    {
        std::ofstream out(folder / "components" / "SliderRow.xaml", std::ios::binary);
        out << kMarkup;
    }
    xui::SetAppFolder(folder.string());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (figures.medianMicroseconds > 0) {
        std::cout << "Component of " << figures.elements << " elements from cached markup: median "
                  << figures.medianMicroseconds << " us; goal <= 50 us (ratio " << figures.medianMicroseconds / 50.0
                  << ")\n";
        if (figures.sliderMedian > 0) {
            std::cout << "The program's SliderControl from cached markup: median " << figures.sliderMedian
                      << " us; goal <= 50 us (ratio " << figures.sliderMedian / 50.0 << ")\n";
        }
        std::cout << "Markup files parsed while " << figures.loads << " components were made: " << figures.parses
                  << " (goal: 1, the first load's)\n";
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
