#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace utils::uuid {

// A 128-bit identifier, its 16 bytes kept in the order of its text form.
class Uuid {
public:
    virtual ~Uuid();

    // Lower-case hexadecimal in the 8-4-4-4-12 grouping, 36 characters.
    std::string toString() const;

protected:
    Uuid() = default;
    Uuid(const Uuid&) = default;
    Uuid& operator=(const Uuid&) = default;

    std::array<std::uint8_t, 16> bytes_{};
};

// A random (version 4, RFC 4122 variant) identifier.
class UuidV4 : public Uuid {
public:
    // Throws std::runtime_error("Failed to generate UUID V4") when the system
    // cannot supply random bytes.
    UuidV4();
};

}  // namespace utils::uuid
