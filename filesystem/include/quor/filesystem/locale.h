#pragma once

#include <locale>

namespace quor::util {

// The process's UTF-8 locale: on the first call a copy of the global locale of
// that moment whose wide-to-narrow conversion facet converts UTF-8. Built
// once (first calls are serialised) and kept until exit; every call returns
// the same object. Nothing is installed: the global locale and every stream
// stay as they are.
const std::locale& set_utf8_locale();

}  // namespace quor::util
