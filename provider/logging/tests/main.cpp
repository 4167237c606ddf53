// The test binary doubles as the process that owns the logging events: started
// with "--helper MODE ..." it runs that helper mode instead of the tests.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <string>

#include "support.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--helper") return quor_provider_logging_test::RunHelper(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
