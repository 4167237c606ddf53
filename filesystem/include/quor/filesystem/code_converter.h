#pragma once

// The package's converters between 8-bit text in a code page and wide text.
// They are the utilities' converters under the names this package gives
// them (the same types, not copies), so a converter made under one name
// serves wherever the other is expected.
//
// UTF-8 (page 65001) is the only code page this platform has: there is no
// ANSI or OEM page for file functions here, so no converter to or from one.

#include "utils/string.h"

namespace quor::filesystem {

// Wide-to-narrow conversion facet with the two whole-text operations.
using CodeConverterBase = utils::string::CodeConverterBase;
// A converter between bytes in a decode/encode page and wide text.
using CodeConverterImpl = utils::string::CodeConverterImpl;
// UTF-8 in both directions.
using CodeConverterUtf = utils::string::CodeConverterUtf;

}  // namespace quor::filesystem
