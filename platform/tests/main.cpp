// The test binary doubles as the other process of the cross-process tests:
// started with "--helper MODE ..." it runs that helper mode instead.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

#include "test_support.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--helper") return quor_platform_test::RunHelper(argc, argv);
    // Log lines go nowhere unless a test captures them.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("quiet"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
