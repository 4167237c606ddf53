// The test binary doubles as the suite's sibling executables: started under
// the name "qpylon.exe", "qpylon_agent.exe" or "qpylon_zr.exe" (a link in a
// scratch install folder) it records how it was started and ends.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "support.h"

int main(int argc, char** argv) {
    if (const auto stubExit = quor_system_tray_shared_test::runAsStub(argc, argv)) return *stubExit;
    // Log lines go nowhere unless a test captures them.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("quiet"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
