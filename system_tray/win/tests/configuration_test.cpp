#include "quor/system_tray/configuration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using quor::system_tray::configuration;
using holder = quor::util::singleton<configuration>;
using namespace std::chrono_literals;

// Bounded wait for work that must finish; generous for a loaded machine.
constexpr auto kMustFinish = 20s;

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(holder::instance(), nullptr);
        config_ = holder::create_instance();
    }
    void TearDown() override { holder::destroy_instance(); }

    configuration* config_ = nullptr;
};

TEST(ConfigurationLifetime, InstanceIsNullBeforeCreationAndAfterTeardown) {
    EXPECT_EQ(holder::instance(), nullptr);
    configuration* made = holder::create_instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(holder::instance(), made);
    holder::destroy_instance();
    EXPECT_EQ(holder::instance(), nullptr);
    holder::destroy_instance();  // a second teardown is harmless
    EXPECT_EQ(holder::instance(), nullptr);
}

TEST_F(ConfigurationTest, SecondCreationThrowsAndKeepsTheStoredValues) {
    config_->set_title("Kept");
    EXPECT_THROW(holder::create_instance(), std::runtime_error);
    ASSERT_EQ(holder::instance(), config_);
    EXPECT_EQ(config_->get_title(), "Kept");
}

TEST_F(ConfigurationTest, DefaultsBeforeAnyTrayDescription) {
    EXPECT_EQ(config_->get_title(), "Pylon");
    EXPECT_EQ(config_->get_language(), "en");
    EXPECT_FALSE(config_->is_zr_enabled());
    EXPECT_FALSE(config_->is_zr_tab_visible());
}

TEST_F(ConfigurationTest, ANewInstanceStartsFromTheDefaultsAgain) {
    config_->set_title("Other");
    config_->set_language("de");
    config_->set_zr_enabled(true);
    config_->set_zr_tab_visible(true);
    holder::destroy_instance();
    config_ = holder::create_instance();
    EXPECT_EQ(config_->get_title(), "Pylon");
    EXPECT_EQ(config_->get_language(), "en");
    EXPECT_FALSE(config_->is_zr_enabled());
    EXPECT_FALSE(config_->is_zr_tab_visible());
}

// The setters store exactly what they are given, whatever the previous value;
// texts are kept byte for byte (UTF-8, embedded NUL, empty).
TEST_F(ConfigurationTest, TextSettersReplaceTheStoredText) {
    struct Case {
        const char* name;
        std::function<void(configuration&, std::string)> set;
        std::function<std::string(const configuration&)> get;
    };
    const std::vector<Case> fields = {
        {"title", &configuration::set_title, &configuration::get_title},
        {"language", &configuration::set_language, &configuration::get_language},
    };
    const std::vector<std::string> values = {
        "Pylon",  // equal to the default: still a replacement
        "Quor Pylon Suite",
        "\xC3\x9C"
        "bersicht \xF0\x9F\x8E\xAE",
        std::string("a\0b", 3),
        std::string(4096, 'x'),
        "",
        "de-DE",
    };
    for (const Case& field : fields) {
        for (const std::string& value : values) {
            SCOPED_TRACE(std::string(field.name) + " = \"" + value.substr(0, 32) + "\"");
            field.set(*config_, value);
            EXPECT_EQ(field.get(*config_), value);
        }
    }
}

TEST_F(ConfigurationTest, FlagSettersAreIndependentOfEachOther) {
    config_->set_zr_enabled(true);
    EXPECT_TRUE(config_->is_zr_enabled());
    EXPECT_FALSE(config_->is_zr_tab_visible());

    config_->set_zr_tab_visible(true);
    config_->set_zr_enabled(false);
    EXPECT_FALSE(config_->is_zr_enabled());
    EXPECT_TRUE(config_->is_zr_tab_visible());

    // The consent flag has no getter; setting it touches no other field.
    config_->set_sentry_opt_in(true);
    EXPECT_FALSE(config_->is_zr_enabled());
    EXPECT_TRUE(config_->is_zr_tab_visible());
    EXPECT_EQ(config_->get_title(), "Pylon");
    EXPECT_EQ(config_->get_language(), "en");

    config_->set_zr_tab_visible(false);
    EXPECT_FALSE(config_->is_zr_tab_visible());
}

// Readers share the lock with each other; a writer waits for them and keeps
// readers out while it writes.
TEST_F(ConfigurationTest, ReadersShareTheLockAndAWriterWaitsForThem) {
    std::future<void> writer;
    {
        // Held as the tray icon's upkeep would hold it for the title.
        utils::threading::ReaderLockGuard heldByAReader(*config_);

        auto reader = std::async(std::launch::async, [this] { return config_->get_title(); });
        ASSERT_EQ(reader.wait_for(kMustFinish), std::future_status::ready) << "a second reader was blocked";
        EXPECT_EQ(reader.get(), "Pylon");

        writer = std::async(std::launch::async, [this] { config_->set_title("Written"); });
        EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout) << "the writer did not wait for the reader";
    }
    ASSERT_EQ(writer.wait_for(kMustFinish), std::future_status::ready);
    writer.get();
    EXPECT_EQ(config_->get_title(), "Written");
}

// Several readers and one writer at once: every read sees one whole value the
// writer stored (or the default), never a mix of two.
TEST_F(ConfigurationTest, ConcurrentReadersNeverSeeAPartlyWrittenValue) {
    const std::string titleA(2000, 'A');
    const std::string titleB(3000, 'B');
    const std::string languageA = "aa-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const std::string languageB = "bb";

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<int> torn{0};

    auto readerLoop = [&] {
        while (!stop.load()) {
            const std::string title = config_->get_title();
            if (title != "Pylon" && title != titleA && title != titleB) ++torn;
            const std::string language = config_->get_language();
            if (language != "en" && language != languageA && language != languageB) ++torn;
            (void)config_->is_zr_enabled();
            (void)config_->is_zr_tab_visible();
            ++reads;
        }
    };

    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(readerLoop);

    const auto deadline = std::chrono::steady_clock::now() + kMustFinish;
    long writes = 0;
    for (; writes < 5000 && std::chrono::steady_clock::now() < deadline; ++writes) {
        const bool even = writes % 2 == 0;
        config_->set_title(even ? titleA : titleB);
        config_->set_language(even ? languageA : languageB);
        config_->set_zr_enabled(even);
        config_->set_zr_tab_visible(!even);
        config_->set_sentry_opt_in(even);
    }
    // Let the readers overlap the writer for a while even on a slow machine.
    while (reads.load() < 1000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(writes, 0);
    // The last write wins.
    const bool lastEven = (writes - 1) % 2 == 0;
    EXPECT_EQ(config_->get_title(), lastEven ? titleA : titleB);
    EXPECT_EQ(config_->is_zr_enabled(), lastEven);
    EXPECT_EQ(config_->is_zr_tab_visible(), !lastEven);
}

}  // namespace
