/*
 * Holds the layout scale for stretched content, the brushes and their effective colour, and the
 * parsing of absolute URIs into scheme, host and path. A URI's path is resolved to a file on disk
 * either under the app folder (ms-appx) or as a local file. Decoded images are kept in a
 * process-wide cache keyed by that file path. The cache holds only weak references and is emptied
 * whenever the render services' generation changes. BitmapImage builds on this: it decodes lazily
 * from its UriSource once per generation, or decodes at once from bytes handed to SetSource and
 * keeps that result.
 */
#include "xui/media.h"

#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <unistd.h>

#include "internal.h"
#include "utils/log.h"
#include "utils/string.h"
#include "xui/render.h"

namespace xui {

namespace detail {
void RepaintAllHostedTrees();  // element.cpp
}

// Returns per-axis scale factors. Example: available 200x100, content 50x50 gives raw factors 4
// and 2; Uniform makes both 2, UniformToFill makes both 4, and DownOnly then caps each at 1.
Size ComputeStretchScale(Size available, Size content, Stretch stretch, StretchDirection direction) noexcept {
    double sx = 1, sy = 1;
    bool constrainedW = std::isfinite(available.Width), constrainedH = std::isfinite(available.Height);
    // With Stretch::None, or with no finite size on either axis, the factors stay 1 and 1.
    if (stretch != Stretch::None && (constrainedW || constrainedH)) {
        sx = content.Width > 0 ? available.Width / content.Width : 0;
        sy = content.Height > 0 ? available.Height / content.Height : 0;
        // When only one axis is bounded, the unbounded one copies the other's factor, so the
        // content scales uniformly whatever the stretch mode is.
        if (!constrainedW) {
            sx = sy;
        } else if (!constrainedH) {
            sy = sx;
        } else if (stretch == Stretch::Uniform) {
            sx = sy = std::min(sx, sy);
        } else if (stretch == Stretch::UniformToFill) {
            sx = sy = std::max(sx, sy);
        }
        // No content in one direction: scale by the other (or not at all).
        if (content.Width <= 0) sx = content.Height > 0 ? sy : 1;
        if (content.Height <= 0) sy = content.Width > 0 ? sx : 1;
        if (direction == StretchDirection::UpOnly) {
            sx = std::max(1.0, sx);
            sy = std::max(1.0, sy);
        } else if (direction == StretchDirection::DownOnly) {
            sx = std::min(1.0, sx);
            sy = std::min(1.0, sy);
        }
    }
    // A last guard keeps callers from multiplying sizes by infinity or NaN.
    if (!std::isfinite(sx)) sx = 1;
    if (!std::isfinite(sy)) sy = 1;
    return Size{sx, sy};
}

// ---------------------------------------------------------------------------
// Brushes

const DependencyPropertyPtr& Brush::OpacityProperty() {
    // Opacity defaults to 1.0. It declares no layout or render effect, so repainting depends on
    // OnPropertyChanged below.
    static const auto p = detail::LayerProperty<double>(u"Opacity", u"Double", u"Microsoft.UI.Xaml.Media.Brush",
                                                        box_value(1.0), PropertyEffects::None);
    return p;
}
// Unchecked reads the stored box as a double without a type check, since the property only ever
// holds doubles.
double Brush::Opacity() const { return detail::Unchecked<double>(PeekValue(*OpacityProperty())); }
void Brush::Opacity(double value) { SetValue(OpacityProperty(), box_value(value)); }

void Brush::OnPropertyChanged(const DependencyPropertyChangedEventArgs&) {
    // A brush being built (not yet shared) is drawn nowhere yet.
    if (!weak_from_this().expired()) detail::RepaintAllHostedTrees();
}

// Color defaults to a value-initialized Color and, like Opacity, repaints through
// Brush::OnPropertyChanged.
const DependencyPropertyPtr& SolidColorBrush::ColorProperty() {
    static const auto p = detail::LayerProperty<xui::Color>(u"Color", u"Windows.UI.Color",
                                                            u"Microsoft.UI.Xaml.Media.SolidColorBrush",
                                                            box_value(xui::Color{}), PropertyEffects::None);
    return p;
}
SolidColorBrush::SolidColorBrush() = default;
// The SetValue in this constructor runs while weak_from_this() is still expired, so it never
// triggers the repaint.
SolidColorBrush::SolidColorBrush(xui::Color color) { SetValue(ColorProperty(), box_value(color)); }
xui::Color SolidColorBrush::Color() const { return detail::Unchecked<xui::Color>(PeekValue(*ColorProperty())); }
void SolidColorBrush::Color(xui::Color value) { SetValue(ColorProperty(), box_value(value)); }

// Multiplies the alpha by the opacity clamped to 0..1. Example: A 200 with opacity 0.5 gives
// lround(100.0), which is 100.
std::optional<xui::Color> SolidColorBrush::PaintColor() const {
    xui::Color c = Color();
    double opacity = std::clamp(Opacity(), 0.0, 1.0);
    // std::clamp passes NaN through unchanged, so this check is needed after the clamp to treat
    // NaN as fully opaque.
    if (std::isnan(opacity)) opacity = 1;
    c.A = static_cast<std::uint8_t>(std::lround(c.A * opacity));
    return c;
}

// A null brush yields no colour, and DrawChrome then draws nothing for it.
std::optional<Color> BrushColor(const std::shared_ptr<Brush>& brush) {
    if (!brush) return std::nullopt;
    return brush->PaintColor();
}

// ---------------------------------------------------------------------------
// URIs

namespace {
// The first scheme character must be an ASCII letter; later ones may also be digits, '+', '-' or
// '.'.
bool IsSchemeChar(char16_t c, bool first) {
    bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}
}  // namespace

Uri::Uri(std::u16string_view text) : raw_(text) {
    std::size_t colon = raw_.find(u':');
    // Text with no colon, or with a colon first (as in ":x"), has no scheme and is refused.
    if (raw_.empty() || colon == hstring::npos || colon == 0) {
        throw hresult_invalid_argument(u"The text is not an absolute URI.");
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(raw_[i], i == 0)) throw hresult_invalid_argument(u"The text is not an absolute URI.");
    }
    // Control characters are refused anywhere in the text, not only in the scheme.
    for (char16_t c : raw_) {
        if (c < 0x20 || c == 0x7F) throw hresult_invalid_argument(u"The URI holds a control character.");
    }
    scheme_ = raw_.substr(0, colon);
    // Only ASCII letters are lowered, so "HTTP" and "http" compare equal through SchemeName().
    for (auto& c : scheme_) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    hstring rest = raw_.substr(colon + 1);
    if (rest.rfind(u"//", 0) == 0) {
        std::size_t slash = rest.find(u'/', 2);
        host_ = rest.substr(2, slash == hstring::npos ? hstring::npos : slash - 2);
        path_ = slash == hstring::npos ? hstring(u"/") : rest.substr(slash);
    } else {
        path_ = rest;
    }
    // The query and fragment are not part of the path.
    std::size_t cut = path_.find_first_of(u"?#");
    if (cut != hstring::npos) path_.resize(cut);
}

namespace {
// appFolder and appFolderSet are guarded by this mutex and are written by both SetAppFolder and
// the first AppFolder call.
std::mutex appFolderMutex;
std::string appFolder;
bool appFolderSet = false;

// readlink writes no terminating NUL, so its byte count n bounds the string. "/usr/bin/app" gives
// "/usr/bin", "/app" gives "/", and a failed readlink gives ".".
std::string ExecutableFolder() {
    char buffer[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Decodes %XX escapes; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the '%': "%4" at the end of the text fails.
        if (i + 2 >= text.size()) return std::nullopt;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        // Example: "%41" decodes to 'A', while "%00" and "%G1" make the whole decode fail.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}
}  // namespace

// Trailing slashes are trimmed but a lone "/" is kept, so "/opt/app//" becomes "/opt/app".
void SetAppFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::lock_guard lock(appFolderMutex);
    appFolder = std::move(folder);
    appFolderSet = true;
}

// The first call without an earlier SetAppFolder caches the executable's folder. Later
// SetAppFolder calls still replace it.
std::string AppFolder() {
    std::lock_guard lock(appFolderMutex);
    if (!appFolderSet) {
        appFolder = ExecutableFolder();
        appFolderSet = true;
    }
    return appFolder;
}

// Returns no path when decoding fails, when the path is empty or has a ".." segment, or when the
// scheme is neither ms-appx nor a local file URI.
std::optional<std::string> ResolveUriToPath(const Uri& uri) {
    auto decoded = PercentDecode(utils::string::utf16ToUtf8(uri.Path()));
    if (!decoded || decoded->empty()) return std::nullopt;
    const std::string& path = *decoded;
    // No segment may climb ("..") out of the folder.
    std::size_t start = 0;
    // Walks each '/'-separated segment, including the empty one after a trailing slash. Only a
    // segment that is exactly ".." rejects; "..." or "a..b" pass.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
        start = end + 1;
    }
    if (uri.SchemeName() == u"ms-appx") {
        std::string relative = path;
        while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
        if (relative.empty()) return std::nullopt;
        return AppFolder() + "/" + relative;
    }
    // A file URI resolves only with no host or with "localhost" and an absolute path, which is
    // returned unchanged.
    if (uri.SchemeName() == u"file" && (uri.Host().empty() || uri.Host() == u"localhost") && path.front() == '/') {
        return path;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Image sources

void ImageSource::RaiseChanged() const { changed_.raise("image source change"); }

namespace {
// Maps a resolved file path to its decoded image. Weak entries let an image go once no BitmapImage
// or renderer holds it.
struct DecodeCache {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::map<std::string, std::weak_ptr<const DecodedImage>> images;
};
DecodeCache& decodeCache() {
    // The cache is allocated once and never destroyed, so calls made while statics are being torn
    // down still find it.
    static auto* cache = new DecodeCache();
    return *cache;
}
}  // namespace

std::shared_ptr<const DecodedImage> DecodeUri(const Uri& uri) {
    auto path = ResolveUriToPath(uri);
    if (!path) {
        QUOR_LOG_WARN("Image location cannot be used: %s", utils::string::utf16ToUtf8(uri.RawUri()).c_str());
        return nullptr;
    }
    DecodeCache& cache = decodeCache();
    std::uint64_t generation = RenderServicesGeneration();
    {
        std::lock_guard lock(cache.mutex);
        // A new render services generation drops every entry, so images decoded for earlier
        // services are not handed out.
        if (cache.generation != generation) {
            cache.images.clear();
            cache.generation = generation;
        }
        auto it = cache.images.find(*path);
        if (it != cache.images.end()) {
            // An expired entry falls through and is decoded again.
            if (auto image = it->second.lock()) return image;
        }
    }
    // Decoding runs outside the lock. Two threads may both decode the same path, and the later
    // store replaces the earlier one.
    auto image = GetImageDecoder().DecodeFile(*path);
    if (!image) {
        QUOR_LOG_WARN("Image could not be loaded: %s", path->c_str());
        return nullptr;
    }
    std::lock_guard lock(cache.mutex);
    cache.images[*path] = image;
    return image;
}

// UriSource defaults to null; a change resets the decode through OnPropertyChanged.
const DependencyPropertyPtr& BitmapImage::UriSourceProperty() {
    static const auto p = detail::LayerProperty<Uri>(u"UriSource", u"Windows.Foundation.Uri",
                                                     u"Microsoft.UI.Xaml.Media.Imaging.BitmapImage", nullptr,
                                                     PropertyEffects::None);
    return p;
}

BitmapImage::BitmapImage() = default;
// A null URI leaves the property at its default instead of setting a local null value.
BitmapImage::BitmapImage(const std::shared_ptr<Uri>& uriSource) {
    if (uriSource) SetValue(UriSourceProperty(), uriSource);
}

std::shared_ptr<Uri> BitmapImage::UriSource() const { return std::static_pointer_cast<Uri>(GetValue(UriSourceProperty())); }
void BitmapImage::UriSource(const std::shared_ptr<Uri>& value) { SetValue(UriSourceProperty(), value); }

// Clearing a local UriSource raises OnPropertyChanged, which resets and raises a change. The image
// is then reset again and marked as coming from bytes, so later calls to Decoded() return this
// result without reading a URI.
void BitmapImage::SetSource(std::vector<std::uint8_t> bytes) {
    // Taken out of the argument so that they go as soon as they are decoded.
    const std::vector<std::uint8_t> encoded = std::move(bytes);
    if (HasLocalValue(UriSourceProperty())) ClearValue(UriSourceProperty());  // resets the decode
    Reset();
    fromBytes_ = true;
    attempted_ = true;
    decodedGeneration_ = RenderServicesGeneration();
    decoded_ = GetImageDecoder().DecodeBytes(encoded);
    if (!decoded_) QUOR_LOG_WARN("Image could not be decoded from %zu bytes", encoded.size());
    RaiseChanged();
}

// Any new UriSource drops the cached result, so the next Decoded() call decodes the new location.
void BitmapImage::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    if (args.Property() == UriSourceProperty()) {
        Reset();
        RaiseChanged();
    }
}

void BitmapImage::Reset() {
    fromBytes_ = false;
    decoded_.reset();
    attempted_ = false;
}

// Decodes at most once per render services generation. A failed decode is remembered through
// attempted_, so it is retried only after the generation or the UriSource changes.
std::shared_ptr<const DecodedImage> BitmapImage::Decoded() const {
    // Bytes are gone once decoded: what came of them stays.
    if (fromBytes_) return decoded_;
    std::uint64_t generation = RenderServicesGeneration();
    if (attempted_ && decodedGeneration_ == generation) return decoded_;
    attempted_ = true;
    decodedGeneration_ = generation;
    decoded_.reset();
    if (auto uri = UriSource()) decoded_ = DecodeUri(*uri);
    return decoded_;
}

// Both pixel sizes can trigger a decode. They report 0 when there is no source or decoding failed.
int BitmapImage::PixelWidth() const {
    auto image = Decoded();
    return image ? image->PixelWidth() : 0;
}

int BitmapImage::PixelHeight() const {
    auto image = Decoded();
    return image ? image->PixelHeight() : 0;
}

}  // namespace xui
