// The test runner, and the probe that cross-process tests run from copies of
// this binary placed in scratch folders:
//
//   quor_util_tests --probe-features <name>...
//
// creates the feature-flag store, loads "quor_features.cfg" the way the
// application does, and prints one line "dir=<executable folder>" followed by
// one line "<name>=true|false|unset" per name.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "quor/util/feature_flags.h"
#include "quor/util/process.h"

namespace {

int probeFeatures(int argc, char** argv) {
    using quor::util::singleton;
    using quor::util::feature_flags::features;
    singleton<features>::create_instance();
    quor::util::feature_flags::loadFeatureFile("quor_features.cfg");
    const quor::util::process::LinuxExecutablePathProvider provider;
    std::printf("dir=%s\n", quor::util::process::get_executable_directory(provider).c_str());
    const features* store = singleton<features>::instance();
    for (int i = 2; i < argc; ++i) {
        const bool whenUnsetFalse = store->is_enabled(argv[i], false);
        const bool whenUnsetTrue = store->is_enabled(argv[i], true);
        const char* value = whenUnsetFalse != whenUnsetTrue ? "unset" : (whenUnsetFalse ? "true" : "false");
        std::printf("%s=%s\n", argv[i], value);
    }
    singleton<features>::destroy_instance();
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--probe-features") == 0) return probeFeatures(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
