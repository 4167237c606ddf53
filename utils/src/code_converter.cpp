/*
 * Converts between UTF-8 bytes and wide text, both for whole texts (to_wide, to_bytes) and as the
 * std::codecvt hooks a locale calls, with the per-character UTF-8 work done by the detail helpers
 * from utf.h. Each entry point checks its pointers and lengths first, then the code page, and only
 * then converts. Failures never throw: they come back as an empty string or a codecvt error, with
 * errno telling why. The hooks keep no state between calls, so the mbstate_t argument is ignored
 * and a character split across inputs is simply left unconsumed.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include "utf.h"
#include "utils/string.h"

namespace utils::string {

CodeConverterBase::CodeConverterBase(std::size_t refs) : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

CodeConverterBase::~CodeConverterBase() = default;

CodeConverterImpl::CodeConverterImpl(std::size_t refs, std::uint32_t decodePage, std::uint32_t encodePage)
    : CodeConverterBase(refs), decodePage_(decodePage), encodePage_(encodePage) {}

CodeConverterImpl::~CodeConverterImpl() = default;

CodeConverterUtf::CodeConverterUtf(std::size_t refs) : CodeConverterImpl(refs, kUtf8, kUtf8) {}

std::wstring CodeConverterImpl::to_wide(const char* bytes, std::ptrdiff_t length) const {
    if (bytes == nullptr || length < -1) {
        errno = EINVAL;
        return {};
    }
    // -1: the text ends at its terminating zero, which is not part of it.
    std::size_t size = length == -1 ? std::strlen(bytes) : static_cast<std::size_t>(length);
    // Only an explicit length of 0 takes this exit with errno 0; an empty text passed with -1
    // gives size 0 but still goes through the page check and the decoder.
    if (length == 0) {
        errno = 0;
        return {};
    }
    // Because the empty-input exit comes first, a zero-length conversion succeeds even on an
    // unsupported page.
    if (decodePage_ != kUtf8) {
        errno = EINVAL;
        return {};
    }
    // With -1, strlen never counts the zero, so this only matters for explicit lengths: "ab"
    // passed with length 3 (terminator included) converts to two wide characters.
    if (size > 0 && bytes[size - 1] == '\0') --size;
    try {
        std::wstring result;
        if (!detail::utf8ToUtf32(bytes, size, result)) {
            errno = EILSEQ;
            return {};
        }
        return result;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (const std::length_error&) {
        errno = EINVAL;
    }
    return {};
}

std::string CodeConverterImpl::to_bytes(const wchar_t* text, std::ptrdiff_t length) const {
    if (text == nullptr || length < -1) {
        errno = EINVAL;
        return {};
    }
    std::size_t size = length == -1 ? std::wcslen(text) : static_cast<std::size_t>(length);
    if (length == 0) {
        errno = 0;
        return {};
    }
    if (encodePage_ != kUtf8) {
        errno = EINVAL;
        return {};
    }
    // As in to_wide: a counted trailing L'\0' is dropped before encoding.
    if (size > 0 && text[size - 1] == L'\0') --size;
    try {
        std::string result;
        if (!detail::utf32ToUtf8(text, size, result)) {
            errno = EILSEQ;
            return {};
        }
        return result;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (const std::length_error&) {
        errno = EINVAL;
    }
    return {};
}

bool CodeConverterImpl::do_always_noconv() const noexcept {
    errno = 0;
    return false;
}

int CodeConverterImpl::do_max_length() const noexcept {
    return 6;
}

int CodeConverterImpl::do_encoding() const noexcept {
    errno = 0;
    return 0;  // variable width
}

std::codecvt_base::result CodeConverterImpl::do_in(state_type&, const extern_type* from,
                                                   const extern_type* fromEnd, const extern_type*& fromNext,
                                                   intern_type* to, intern_type* toEnd,
                                                   intern_type*& toNext) const {
    fromNext = from;
    toNext = to;
    // fromNext and toNext were already set to the starts, so on these early errors the caller sees
    // nothing consumed and nothing written.
    if (from == nullptr || fromEnd == nullptr || to == nullptr || toEnd == nullptr) {
        errno = EFAULT;
        return error;
    }
    if (fromEnd < from || toEnd < to || decodePage_ != kUtf8) {
        errno = EINVAL;
        return error;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(from);
    const auto* end = reinterpret_cast<const unsigned char*>(fromEnd);
    result outcome = ok;
    while (p != end) {
        // Output space runs out before input does: partial, and fromNext below is left at the
        // first byte not yet converted.
        if (toNext == toEnd) {
            outcome = partial;
            break;
        }
        char32_t cp;
        const int n = detail::decodeUtf8(p, end, cp);
        // Wide characters written before the bad sequence stay in the output; fromNext points at
        // the sequence's first byte.
        if (n == detail::kInvalid) {
            fromNext = reinterpret_cast<const extern_type*>(p);
            errno = EILSEQ;
            return error;
        }
        if (n == detail::kTruncated) {  // the rest of the character comes with the next input
            outcome = partial;
            break;
        }
        *toNext++ = static_cast<intern_type>(cp);
        p += n;
    }
    fromNext = reinterpret_cast<const extern_type*>(p);
    // The trailing zero is written only when room is left and is not counted in toNext.
    if (toNext != toEnd) *toNext = L'\0';
    return outcome;
}

std::codecvt_base::result CodeConverterImpl::do_out(state_type&, const intern_type* from,
                                                    const intern_type* fromEnd, const intern_type*& fromNext,
                                                    extern_type* to, extern_type* toEnd,
                                                    extern_type*& toNext) const {
    fromNext = from;
    toNext = to;
    if (from == nullptr || fromEnd == nullptr || to == nullptr || toEnd == nullptr) {
        errno = EFAULT;
        return error;
    }
    if (fromEnd < from || toEnd < to || encodePage_ != kUtf8) {
        errno = EINVAL;
        return error;
    }
    result outcome = ok;
    const intern_type* p = from;
    for (; p != fromEnd; ++p) {
        // A negative value, a surrogate or a value above U+10FFFF stops the conversion before any
        // of its bytes are written.
        if (*p < 0 || !detail::isScalarValue(static_cast<char32_t>(*p))) {
            fromNext = p;
            errno = EILSEQ;
            return error;
        }
        char buffer[4];
        const char* bufferEnd = detail::encodeUtf8(static_cast<char32_t>(*p), buffer);
        const auto needed = bufferEnd - buffer;
        // A character is written only whole: with 2 bytes of room left and a 3-byte character
        // next, the loop stops with partial and fromNext on that character.
        if (toEnd - toNext < needed) {
            outcome = partial;
            break;
        }
        toNext = std::copy(static_cast<const char*>(buffer), bufferEnd, toNext);
    }
    fromNext = p;
    if (toNext != toEnd) *toNext = '\0';
    return outcome;
}

std::codecvt_base::result CodeConverterImpl::do_unshift(state_type&, extern_type* to, extern_type*,
                                                        extern_type*& toNext) const {
    // Nothing to emit, since the conversion keeps no shift state.
    errno = 0;
    toNext = to;
    return noconv;
}

int CodeConverterImpl::do_length(state_type&, const extern_type* from, const extern_type* fromEnd,
                                 std::size_t max) const {
    // A zero limit answers 0 before any pointer check, so null pointers are accepted then.
    if (max == 0) {
        errno = 0;
        return 0;
    }
    if (from == nullptr || fromEnd == nullptr) {
        errno = EFAULT;
        return 0;
    }
    if (fromEnd < from || decodePage_ != kUtf8) {
        errno = EINVAL;
        return 0;
    }
    // The number of input bytes that make at most `max` wide characters.
    const auto* begin = reinterpret_cast<const unsigned char*>(from);
    const auto* p = begin;
    const auto* end = reinterpret_cast<const unsigned char*>(fromEnd);
    const auto limit = static_cast<std::ptrdiff_t>(INT_MAX);
    std::size_t characters = 0;
    while (p != end && characters < max) {
        char32_t cp;
        const int n = detail::decodeUtf8(p, end, cp);
        // Counting stops at the first sequence the decoder does not accept, or before the total
        // would pass INT_MAX, so the cast below cannot overflow. Example: bytes 61 C3 A9 ("aé")
        // give 1 for max 1 and 3 for max 2.
        if (n <= 0 || (p - begin) + n > limit) break;
        p += n;
        ++characters;
    }
    return static_cast<int>(p - begin);
}

}  // namespace utils::string
