#include "quor/filesystem/locale.h"

#include "utils/string.h"

namespace quor::util {

const std::locale& set_utf8_locale() {
    // Reference count 0: the locale owns the facet and frees it with itself.
    static const std::locale locale(std::locale(), new utils::string::CodeConverterUtf(0));
    return locale;
}

}  // namespace quor::util
