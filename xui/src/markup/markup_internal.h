#pragma once

// Shared by the loader's sources (not installed).

#include <memory>
#include <span>
#include <string_view>

#include "xui/metadata.h"

namespace xui::markup {

// Converts markup text to a value of one type.
struct ValueConverter {
    std::u16string_view typeName;
    std::shared_ptr<Object> (*convert)(std::u16string_view text);
    bool shared;  // an immutable box that one document may share between the instances it makes
};

// The converters of brushes, images and URIs (media_convert.cpp).
std::span<const ValueConverter> MediaConverters();

// Whether `eventName` is an event of the layer's class `className` or of one
// of its bases ("Click" of a Button, "SizeChanged" of every element).
bool IsLayerEvent(std::u16string_view className, std::u16string_view eventName);

// The base class name of one of the layer's or the program's registered
// classes, or empty.
hstring RegisteredBaseName(std::u16string_view className);

}  // namespace xui::markup
