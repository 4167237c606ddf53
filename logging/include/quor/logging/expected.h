#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "utils/error.h"

namespace quor::logging {

// Either a value or the error that stands in its place.
template <class T>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(utils::Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // Only when has_value().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    // Only when !has_value().
    const utils::Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, utils::Error> state_;
};

// Success without a value, or an error.
template <>
class Expected<void> {
public:
    Expected() = default;
    Expected(utils::Error error) : error_(std::move(error)) {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    // Only when !has_value().
    const utils::Error& error() const { return *error_; }

private:
    std::optional<utils::Error> error_;
};

}  // namespace quor::logging
