// Layout of the window layer over a tree shaped like the tray's main view
// with 10 devices (header, one card per device with icon, name, four status
// badges and a chevron, eight control rows per device with title, value,
// slider track and a status badge, and a footer of navigation buttons).
//
//   FullLayout        every element's measure and arrange invalidated (not
//                     timed), then one measure and arrange of the root at the
//                     window's width of 350: the cost of a whole pass.
//   TextChangeDeep    one value text deep in the last device changes between
//                     "12%" and "100%" (so its width changes) and the tree is
//                     laid out again: only the changed path is re-measured.
//   TextChangeSameSize the same text changes between "12%" and "34%" (same
//                     width): only the text itself is re-measured.
//
// Counters per iteration: elements in the tree, measures and arranges
// computed (MeasureOverride / ArrangeOverride calls) and visited (calls of
// Measure / Arrange, cached or not). The closing lines compare the full pass
// with its goal of 1 ms and give the elements a single change visits.

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "rate_reporter.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/shapes.h"
#include "xui/text.h"

namespace {

using namespace xui;

std::shared_ptr<SolidColorBrush> Brush(std::uint32_t argb) {
    return std::make_shared<SolidColorBrush>(Color{static_cast<std::uint8_t>(argb >> 24), static_cast<std::uint8_t>(argb >> 16),
                                                   static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb)});
}

std::shared_ptr<TextBlock> Text(const hstring& text, double size = 14) {
    auto t = std::make_shared<TextBlock>();
    t->Text(text);
    t->FontSize(size);
    return t;
}

std::shared_ptr<BitmapIcon> Icon(double size) {
    auto icon = std::make_shared<BitmapIcon>();
    icon->Width(size);
    icon->Height(size);
    return icon;
}

// A status badge in its statuses-block wrapper: Viewbox > UserControl >
// StackPanel > (icon, text).
std::shared_ptr<Viewbox> Badge(const hstring& text) {
    auto row = std::make_shared<StackPanel>();
    row->Orientation(Orientation::Horizontal);
    row->Spacing(4);
    row->Children().Append(Icon(24));
    row->Children().Append(Text(text, 16));
    auto badge = std::make_shared<UserControl>();
    badge->Content(row);
    auto box = std::make_shared<Viewbox>();
    box->Stretch(Stretch::Uniform);
    box->StretchDirection(StretchDirection::DownOnly);
    box->MaxHeight(15);
    box->Margin({0, 0, 15, 0});
    box->Child(badge);
    return box;
}

// A grid with the given column lengths and children placed in order.
std::shared_ptr<Grid> Columns(const std::vector<GridLength>& columns, const std::vector<std::shared_ptr<FrameworkElement>>& children) {
    auto grid = std::make_shared<Grid>();
    for (const auto& c : columns) {
        auto d = std::make_shared<ColumnDefinition>();
        d->Width(c);
        grid->ColumnDefinitions().Append(d);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        Grid::SetColumn(children[i], static_cast<std::int32_t>(i));
        grid->Children().Append(children[i]);
    }
    return grid;
}

const GridLength kAuto = GridLengthHelper::Auto();
const GridLength kStar{1, GridUnitType::Star};

// A slider control's row: title and value over a track with its thumb, and
// a statuses block.
std::shared_ptr<UserControl> ControlRow(int index, std::shared_ptr<TextBlock>* valueOut) {
    auto value = Text(u"12%");
    if (valueOut != nullptr) *valueOut = value;
    auto header = Columns({kStar, kAuto}, {Text(u"Control " + std::u16string(1, char16_t(u'A' + index % 26))), value});
    auto track = std::make_shared<Rectangle>();
    track->Height(4);
    track->RadiusX(2);
    track->RadiusY(2);
    track->Fill(Brush(0xFF808080));
    auto thumb = std::make_shared<Ellipse>();
    thumb->Width(20);
    thumb->Height(20);
    thumb->HorizontalAlignment(HorizontalAlignment::Left);
    thumb->Fill(Brush(0xFF0067C0));
    auto slider = std::make_shared<Grid>();
    slider->Height(32);
    slider->Children().Append(track);
    slider->Children().Append(thumb);
    auto statuses = std::make_shared<StackPanel>();
    statuses->Orientation(Orientation::Horizontal);
    statuses->Children().Append(Badge(u"On"));
    auto layout = std::make_shared<StackPanel>();
    layout->Padding({12, 6, 12, 6});
    layout->Children().ReplaceAll({header, slider, statuses});
    auto control = std::make_shared<UserControl>();
    control->Content(layout);
    return control;
}

std::shared_ptr<Border> DeviceCard(int device, std::vector<std::shared_ptr<TextBlock>>& values) {
    auto statuses = std::make_shared<StackPanel>();
    statuses->Orientation(Orientation::Horizontal);
    for (auto text : {u"100%", u"USB", u"1000 Hz", u"On"}) statuses->Children().Append(Badge(text));
    auto names = std::make_shared<StackPanel>();
    names->Children().Append(Text(u"Device " + std::u16string(1, char16_t(u'0' + device)), 16));
    names->Children().Append(statuses);
    auto head = Columns({kAuto, kStar, kAuto}, {Icon(40), names, Icon(16)});
    head->Padding({12, 8, 12, 8});
    auto body = std::make_shared<StackPanel>();
    body->Spacing(2);
    body->Children().Append(head);
    for (int i = 0; i < 8; ++i) {
        std::shared_ptr<TextBlock> value;
        body->Children().Append(ControlRow(i, &value));
        values.push_back(value);
    }
    auto card = std::make_shared<Border>();
    card->CornerRadius({8, 8, 8, 8});
    card->Background(Brush(0xFFFBFBFB));
    card->Margin({8, 4, 8, 4});
    card->Child(body);
    return card;
}

struct MainView {
    std::shared_ptr<UserControl> root = std::make_shared<UserControl>();
    std::vector<std::shared_ptr<TextBlock>> values;
    std::size_t elements = 0;

    MainView() {
        auto grid = std::make_shared<Grid>();
        for (auto h : {kAuto, kStar, kAuto}) {
            auto d = std::make_shared<RowDefinition>();
            d->Height(h);
            grid->RowDefinitions().Append(d);
        }
        auto header = Columns({kStar, kAuto}, {Text(u"Pylon", 20), Icon(20)});
        header->Padding({12, 12, 12, 12});
        auto devices = std::make_shared<StackPanel>();
        for (int d = 0; d < 10; ++d) devices->Children().Append(DeviceCard(d, values));
        auto footer = std::make_shared<StackPanel>();
        footer->Orientation(Orientation::Horizontal);
        for (auto text : {u"Devices", u"Games", u"Community", u"Profiles"}) {
            auto button = std::make_shared<ContentControl>();
            button->Padding({8, 4, 8, 4});
            button->Content(box_value(text));
            footer->Children().Append(button);
        }
        Grid::SetRow(header, 0);
        Grid::SetRow(devices, 1);
        Grid::SetRow(footer, 2);
        grid->Children().ReplaceAll({header, devices, footer});
        root->Content(grid);
        root->Width(350);
        elements = Count(*root);
        Layout();
    }

    void Layout() {
        root->Measure({350, kInfinity});
        root->Arrange(Rect(0, 0, 350, root->DesiredSize().Height));
    }

    static std::size_t Count(UIElement& e) {
        std::size_t n = 1;
        for (std::uint32_t i = 0; i < e.VisualChildrenCount(); ++i) n += Count(*e.VisualChildAt(i));
        return n;
    }

    static void InvalidateAll(UIElement& e) {
        e.InvalidateMeasure();
        for (std::uint32_t i = 0; i < e.VisualChildrenCount(); ++i) InvalidateAll(*e.VisualChildAt(i));
    }
};

struct Figures {
    double fullSeconds = 0;
    double fullIterations = 0;
    std::size_t elements = 0;
    LayoutStatistics change{};
    double changeIterations = 0;
    double changeSeconds = 0;
} figures;

void Report(benchmark::State& state, const MainView& view, const LayoutStatistics& stats, double iterations) {
    state.counters["elements"] = static_cast<double>(view.elements);
    state.counters["measured"] = static_cast<double>(stats.MeasureOverrides) / iterations;
    state.counters["arranged"] = static_cast<double>(stats.ArrangeOverrides) / iterations;
    state.counters["measure_visits"] = static_cast<double>(stats.MeasureVisits) / iterations;
    state.counters["arrange_visits"] = static_cast<double>(stats.ArrangeVisits) / iterations;
}

void BM_FullLayout(benchmark::State& state) {
    MainView view;
    LayoutStatistics total{};
    for (auto _ : state) {
        state.PauseTiming();
        MainView::InvalidateAll(*view.root);
        ResetLayoutStatistics();
        state.ResumeTiming();
        view.Layout();
        state.PauseTiming();
        const auto& s = GetLayoutStatistics();
        total.MeasureOverrides += s.MeasureOverrides;
        total.ArrangeOverrides += s.ArrangeOverrides;
        total.MeasureVisits += s.MeasureVisits;
        total.ArrangeVisits += s.ArrangeVisits;
        state.ResumeTiming();
    }
    Report(state, view, total, static_cast<double>(state.iterations()));
    figures.elements = view.elements;
}

void TextChange(benchmark::State& state, const hstring& other) {
    MainView view;
    auto& value = view.values[view.values.size() - 3];
    bool flip = false;
    ResetLayoutStatistics();
    for (auto _ : state) {
        value->Text((flip = !flip) ? other : hstring(u"12%"));
        view.root->UpdateLayout();
    }
    LayoutStatistics stats = GetLayoutStatistics();
    Report(state, view, stats, static_cast<double>(state.iterations()));
    figures.elements = view.elements;
    if (other.size() != 3) {
        figures.change = stats;
        figures.changeIterations = static_cast<double>(state.iterations());
    }
}

void BM_TextChangeDeep(benchmark::State& state) { TextChange(state, u"100%"); }
void BM_TextChangeSameSize(benchmark::State& state) { TextChange(state, u"34%"); }

BENCHMARK(BM_FullLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextChangeDeep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextChangeSameSize)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quor::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double passesPerSecond = reporter.rateOf("BM_FullLayout");
    if (passesPerSecond > 0) {
        double ms = 1000.0 / passesPerSecond;
        std::cout << "Full measure and arrange of " << figures.elements << " elements: " << ms
                  << " ms per pass; goal <= 1 ms (ratio " << ms / 1.0 << ")\n";
    }
    if (figures.changeIterations > 0) {
        double n = figures.changeIterations;
        std::cout << "One text change deep in the tree: " << figures.change.MeasureOverrides / n << " elements measured, "
                  << figures.change.ArrangeOverrides / n << " arranged, " << figures.change.MeasureVisits / n << " + "
                  << figures.change.ArrangeVisits / n << " measure + arrange visits, of " << figures.elements
                  << " elements\n";
    }
    benchmark::Shutdown();
    return 0;
}
