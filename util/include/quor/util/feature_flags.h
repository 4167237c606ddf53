#pragma once

#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quor/util/singleton.h"

namespace quor::util::feature_flags {

// The process-wide store of feature flags: named booleans read from the flag
// file. Every query brings its own default, which answers for a flag the file
// did not set. Names are compared byte for byte (case-sensitive). Safe to use
// from any thread.
//
// Made through singleton<features>::create_instance() and reached through
// singleton<features>::instance().
class features : public singleton<features> {
public:
    // Stores `value` under `name`, replacing an earlier value.
    void set_enabled(std::string_view name, bool value);
    // The stored value of `name`, or `default_value` when it was never set.
    bool is_enabled(std::string_view name, bool default_value) const;

private:
    friend class singleton<features>;
    features() = default;

    std::unordered_map<std::string, bool> flags_;
    mutable std::mutex mutex_;
};

// Finds `fileName` next to the executable or in the nearest folder above it,
// reads it and stores its flags in the features instance. A missing instance,
// executable path or file, or an unreadable file, leaves the store as it is;
// nothing is reported.
void loadFeatureFile(const std::string& fileName);

// Reads flag lines from `input` into the features instance (if it exists).
// A line is `name = value`: the name is at least two characters of letters,
// digits, blanks, dots and underscores that begins and ends with a letter or
// digit; the value is 0/1, false/true, off/on or no/yes in any case. Blanks
// are allowed around '=' and after the value (a '\r' before the line end is
// one), nowhere else. Any other line is skipped. Later lines win.
void parseFeatureFile(std::istream& input);

// The path (UTF-8) of `fileName` in `startDirectory` or, with
// `searchParents`, in the nearest folder above it that has one. No value when
// the start directory is empty, when no folder up to the root has the file,
// or when a candidate cannot be tested (the search stops there).
std::optional<std::string> findFeatureFile(const std::string& fileName, bool searchParents,
                                           const std::string& startDirectory);

}  // namespace quor::util::feature_flags
