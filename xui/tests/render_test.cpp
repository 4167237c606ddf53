// Rendering: what the tree walker draws (offsets, scale, opacity, clipping,
// collapsed elements, dirty areas), the repaint areas a host is told about,
// the headless text metrics and image decoder, and URIs against the app
// folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "xui/image.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/render.h"
#include "xui/shapes.h"
#include "xui/text.h"

namespace {

using xui::Rect;

// Packs the brush colour from one 0xAARRGGBB number: alpha comes from the top byte and blue from
// the low byte, so 0x80FF0000 would be half-transparent red.
std::shared_ptr<xui::SolidColorBrush> BrushOf(std::uint32_t argb) {
    return std::make_shared<xui::SolidColorBrush>(xui::Color{static_cast<std::uint8_t>(argb >> 24),
                                                             static_cast<std::uint8_t>(argb >> 16),
                                                             static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb)});
}

// Keeps only each recorded command's text line, so a test can compare the whole draw sequence with
// one vector equality.
std::vector<std::string> Lines(const xui::RecordingDrawingContext& context) {
    std::vector<std::string> lines;
    for (const auto& c : context.Commands()) lines.push_back(c.Line);
    return lines;
}

struct RecordingHost : xui::IElementHost {
    int layoutNeeded = 0;
    std::vector<Rect> invalidated;
    void OnLayoutNeeded() override { ++layoutNeeded; }
    void OnRenderInvalidated(const Rect& r) override { invalidated.push_back(r); }
    // Merges all collected repaint rectangles into one bounding rectangle, so the checks do not
    // depend on how many separate calls the tree made.
    Rect Union() const {
        Rect all;
        for (const auto& r : invalidated) all = all.Union(r);
        return all;
    }
};

// A small view: a rounded card with a title, a badge scaled by a Viewbox, a
// faded dot and a collapsed element.
struct View {
    std::shared_ptr<xui::Border> card = std::make_shared<xui::Border>();
    std::shared_ptr<xui::StackPanel> stack = std::make_shared<xui::StackPanel>();
    std::shared_ptr<xui::TextBlock> title = std::make_shared<xui::TextBlock>();
    std::shared_ptr<xui::Viewbox> box = std::make_shared<xui::Viewbox>();
    std::shared_ptr<xui::Rectangle> badge = std::make_shared<xui::Rectangle>();
    std::shared_ptr<xui::Ellipse> dot = std::make_shared<xui::Ellipse>();
    std::shared_ptr<xui::TextBlock> hidden = std::make_shared<xui::TextBlock>();

    // The card's padding of 10 leaves 180 of the 200 width for the stack. The title is 17.5 high,
    // the Viewbox 10 and the dot 8, so the content is 35.5 high. With the padding that gives the
    // 55.5 card height the draw tests expect.
    View() {
        card->Background(BrushOf(0xFF202020));
        card->CornerRadius({8, 8, 8, 8});
        card->Padding({10, 10, 10, 10});
        card->Child(stack);
        title->Text(u"Mouse");
        title->Foreground(BrushOf(0xFFFFFFFF));
        badge->Width(40);
        badge->Height(20);
        badge->Fill(BrushOf(0xFF00FF00));
        box->Child(badge);
        box->Height(10);
        box->HorizontalAlignment(xui::HorizontalAlignment::Left);
        dot->Width(8);
        dot->Height(8);
        dot->Fill(BrushOf(0xFFFF0000));
        dot->Opacity(0.5);
        dot->HorizontalAlignment(xui::HorizontalAlignment::Left);
        hidden->Text(u"never drawn");
        hidden->Visibility(xui::Visibility::Collapsed);
        // The collapsed element stays in the stack but takes no space, so the dot sits directly
        // under the Viewbox.
        stack->Children().ReplaceAll({title, box, dot, hidden});
        // Measuring with infinite height lets the card take its natural height, and the arrange
        // then gives it exactly that height at the origin.
        card->Measure({200, xui::kInfinity});
        card->Arrange(Rect(0, 0, 200, card->DesiredSize().Height));
    }
};

TEST(RenderTreeTest, DrawsEachVisibleElementInRootCoordinates) {
    View view;
    xui::RecordingDrawingContext context;
    xui::RenderTree(*view.card, context);
    // The title's 35x17.5 follows from the headless metrics at size 14: five characters at 7 each,
    // and a line height of 17.5. The badge's 40x20 is scaled by 10/20 to fit the Viewbox height,
    // giving 20x10. The dot's alpha of 0xFF halved rounds to 0x80.
    EXPECT_EQ(Lines(context), (std::vector<std::string>{
                                  "fill-rect 0,0 200x55.5 #FF202020 r8",
                                  "text 10,10 35x17.5 #FFFFFFFF \"Mouse\" size14 weight400",
                                  "fill-rect 10,27.5 20x10 #FF00FF00",  // scaled to half by the Viewbox
                                  "fill-ellipse 10,37.5 8x8 #80FF0000",  // opacity 0.5
                              }));
    // A collapsed element is never painted, so it has no painted bounds; the badge's bounds are
    // its scaled rectangle in root coordinates.
    EXPECT_TRUE(view.hidden->LastPaintedBounds().IsEmpty());
    EXPECT_EQ(view.badge->LastPaintedBounds(), Rect(10, 27.5, 20, 10));
}

TEST(RenderTreeTest, ADirtyAreaDrawsOnlyWhatItTouches) {
    View view;
    xui::RecordingDrawingContext context;
    // The dirty band runs from y 36 to 40. It misses the title (10 to 27.5) but touches the badge
    // (27.5 to 37.5), the dot (from 37.5) and the card that contains them all.
    xui::RenderTree(*view.card, context, Rect(0, 36, 30, 4));
    EXPECT_EQ(Lines(context), (std::vector<std::string>{
                                  "fill-rect 0,0 200x55.5 #FF202020 r8",
                                  "fill-rect 10,27.5 20x10 #FF00FF00",
                                  "fill-ellipse 10,37.5 8x8 #80FF0000",
                              }));
}

TEST(RenderTreeTest, AFailingElementIsSkippedAndTheRestIsDrawn) {
    struct Broken : xui::Border {
        // Throwing from OnRender checks that RenderTree keeps a drawing fault inside that one
        // element.
        void OnRender(xui::DrawingContext&) const override { throw std::runtime_error("draw fault"); }
    };
    auto panel = std::make_shared<xui::StackPanel>();
    auto broken = std::make_shared<Broken>();
    broken->Height(5);
    auto after = std::make_shared<xui::Rectangle>();
    after->Height(5);
    after->Fill(BrushOf(0xFF0000FF));
    panel->Children().ReplaceAll({broken, after});
    panel->Measure({10, 20});
    panel->Arrange(Rect(0, 0, 10, 20));
    xui::RecordingDrawingContext context;
    EXPECT_NO_THROW(xui::RenderTree(*panel, context));
    // The broken element's 5-pixel row records nothing. The rectangle after it still appears at y
    // 5, so its layout position is unaffected.
    EXPECT_EQ(Lines(context), (std::vector<std::string>{"fill-rect 0,5 10x5 #FF0000FF"}));
}

TEST(RenderInvalidationTest, AChangeRepaintsOnlyItsOwnArea) {
    View view;
    RecordingHost host;
    // The host must be attached before the layout pass and the first render, so that later changes
    // know where the elements were painted.
    view.card->SetElementHost(&host);
    view.card->UpdateLayout();
    xui::RecordingDrawingContext context;
    xui::RenderTree(*view.card, context);
    // Clears the repaint areas produced by the setup steps, so each following check sees only the
    // effect of its own change.
    host.invalidated.clear();

    // The dot's opacity: its own rectangle only, no layout.
    view.dot->Opacity(1.0);
    // An opacity change only repaints the dot's last painted rectangle and leaves the layout
    // valid.
    EXPECT_EQ(host.Union(), Rect(10, 37.5, 8, 8));
    EXPECT_EQ(view.card->NeedsLayout(), false);

    // A longer title: the title's area; the card keeps its size and is not repainted.
    host.invalidated.clear();
    int before = host.layoutNeeded;
    // A new text changes the title's size, so the host is asked for a layout once.
    view.title->Text(u"Mouse 2");
    EXPECT_EQ(host.layoutNeeded, before + 1);
    view.card->UpdateLayout();
    // The title keeps its line height of 17.5, so the card's height is unchanged. Only the title's
    // arranged row, which is the full 180 content width, is reported.
    EXPECT_EQ(host.Union(), Rect(10, 10, 180, 17.5));  // the title's row, not the card

    // Collapsing an element repaints where it was.
    xui::RenderTree(*view.card, context);
    host.invalidated.clear();
    // Collapsing changes layout. The area to repaint must cover where the dot was last painted,
    // which is why the tree was rendered just before.
    view.dot->Visibility(xui::Visibility::Collapsed);
    view.card->UpdateLayout();
    EXPECT_TRUE(host.Union().Intersects(Rect(10, 37.5, 8, 8)));
    // Detaches the host so that the card does not keep a pointer to this stack-local host after
    // the test ends.
    view.card->SetElementHost(nullptr);
}

TEST(RenderInvalidationTest, ABrushChangeRepaintsHostedTrees) {
    View view;
    RecordingHost host;
    view.card->SetElementHost(&host);
    view.card->UpdateLayout();
    host.invalidated.clear();
    // Changing a property of a brush that an element uses, rather than swapping the brush, must
    // still reach the host of the tree that shows it.
    std::static_pointer_cast<xui::SolidColorBrush>(view.card->Background())->Opacity(0.0);
    EXPECT_FALSE(host.invalidated.empty());
    xui::RecordingDrawingContext context;
    xui::RenderTree(*view.card, context);
    // With the background fully transparent, the first recorded command is the title's text
    // instead of the card's fill.
    EXPECT_EQ(context.Commands().front().Line.rfind("text", 0), 0u);  // the transparent background is not drawn
    view.card->SetElementHost(nullptr);
}

// ---------------------------------------------------------------------------
// Text engine

TEST(HeadlessTextEngineTest, FixedMetrics) {
    xui::HeadlessTextEngine engine;
    xui::FontSpec font;
    font.Size = 12;
    // The headless engine's numbers are fixed: at size 12, four characters measure 24 (half the
    // size each), the line height is 15 and the baseline is 12. SemiBold widens the 24 to 26.4,
    // and empty text measures 0.
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"abcd", font), 24);
    EXPECT_DOUBLE_EQ(engine.LineHeight(font), 15);
    EXPECT_DOUBLE_EQ(engine.Baseline(font), 12);
    font.Weight = xui::FontWeights::SemiBold();
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"abcd", font), 26.4);
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"", font), 0);
}

TEST(HeadlessTextEngineTest, AnInstalledEngineIsUsedAndRemeasures) {
    struct Wide : xui::ITextEngine {
        // Every character is 10 wide, so "abc" measures 30. This differs from the 21 the default
        // engine gives at size 14, so the test can tell which engine measured.
        double MeasureWidth(std::u16string_view text, const xui::FontSpec&) override { return 10.0 * text.size(); }
        double LineHeight(const xui::FontSpec&) override { return 20; }
        double Baseline(const xui::FontSpec&) override { return 16; }
    };
    auto text = std::make_shared<xui::TextBlock>();
    text->Text(u"abc");
    text->UpdateLayout();
    EXPECT_DOUBLE_EQ(text->DesiredSize().Width, 21);
    xui::SetTextEngine(std::make_shared<Wide>());
    // Installing an engine invalidates existing text measurements, so no element keeps sizes
    // computed with the old metrics.
    EXPECT_FALSE(text->IsMeasureValid());
    text->UpdateLayout();
    EXPECT_DOUBLE_EQ(text->DesiredSize().Width, 30);
    EXPECT_DOUBLE_EQ(text->DesiredSize().Height, 20);
    // Passing nullptr returns to the headless engine, and the next layout measures 21 again.
    xui::SetTextEngine(nullptr);
    text->UpdateLayout();
    EXPECT_DOUBLE_EQ(text->DesiredSize().Width, 21);
}

// ---------------------------------------------------------------------------
// Images

std::vector<std::uint8_t> PngHeader(std::uint32_t w, std::uint32_t h) {
    // Builds only the start of a PNG file. The width and height are appended big-endian, four
    // bytes each, after the IHDR tag.
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    b.insert(b.end(), {8, 6, 0, 0, 0});
    return b;
}

// Builds a 54-byte BMP start with a chosen info-header size. Multi-byte values are written
// little-endian from offset 14.
std::vector<std::uint8_t> BmpHeader(std::uint32_t headerSize, std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(14, headerSize);
    // A 12-byte header stores the width and height as 16-bit values at offsets 18 and 20. The
    // other sizes store 32-bit values at 18 and 22, and a negative height is kept as its two's
    // complement.
    if (headerSize == 12) {
        b[18] = static_cast<std::uint8_t>(w);
        b[19] = static_cast<std::uint8_t>(w >> 8);
        b[20] = static_cast<std::uint8_t>(h);
        b[21] = static_cast<std::uint8_t>(h >> 8);
    } else {
        put32(18, static_cast<std::uint32_t>(w));
        put32(22, static_cast<std::uint32_t>(h));
    }
    return b;
}

TEST(HeadlessImageDecoderTest, ReadsSizesFromHeadersAndRefusesTheRest) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int width, height;  // 0: refused
    };
    // Cutting the header to 20 bytes removes the width and height. Overwriting byte 12 breaks the
    // IHDR tag while keeping the length.
    auto truncated = PngHeader(32, 32);
    truncated.resize(20);
    auto notIhdr = PngHeader(32, 32);
    notIhdr[12] = 'X';
    // A negative BMP height must still give a positive pixel height (200). Zero, 0x7FFFFFFF, an
    // unknown header size of 20, non-image bytes and empty input must all give nullptr rather than
    // an image.
    const Row rows[] = {
        {"png", PngHeader(48, 32), 48, 32},
        {"bmp info header", BmpHeader(40, 350, 200), 350, 200},
        {"bmp top-down rows", BmpHeader(40, 350, -200), 350, 200},
        {"bmp core header", BmpHeader(12, 16, 24), 16, 24},
        {"bmp v5 header", BmpHeader(124, 7, 9), 7, 9},
        {"truncated png", truncated, 0, 0},
        {"png without IHDR", notIhdr, 0, 0},
        {"zero width", PngHeader(0, 32), 0, 0},
        {"absurd size", PngHeader(0x7FFFFFFF, 2), 0, 0},
        {"bmp with an unknown header", BmpHeader(20, 5, 5), 0, 0},
        {"no image", {'h', 'e', 'l', 'l', 'o'}, 0, 0},
        {"nothing", {}, 0, 0},
    };
    xui::HeadlessImageDecoder decoder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the header is given, so the decoder gets the sizes without any pixel data.
        auto image = decoder.DecodeBytes(row.bytes);
        if (row.width == 0) {
            EXPECT_EQ(image, nullptr);
        } else {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->PixelWidth(), row.width);
            EXPECT_EQ(image->PixelHeight(), row.height);
        }
    }
}

// An image from encoded bytes (the window's picture of the desktop) is
// decoded once, when it is set, and only the decoded image is held: laying
// it out and drawing it decode nothing, and a decoder installed later
// (nothing to decode again from) leaves it as it is.
TEST(BitmapImageTest, EncodedBytesAreDecodedOnceWhenSet) {
    // Counts DecodeBytes calls and hands the bytes to the headless decoder, so sizes stay real
    // while the decodes are counted.
    struct Counting : xui::IImageDecoder {
        std::shared_ptr<const xui::DecodedImage> DecodeFile(const std::string&) override { return nullptr; }
        std::shared_ptr<const xui::DecodedImage> DecodeBytes(const std::vector<std::uint8_t>& bytes) override {
            ++decodes;
            return xui::HeadlessImageDecoder().DecodeBytes(bytes);
        }
        int decodes = 0;
    };
    auto decoder = std::make_shared<Counting>();
    xui::SetImageDecoder(decoder);
    auto bitmap = std::make_shared<xui::BitmapImage>();
    // Setting bytes decodes at once. Measuring and rendering afterwards must not raise the count
    // above 1.
    bitmap->SetSource(BmpHeader(40, 350, 516));
    EXPECT_EQ(decoder->decodes, 1);
    auto image = std::make_shared<xui::Image>();
    image->Stretch(xui::Stretch::None);
    image->Source(bitmap);
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Width, 350);
    EXPECT_DOUBLE_EQ(image->DesiredSize().Height, 516);
    xui::RecordingDrawingContext context;
    xui::RenderTree(*image, context);
    ASSERT_EQ(context.Commands().size(), 1u);
    EXPECT_EQ(context.Commands()[0].Kind, "image");
    EXPECT_EQ(decoder->decodes, 1);

    // Installing a new decoder and re-measuring must not decode again. The held decoded image
    // keeps the 350x516 size, and the new decoder's count stays 0.
    auto later = std::make_shared<Counting>();
    xui::SetImageDecoder(later);
    image->InvalidateMeasure();
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Height, 516);
    EXPECT_EQ(bitmap->PixelWidth(), 350);
    EXPECT_EQ(later->decodes, 0);

    // A new picture replaces the old one; bytes that do not decode leave
    // no image (and are not tried again).
    bitmap->SetSource(BmpHeader(40, 44, 65));
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Width, 44);
    // The bytes 1, 2, 3 do not decode. The image then measures 0, and the later layout pass does
    // not call the decoder again.
    bitmap->SetSource({1, 2, 3});
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Width, 0);
    EXPECT_EQ(bitmap->PixelWidth(), 0);
    // Two decodes: one for the 44x65 bytes and one for the bytes that failed.
    EXPECT_EQ(later->decodes, 2);
    // Resets the process-wide decoder so other tests get the default again.
    xui::SetImageDecoder(nullptr);
}

// Each test gets a fresh app folder under the temp directory and points the library at it. The
// previous folder is saved first and restored before the files are deleted.
class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps concurrent test processes from sharing or
        // deleting each other's folders.
        folder = std::filesystem::temp_directory_path() / ("xui_app_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "components");
        Write(folder / "battery_50.png", PngHeader(40, 24));
        Write(folder / "battery_50_dark.png", PngHeader(40, 24));
        Write(folder / "name with space.png", PngHeader(2, 2));
        previous = xui::AppFolder();
        xui::SetAppFolder(folder.string());
    }
    void TearDown() override {
        xui::SetAppFolder(previous);
        std::filesystem::remove_all(folder);
    }
    static void Write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
        // Binary mode writes the header bytes unchanged.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path folder;
    std::string previous;
};

TEST_F(AppFolderTest, UrisResolveInsideTheAppFolderOnly) {
    struct Row {
        const char16_t* uri;
        std::string expected;  // empty: not resolvable
    };
    const Row rows[] = {
        {u"ms-appx:///battery_50.png", "/battery_50.png"},
        {u"ms-appx:///components/SliderControl.xaml", "/components/SliderControl.xaml"},
        {u"MS-APPX:///battery_50.png", "/battery_50.png"},
        {u"ms-appx:///name%20with%20space.png", "/name with space.png"},
        {u"ms-appx:///../etc/passwd", ""},
        {u"ms-appx:///components/../../x.png", ""},
        {u"ms-appx:///bad%2", ""},
        {u"ms-appx:///nul%00.png", ""},
        {u"ms-appx:///", ""},
        {u"https://example.invalid/a.png", ""},
    };
    for (const Row& row : rows) {
        // Constructing a Uri must succeed for all of these. Only ResolveUriToPath decides whether
        // a path exists.
        xui::Uri uri(row.uri);
        auto path = xui::ResolveUriToPath(uri);
        // Traces the URI's length, which tells the failing row apart without printing its
        // characters.
        SCOPED_TRACE(xui::hstring(row.uri).size());
        if (row.expected.empty()) {
            EXPECT_FALSE(path.has_value());
        } else {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(*path, folder.string() + row.expected);
        }
    }
    // A file URI resolves to its own path, outside the app folder.
    EXPECT_EQ(xui::ResolveUriToPath(xui::Uri(u"file:///tmp/x.png")), std::optional<std::string>("/tmp/x.png"));
    // Empty text, a text without a scheme, a scheme starting with a digit, an empty scheme and a
    // newline inside the URI are all rejected by the constructor with E_INVALIDARG.
    for (auto bad : {u"", u"battery_50.png", u"1abc:/x", u":nothing", u"ms-appx:///a\nb"}) {
        try {
            xui::Uri uri(bad);
            ADD_FAILURE() << "accepted";
        } catch (const xui::hresult_error& e) {
            EXPECT_EQ(e.code(), xui::E_INVALIDARG);
        }
    }
    // The query and fragment are not part of Path.
    xui::Uri parsed(u"ms-appx:///components/a.xaml?x#y");
    EXPECT_EQ(parsed.SchemeName(), u"ms-appx");
    EXPECT_EQ(parsed.Path(), u"/components/a.xaml");
}

TEST_F(AppFolderTest, ImagesAndIconsTakeTheirImagesNaturalSize) {
    auto uri = std::make_shared<xui::Uri>(u"ms-appx:///battery_50.png");
    // Constructing a BitmapImage from a URI reads the file right away, so its pixel width is known
    // before any layout.
    auto bitmap = std::make_shared<xui::BitmapImage>(uri);
    EXPECT_EQ(bitmap->PixelWidth(), 40);
    auto image = std::make_shared<xui::Image>();
    image->Source(bitmap);
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Width, 40);
    EXPECT_DOUBLE_EQ(image->DesiredSize().Height, 24);
    // With only the height set, the image keeps its 40:24 ratio: 12 times 40/24 gives a width of
    // 20.
    image->Height(12);  // uniform: the width follows
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Width, 20);

    // A new source re-measures the image that shows it.
    bitmap->SetSource(PngHeader(10, 100));
    // Setting bytes clears the URI source. The image that shows the bitmap is invalidated, and at
    // height 12 the 10x100 picture measures 12 times 10/100, which is 1.2.
    EXPECT_EQ(bitmap->UriSource(), nullptr);
    EXPECT_FALSE(image->IsMeasureValid());
    image->UpdateLayout();
    EXPECT_DOUBLE_EQ(image->DesiredSize().Width, 1.2);

    auto icon = std::make_shared<xui::BitmapIcon>();
    // The icon takes the 40x24 size of the file it points to and draws it as one image command.
    icon->UriSource(std::make_shared<xui::Uri>(u"ms-appx:///battery_50_dark.png"));
    icon->UpdateLayout();
    EXPECT_DOUBLE_EQ(icon->DesiredSize().Width, 40);
    xui::RecordingDrawingContext context;
    xui::RenderTree(*icon, context);
    ASSERT_EQ(context.Commands().size(), 1u);
    EXPECT_EQ(context.Commands()[0].Kind, "image");

    // A missing file or an unusable location shows nothing and measures 0.
    icon->UriSource(std::make_shared<xui::Uri>(u"ms-appx:///missing.png"));
    // A file that does not exist, or no URI at all, leaves the icon with nothing to show, so it
    // measures 0 wide.
    icon->UpdateLayout();
    EXPECT_DOUBLE_EQ(icon->DesiredSize().Width, 0);
    icon->UriSource(nullptr);
    icon->UpdateLayout();
    EXPECT_DOUBLE_EQ(icon->DesiredSize().Width, 0);
}

}  // namespace
