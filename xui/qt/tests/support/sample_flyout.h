/*
 * Builds a fixed tree of xui elements, a transparent root Grid holding one padded StackPanel of
 * rows, and returns in a SampleFlyout the elements tests read or drive. Every row goes through two
 * helpers: Text makes a vertically centred TextBlock, and Row puts cells into a Grid with one
 * column per cell. Number turns an int into the u16string the text API takes. Each call to
 * MakeSampleFlyout makes new elements, so nothing is shared between flyouts.
 */
#pragma once

// A flyout built by code the way the tray's views are: a header, device rows
// of a name, a status line and a badge, a volume row with the speaker glyph
// and a slider, switches, a toggle button and buttons. Used by the painting
// tests and the paint benchmark.

#include <memory>
#include <string>
#include <vector>

#include "xui/controls.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/shapes.h"
#include "xui/text.h"

namespace xui::qt::testing {

// Handles into the tree under root: each element here is also appended somewhere in that tree, so
// a test can reach it without walking the children.
struct SampleFlyout {
    std::shared_ptr<Grid> root;
    std::shared_ptr<TextBlock> title;
    std::shared_ptr<Slider> volume;
    std::shared_ptr<TextBlock> volumeText;
    std::shared_ptr<Button> mute;
    std::shared_ptr<ToggleSwitch> sidetone;
    std::shared_ptr<ToggleButton> gameMode;
    std::shared_ptr<Button> open;
    std::shared_ptr<Button> pair;  // disabled
    // One slider per device row, in row order, only when MakeSampleFlyout is asked for them;
    // otherwise empty.
    std::vector<std::shared_ptr<Slider>> deviceSliders;
};

// Centred vertically so that text lines up with taller cells such as sliders and switches when it
// sits in a Row.
inline std::shared_ptr<TextBlock> Text(std::u16string text, double size = 14, FontWeight weight = FontWeights::Normal()) {
    auto block = std::make_shared<TextBlock>();
    block->Text(text);
    block->FontSize(size);
    block->FontWeight(weight);
    block->VerticalAlignment(VerticalAlignment::Center);
    return block;
}

// Widens each char of the decimal text to char16_t, which holds because std::to_string gives only
// ASCII digits and a minus sign; 10 gives u"10".
inline std::u16string Number(int value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A row of `columns` (pixels, 0 for "*", -1 for auto) holding `cells`.
inline std::shared_ptr<Grid> Row(const std::vector<double>& columns,
                                 const std::vector<std::shared_ptr<FrameworkElement>>& cells, double spacing = 10) {
    auto grid = std::make_shared<Grid>();
    grid->ColumnSpacing(spacing);
    for (double width : columns) {
        auto column = std::make_shared<ColumnDefinition>();
        // For example {10, 0, -1} gives a 10 px column, a star column taking the rest, and an auto
        // column as wide as its content.
        column->Width(width > 0    ? GridLengthHelper::FromPixels(width)
                      : width == 0 ? GridLengthHelper::FromValueAndType(1, GridUnitType::Star)
                                   : GridLengthHelper::Auto());
        grid->ColumnDefinitions().Append(column);
    }
    // Cell i goes in column i, so cells and columns pair up by position.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Grid::SetColumn(cells[i], static_cast<std::int32_t>(i));
        grid->Children().Append(cells[i]);
    }
    return grid;
}

// `devices` device rows; with `deviceSliders` each row also has a slider
// (the benchmark's main view of ten devices).
inline SampleFlyout MakeSampleFlyout(int devices, bool deviceSliders = false) {
    SampleFlyout f;
    f.root = std::make_shared<Grid>();
    // Transparent, as the tray window's root: the whole window takes the
    // keys and the mouse's back button.
    f.root->Background(std::make_shared<SolidColorBrush>(Colors::Transparent));
    auto panel = std::make_shared<StackPanel>();
    panel->Padding(Thickness{16, 12, 16, 16});
    panel->Spacing(4);
    f.root->Children().Append(panel);

    f.title = Text(u"Quor", 20, FontWeights::SemiBold());
    auto count = Text(Number(devices) + u" devices", 12);
    count->Opacity(0.7);
    panel->Children().Append(Row({0, -1}, {f.title, count}));

    // Five names and five states, indexed by i % 5, so rows repeat after five devices; i = 7 takes
    // index 2 of both.
    static const char16_t* const kNames[] = {u"Vanta Headset", u"Strider Mouse", u"Kite Keyboard", u"Pulse Dock",
                                             u"Orbit Controller"};
    static const char16_t* const kStates[] = {u"Battery 80 % \u00b7 USB", u"Battery 35 % \u00b7 Wireless",
                                              u"Connected \u00b7 1000 Hz", u"Charging", u"Battery 5 % \u00b7 Low"};
    for (int i = 0; i < devices; ++i) {
        auto card = std::make_shared<Border>();
        card->CornerRadius(CornerRadius{8, 8, 8, 8});
        card->Background(std::make_shared<SolidColorBrush>(Color{0x14, 0x80, 0x80, 0x80}));
        card->Padding(Thickness{10, 6, 10, 6});
        auto dot = std::make_shared<Ellipse>();
        dot->Width(10);
        dot->Height(10);
        // Row 4 of every five, whose state line is the low-battery one, gets the second dot
        // colour; the others get the first.
        dot->Fill(std::make_shared<SolidColorBrush>(i % 5 == 4 ? Color{255, 0xD1, 0x34, 0x38}
                                                                : Color{255, 0x10, 0x89, 0x3E}));
        auto lines = std::make_shared<StackPanel>();
        lines->Children().Append(Text(kNames[i % 5], 14, FontWeights::SemiBold()));
        auto state = Text(kStates[i % 5], 12);
        state->Opacity(0.7);
        lines->Children().Append(state);
        auto chevron = Text(u"\u203A", 18);
        // The dot takes 10 px, the name and state lines the star column, and the chevron its own
        // width.
        std::shared_ptr<FrameworkElement> body = Row({10, 0, -1}, {dot, lines, chevron});
        // With sliders, the row and its slider are stacked and the stack becomes the card's child
        // instead of the row.
        if (deviceSliders) {
            auto stack = std::make_shared<StackPanel>();
            stack->Children().Append(body);
            auto slider = std::make_shared<Slider>();
            // Values step by 7 from 20, so three devices give 20, 27 and 34, and ten devices end
            // at 83.
            slider->Value(20 + 7 * i);
            stack->Children().Append(slider);
            f.deviceSliders.push_back(slider);
            body = stack;
        }
        card->Child(body);
        panel->Children().Append(card);
    }

    auto volumeLabel = Text(u"Volume", 14, FontWeights::SemiBold());
    volumeLabel->Margin(Thickness{0, 8, 0, 0});
    panel->Children().Append(volumeLabel);
    f.mute = std::make_shared<Button>();
    f.mute->Content(box_value(u"\uE767"));
    f.mute->FontSize(16);
    f.volume = std::make_shared<Slider>();
    f.volume->Value(65);
    f.volume->VerticalAlignment(VerticalAlignment::Center);
    // Starts as the text of the slider's value of 65; nothing here updates it when the slider
    // changes.
    f.volumeText = Text(u"65", 14);
    f.volumeText->Width(28);
    f.volumeText->TextAlignment(TextAlignment::Right);
    // Button and value label take their own width; the slider gets the star column between them.
    panel->Children().Append(Row({-1, 0, -1}, {f.mute, f.volume, f.volumeText}));

    f.sidetone = std::make_shared<ToggleSwitch>();
    f.sidetone->IsOn(true);
    panel->Children().Append(Row({0, -1}, {Text(u"Sidetone"), f.sidetone}));
    // Not kept in the SampleFlyout, so tests see it only through painting.
    auto surround = std::make_shared<ToggleSwitch>();
    panel->Children().Append(Row({0, -1}, {Text(u"Surround sound"), surround}));

    f.gameMode = std::make_shared<ToggleButton>();
    f.gameMode->Content(box_value(u"Game mode"));
    f.gameMode->IsChecked(true);
    f.gameMode->HorizontalAlignment(HorizontalAlignment::Stretch);
    f.pair = std::make_shared<Button>();
    f.pair->Content(box_value(u"Pair"));
    f.pair->IsEnabled(false);
    f.pair->HorizontalAlignment(HorizontalAlignment::Stretch);
    // Two star columns split the width evenly, with 8 px between the buttons.
    auto toggles = Row({0, 0}, {f.gameMode, f.pair}, 8);
    toggles->Margin(Thickness{0, 4, 0, 0});
    panel->Children().Append(toggles);

    f.open = std::make_shared<Button>();
    f.open->Content(box_value(u"Open Quor"));
    f.open->HorizontalAlignment(HorizontalAlignment::Stretch);
    // Not kept in the SampleFlyout, like the surround switch.
    auto quit = std::make_shared<Button>();
    quit->Content(box_value(u"Quit"));
    quit->HorizontalAlignment(HorizontalAlignment::Stretch);
    panel->Children().Append(Row({0, 0}, {f.open, quit}, 8));
    return f;
}

}  // namespace xui::qt::testing
