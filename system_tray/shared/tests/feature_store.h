#pragma once

#include <map>
#include <string>

#include "quor/util/feature_flags.h"

namespace quor_system_tray_shared_test {

// The process-wide feature-flag store for one test: made (or left away) as
// the test asks and torn down at the end, so no flag leaks into the next test.
class FeatureStore {
public:
    using Flags = std::map<std::string, bool>;
    using Store = quor::util::feature_flags::features;

    // `exists` false: no store at all for this test.
    explicit FeatureStore(const Flags& flags, bool exists = true) {
        Store::destroy_instance();
        if (!exists) return;
        Store* store = Store::create_instance();
        for (const auto& [name, value] : flags) store->set_enabled(name, value);
    }
    ~FeatureStore() { Store::destroy_instance(); }
    FeatureStore(const FeatureStore&) = delete;
    FeatureStore& operator=(const FeatureStore&) = delete;
};

}  // namespace quor_system_tray_shared_test
