/*
 * Fills a version 4 UUID from the kernel's random source and writes any UUID as lowercase
 * hexadecimal text; the version and variant bits are set only after every byte is filled.
 */
#include "utils/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace utils::uuid {

Uuid::~Uuid() = default;

std::string Uuid::toString() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes: 32
        // digits and 4 dashes, the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes_[i] >> 4]);
        text.push_back(kDigits[bytes_[i] & 0x0F]);
    }
    return text;
}

UuidV4::UuidV4() {
    std::size_t filled = 0;
    while (filled < bytes_.size()) {
        // getrandom may return fewer bytes than asked, so the loop asks again for the rest; an
        // interrupted call is retried and any other failure throws.
        const ssize_t got = getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("Failed to generate UUID V4");
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

}  // namespace utils::uuid
