// The tray's compressor: the start sequence on the wire, coalescing into one
// SET per cycle, the queue bound and duplicates, the echo filter on partial
// updates against an injected clock, the worker asleep while idle, and one
// burst in real time.

#include "quor/system_tray/shared/system_tray_message_compressor.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "quor/common_protocol/route_names.h"
#include "quor/testing/proto_bytes.h"

namespace {

using namespace std::chrono_literals;
using quor::protocol::Message;
using quor::protocol::system_tray::Control;
using quor::protocol::system_tray::Control_QueuedUpdate;
using quor::protocol::system_tray::Control_Update;
using quor::protocol::system_tray::Status;
using quor::protocol::system_tray::SystemTray;
using quor::protocol::system_tray::SystemTray_Updates;
using quor::system_tray::shared::SystemTrayMessageCompressor;
namespace routes = quor::protocol::routes;

// The limit for every waitForCycles call and for the burst test's polling, so a cycle that never
// comes makes the wait return false and the assertion fail instead of leaving the test hanging.
constexpr auto kWait = 20s;  // generous: CI has two cores shared by parallel tests
// After its immediate first cycle the worker rests a whole interval, so with an hour the test's
// own cycle() calls are the only cycles that run while a test lasts.
constexpr auto kForever = std::chrono::hours(1);

// Lets a test run cycles itself while the worker rests, and counts cycles.
class TestCompressor : public SystemTrayMessageCompressor {
public:
    using SystemTrayMessageCompressor::SystemTrayMessageCompressor;
    // Stops the worker while mutex_, changed_ and cycles_ still exist: derived members are
    // destroyed before the base destructor runs, and a worker still cycling would otherwise reach
    // the override below and lock a destroyed mutex.
    ~TestCompressor() override { MessageCompressor::stop(); }

    // Runs one cycle on the caller's thread. The virtual call reaches the override below, so
    // test-driven cycles are counted just like the worker's own.
    void cycle() {
        std::queue<Update> batch = takePending();
        processPending(batch);
    }
    // Drains the queue without processing it, so a test sees exactly what push kept (after
    // dropping repeats and the overflow) and nothing is sent for these items.
    std::vector<Update> takeQueued() {
        std::queue<Update> batch = takePending();
        std::vector<Update> items;
        for (; !batch.empty(); batch.pop()) items.push_back(batch.front());
        return items;
    }
    // The predicate covers a count already reached before the call and spurious wakeups. The count
    // is a running total, so after a stop and a start the next worker cycle is n = previous + 1.
    bool waitForCycles(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return cycles_ >= n; });
    }
    int cycles() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cycles_;
    }

protected:
    // The real cycle runs first and the count goes up only afterwards, so a waiter released at
    // count n finds that cycle's SET already recorded by the sender. The notify happens after the
    // lock is released.
    void processPending(std::queue<Update>& batch) override {
        SystemTrayMessageCompressor::processPending(batch);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++cycles_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Counts every finished cycle, whether the worker or cycle() ran it. Guarded by mutex_ because
    // both threads touch it.
    int cycles_ = 0;
};

using Value = std::variant<std::monostate, int, std::string, bool>;

// Each alternative sets its own value field, and monostate sets none. For example, update("P")
// carries only its id, and update("A", std::string("1")) differs from update("A", 1) by kind
// although the text matches.
Control_Update update(const std::string& id, const Value& value = {}) {
    Control_Update u;
    u.set_id(id);
    if (const int* i = std::get_if<int>(&value)) u.set_int_value(*i);
    if (const std::string* s = std::get_if<std::string>(&value)) u.set_string_value(*s);
    if (const bool* b = std::get_if<bool>(&value)) u.set_bool_value(*b);
    return u;
}

// The slider value is unsigned 32-bit, so the echo cases compare a sent int -1 against 0xFFFFFFFF
// here.
Control slider(const std::string& id, std::uint32_t value) {
    Control c;
    c.set_id(id);
    c.mutable_slider()->set_value(value);
    return c;
}
Control audioMixer(const std::string& id, std::uint32_t value) {
    Control c;
    c.set_id(id);
    c.mutable_audio_mixer()->set_value(value);
    return c;
}
// A button carries only text and no numeric value, so after the window there is nothing to match a
// sent update against.
Control button(const std::string& id) {
    Control c;
    c.set_id(id);
    c.mutable_button()->set_text("press");
    return c;
}
// Sets the value of the mixer's range to 5, the same number the balance-mixer echo case sends, so
// that case shows the control still passes after the window.
Control balanceMixer(const std::string& id) {
    Control c;
    c.set_id(id);
    c.mutable_audio_balance_mixer()->mutable_range()->set_value(5);
    return c;
}
// Toggles and lists exist only to show that these kinds pass the filter even inside the window.
Control toggle(const std::string& id) {
    Control c;
    c.set_id(id);
    c.mutable_toggle()->set_value(true);
    return c;
}
Control list(const std::string& id) {
    Control c;
    c.set_id(id);
    c.mutable_list()->set_selected_value("x");
    return c;
}
// A fixed battery status. The filter must carry statuses through unchanged, so the tests compare
// them field by field.
Status status(const std::string& id) {
    Status s;
    s.set_id(id);
    s.mutable_battery()->set_percentage(80);
    return s;
}

// Sets nothing but verb and path, so an envelope built with this has no payload, msg_id or origin.
Message envelope(Message::Verb verb, const std::string& path) {
    Message m;
    m.set_verb(verb);
    m.set_path(path);
    return m;
}

// Controls and statuses keep the order given. The filter is expected to keep that order for what
// it passes on, which the echo cases compare as id lists.
Message partial(const std::vector<Control>& controls, const std::vector<Status>& statuses = {}) {
    SystemTray_Updates updates;
    for (const Control& c : controls) *updates.add_controls() = c;
    for (const Status& s : statuses) *updates.add_statuses() = s;
    Message m = envelope(Message::BROADCAST, routes::kSystemTrayListPartial);
    m.mutable_payload()->PackFrom(updates);
    return m;
}

// Compares field by field rather than as bytes, so map entries in a different serialized order
// still count as equal.
bool same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// A compressor whose sender and sink record, on a clock the test moves.
class Harness {
public:
    // The sink records into passed_, and the sender records into sent_ and always reports success.
    // The lambdas use members declared before compressor, so those exist before the compressor can
    // call them. Without fakeClock the compressor gets an empty Clock, which the burst and
    // threading tests use to run in real time.
    explicit Harness(std::chrono::milliseconds interval = kForever, bool fakeClock = true)
        : compressor([this](const Message& m) { record(passed_, m); },
                     [this](const Message& m) {
                         record(sent_, m);
                         return true;
                     },
                     interval,
                     fakeClock ? SystemTrayMessageCompressor::Clock([this] { return now(); })
                               : SystemTrayMessageCompressor::Clock()) {}

    // Starts, and lets the worker's immediate first cycle pass, so that with
    // the long default interval of the harness the test runs the cycles.
    void startResting() {
        // A fatal assertion here returns only from this helper. Callers carry on afterwards, and
        // the failure is still recorded.
        ASSERT_TRUE(compressor.start());
        // The first cycle is the worker's immediate one at start. After it, the hour-long interval
        // keeps the worker resting.
        ASSERT_TRUE(compressor.waitForCycles(1));
    }

    // Milliseconds on the fake clock. Only differences between calls matter: a SET sent after
    // at(0) and an echo filtered after at(2000) are exactly two seconds apart.
    void at(std::int64_t ms) { clockMs_ = ms; }

    // Returns a copy taken under the lock, because the worker thread may append while a test
    // reads.
    std::vector<Message> sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::vector<Message> passed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return passed_;
    }
    // The queued updates of every SET sent so far.
    std::vector<Control_QueuedUpdate> sets() const {
        std::vector<Control_QueuedUpdate> found;
        for (const Message& m : sent()) {
            if (m.verb() != Message::SET) continue;
            Control_QueuedUpdate queued;
            EXPECT_EQ(m.path(), routes::kSystemTrayUpdate);
            EXPECT_TRUE(m.payload().UnpackTo(&queued));
            found.push_back(queued);
        }
        return found;
    }

private:
    // The fake time is 1000 hours past the clock's epoch plus clockMs_, so even at(0) lies far
    // after the epoch.
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) +
               std::chrono::milliseconds(clockMs_.load());
    }
    void record(std::vector<Message>& into, const Message& m) {
        std::lock_guard<std::mutex> lock(mutex_);
        into.push_back(m);
    }

    mutable std::mutex mutex_;
    std::vector<Message> sent_;
    std::vector<Message> passed_;
    // Atomic because tests set it while the worker thread reads it through now().
    std::atomic<std::int64_t> clockMs_{0};

public:
    TestCompressor compressor;  // last: goes first, before what it calls
};

// Collects the process log in the same journal as the sender's envelopes.
class Journal {
public:
    // Replaces the default logger for the Journal's lifetime and restores the previous one in the
    // destructor. The trace level lets every message through. Log lines and SEND lines share one
    // vector, so their relative order is checked too.
    Journal() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>(*this)) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~Journal() { spdlog::set_default_logger(previous_); }

    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        explicit Sink(Journal& journal) : journal(journal) {}
        // Stores only the raw payload without the logger's pattern, so no time or level text ends
        // up in the expected lines.
        void sink_it_(const spdlog::details::log_msg& msg) override {
            journal.add("LOG " + std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
        Journal& journal;
    };

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

// The envelope's bytes written out by hand: verb (field 2), path (field 3).
std::string requestHex(int verb, const std::string& path) {
    char head[16];
    std::snprintf(head, sizeof head, "10 %02X 1A %02X ", verb, static_cast<unsigned>(path.size()));
    return head + quor::testing::toHex(path);
}

// The sender answers false to every envelope, yet the whole sequence still goes out. The one log
// line must fall between the fourth and fifth envelope, which the shared journal shows.
TEST(SystemTrayMessageCompressor, StartSendsTheSubscriptionsAndTheListRequestInOrder) {
    Journal journal;
    TestCompressor compressor(
        [](const Message&) {},
        [&](const Message& m) {
            journal.add("SEND " + quor::testing::serializedHex(m));
            return false;  // results are ignored
        },
        kForever);

    ASSERT_TRUE(compressor.start());
    const std::vector<std::string> expected = {
        "SEND " + requestHex(5, "/updates/frontend_restart_incoming"),
        "SEND " + requestHex(5, "/system_tray/notification"),
        "SEND " + requestHex(5, "/system_tray/list"),
        "SEND " + requestHex(5, "/system_tray/list/partial"),
        "LOG Sending the initial menu list request.",
        "SEND " + requestHex(1, "/system_tray/list"),
        "SEND " + requestHex(5, "/logging/pylon_system_tray/changed"),
    };
    EXPECT_EQ(journal.lines(), expected);

    // A second start while running returns false and sends nothing more, so the journal keeps its
    // length.
    EXPECT_FALSE(compressor.start()) << "already running: nothing more is sent";
    EXPECT_EQ(journal.lines().size(), expected.size());
    EXPECT_TRUE(compressor.stop()) << "true: it stopped a running worker";
    EXPECT_FALSE(compressor.stop()) << "false: nothing ran";

    // Restarting after a stop repeats the full sequence, doubling the journal.
    ASSERT_TRUE(compressor.start()) << "every start sends the sequence again";
    EXPECT_EQ(journal.lines().size(), 2 * expected.size());
}

// With neither sender nor sink, the cycle, the send and both filter paths must all run without
// failing. The only checked result is that send reports false.
TEST(SystemTrayMessageCompressor, WithoutSenderOrSinkNothingIsSentOrPassedOn) {
    TestCompressor compressor(nullptr, nullptr, kForever);
    ASSERT_TRUE(compressor.start());
    ASSERT_TRUE(compressor.waitForCycles(1));
    ASSERT_TRUE(compressor.push(update("A", 1)));
    compressor.cycle();  // the SET finds no sender
    Control_QueuedUpdate queued;
    (*queued.mutable_updates())["A"] = update("A", 1);
    EXPECT_FALSE(compressor.send(queued));
    compressor.filterIncoming(envelope(Message::BROADCAST, routes::kSystemTrayList));
    compressor.filterIncoming(partial({button("Z")}));
}

// The SET holds one entry per control id with the last pushed value. In the third case the repeat
// of A is not adjacent, so push keeps all three items and only the cycle merges them into two
// entries.
TEST(SystemTrayMessageCompressor, ACycleSendsTheLastValuePerControlAsOneSet) {
    const struct {
        const char* what;
        std::vector<Control_Update> pushed;
        std::map<std::string, Control_Update> expected;
    } cases[] = {
        {"three values for A and one for B",
         {update("A", 1), update("A", 2), update("B", true), update("A", 3)},
         {{"A", update("A", 3)}, {"B", update("B", true)}}},
        {"every kind of value, and none",
         {update("L", std::string("x")), update("P"), update("L", std::string("y")), update("T", false)},
         {{"L", update("L", std::string("y"))}, {"P", update("P")}, {"T", update("T", false)}}},
        {"A, B and A again with the same value", {update("A", 4), update("B", 5), update("A", 4)},
         {{"A", update("A", 4)}, {"B", update("B", 5)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.startResting();
        for (const Control_Update& u : c.pushed) ASSERT_TRUE(h.compressor.push(u));
        h.compressor.cycle();
        const std::vector<Control_QueuedUpdate> sets = h.sets();
        ASSERT_EQ(sets.size(), 1u);
        ASSERT_EQ(sets[0].updates().size(), c.expected.size());
        for (const auto& [id, expected] : c.expected) {
            ASSERT_TRUE(sets[0].updates().contains(id)) << id;
            EXPECT_TRUE(same(sets[0].updates().at(id), expected)) << id;
        }
    }
}

// The second cycle has an empty queue and must not send an empty SET. The one SET carries no
// msg_id, origin or result.
TEST(SystemTrayMessageCompressor, TheSetCarriesOnlyVerbPathAndPayload) {
    Harness h;
    h.startResting();
    ASSERT_TRUE(h.compressor.push(update("A", 1)));
    h.compressor.cycle();
    h.compressor.cycle();  // an empty cycle sends nothing
    std::vector<Message> sets;
    for (const Message& m : h.sent())
        if (m.verb() == Message::SET) sets.push_back(m);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].path(), "/system_tray/update");
    EXPECT_EQ(sets[0].payload().type_url(), "type.googleapis.com/quor.protocol.system_tray.Control.QueuedUpdate");
    EXPECT_TRUE(sets[0].msg_id().empty());
    EXPECT_TRUE(sets[0].origin().empty());
    EXPECT_FALSE(sets[0].has_result());
}

// Push compares a new update only with the item queued last, whole update against whole update. So
// A=1, B=1, A=1 keeps three, and true, false, false keeps two.
TEST(SystemTrayMessageCompressor, PushDropsRepeatsOfTheLastItemAndWhatIsAboveTheCap) {
    const struct {
        const char* what;
        std::vector<Control_Update> pushed;
        std::size_t queued;
    } cases[] = {
        {"the same update twice", {update("A", 1), update("A", 1)}, 1},
        {"A, B, A: only the last is compared", {update("A", 1), update("B", 1), update("A", 1)}, 3},
        {"another value", {update("A", 1), update("A", 2)}, 2},
        {"another kind of value", {update("A", 1), update("A", std::string("1"))}, 2},
        {"booleans", {update("A", true), update("A", false), update("A", false)}, 2},
        {"no value twice", {update("P"), update("P")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.startResting();
        for (const Control_Update& u : c.pushed) EXPECT_TRUE(h.compressor.push(u));
        EXPECT_EQ(h.compressor.takeQueued().size(), c.queued);
    }

    Harness h;
    h.startResting();
    // All 1030 pushes report true, yet the queue keeps only kQueueCap of them. The test expects
    // the earliest to stay, ending with c1023, and the later ones to be dropped.
    for (int i = 0; i < 1030; ++i) EXPECT_TRUE(h.compressor.push(update("c" + std::to_string(i), i)));
    const std::vector<Control_Update> queued = h.compressor.takeQueued();
    ASSERT_EQ(queued.size(), SystemTrayMessageCompressor::kQueueCap);
    EXPECT_EQ(queued.back().id(), "c1023");
}

TEST(SystemTrayMessageCompressor, PushWhileStoppedIsRefusedAndNeverSent) {
    Harness h;
    // Refused before start and not queued either, so the cycle after starting finds nothing to
    // send.
    EXPECT_FALSE(h.compressor.push(update("A", 1)));
    h.startResting();
    h.compressor.cycle();
    EXPECT_TRUE(h.sets().empty());
}

// A queued update survives stop. After restart, the worker's immediate cycle (the second in total,
// hence waitForCycles(2)) sends it.
TEST(SystemTrayMessageCompressor, UpdatesLeftAtAStopGoOutAfterTheNextStart) {
    Harness h;
    h.startResting();
    ASSERT_TRUE(h.compressor.push(update("A", 7)));
    ASSERT_TRUE(h.compressor.stop());
    EXPECT_TRUE(h.sets().empty());
    ASSERT_TRUE(h.compressor.start());
    ASSERT_TRUE(h.compressor.waitForCycles(2));
    const std::vector<Control_QueuedUpdate> sets = h.sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(same(sets[0].updates().at("A"), update("A", 7)));
}

// Sends `sent` in one cycle at time 0, runs further (empty) cycles at the
// given times, then filters a partial broadcast at `arrival`.
struct EchoCase {
    // Labels the case for SCOPED_TRACE.
    const char* what;
    std::vector<Control_Update> sent;
    // Times of extra cycles after the sending one. Their effect is to prune remembered updates
    // once their window has passed.
    std::vector<std::int64_t> cyclesAt;
    std::int64_t arrival;
    std::vector<Control> controls;
    std::vector<Status> statuses;
    // An empty list means the message passed with every control removed, for example with only
    // statuses left.
    std::optional<std::vector<std::string>> passed;  // ids passed on; none: dropped
};

// Taken together, the cases show this: the SET is sent at time 0, and before 2000 any echo of the
// same control is absorbed whatever its value. From 2000 on, a slider or audio mixer is absorbed
// only with the sent value, and buttons and balance mixers are not absorbed at all. A cycle after
// 2000 forgets the update, while without such a cycle it is remembered indefinitely (60000 in the
// audio mixer case). Toggles and lists always pass, and each remembered update absorbs at most one
// echo, in any order.
TEST(SystemTrayMessageCompressor, PartialUpdatesLoseTheEchoesOfRecentlySentUpdates) {
    using Ids = std::vector<std::string>;
    const EchoCase cases[] = {
        {"slider 1 s after, whatever its value", {update("A", 50)}, {}, 1000, {slider("A", 7), button("C")}, {},
         Ids{"C"}},
        {"slider 3 s after while running: pruned, passes", {update("A", 50)}, {1000, 3000}, 3000,
         {slider("A", 50)}, {}, Ids{"A"}},
        {"slider 3 s after while stopped, the sent value", {update("A", 50)}, {}, 3000, {slider("A", 50)}, {},
         std::nullopt},
        {"slider 3 s after while stopped, another value", {update("A", 50)}, {}, 3000, {slider("A", 51)}, {},
         Ids{"A"}},
        {"exactly 2 s: kept by the cycle, but only the sent value matches", {update("A", 50)}, {2000}, 2000,
         {slider("A", 51)}, {}, Ids{"A"}},
        {"exactly 2 s, the sent value", {update("A", 50)}, {2000}, 2000, {slider("A", 50)}, {}, std::nullopt},
        {"just under 2 s, another value", {update("A", 50)}, {1999}, 1999, {slider("A", 51)}, {}, std::nullopt},
        {"button echo with a status: statuses only", {update("B")}, {}, 500, {button("B")}, {status("S")}, Ids{}},
        {"button after the window is never matched by value", {update("B")}, {}, 2500, {button("B")}, {},
         Ids{"B"}},
        {"balance mixer after the window", {update("M", 5)}, {}, 2500, {balanceMixer("M")}, {}, Ids{"M"}},
        {"toggles are never filtered", {update("T", true)}, {}, 100, {toggle("T")}, {}, Ids{"T"}},
        {"lists are never filtered", {update("L", std::string("x"))}, {}, 100, {list("L")}, {}, Ids{"L"}},
        {"audio mixer long after, the sent value", {update("V", 30)}, {}, 60000, {audioMixer("V", 30)}, {},
         std::nullopt},
        {"a negative value matches by its bit pattern", {update("S", -1)}, {}, 5000, {slider("S", 0xFFFFFFFFu)},
         {}, std::nullopt},
        {"a string value counts as 0", {update("S", std::string("abc"))}, {}, 5000, {slider("S", 0)}, {},
         std::nullopt},
        {"another control id", {update("A", 1)}, {}, 100, {slider("Z", 1)}, {}, Ids{"Z"}},
        {"one sent update absorbs one echo", {update("A", 1)}, {}, 100, {slider("A", 1), slider("A", 1)}, {},
         Ids{"A"}},
        {"each sent update absorbs its own control's echo", {update("A", 1), update("B", 2)}, {}, 100,
         {slider("B", 9), slider("A", 9), button("C")}, {}, Ids{"C"}},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.startResting();
        // Fixes the SET's recorded time at 0, so every later at() value is the time elapsed since
        // sending.
        h.at(0);
        for (const Control_Update& u : c.sent) ASSERT_TRUE(h.compressor.push(u));
        h.compressor.cycle();
        ASSERT_EQ(h.sets().size(), 1u);
        for (std::int64_t t : c.cyclesAt) {
            h.at(t);
            h.compressor.cycle();
        }
        h.at(c.arrival);
        const Message incoming = partial(c.controls, c.statuses);
        // passed() is read right after this call, so the sink is expected to have run within
        // filterIncoming, on this thread.
        h.compressor.filterIncoming(incoming);

        const std::vector<Message> passed = h.passed();
        if (!c.passed) {
            EXPECT_TRUE(passed.empty());
            continue;
        }
        // A kept message keeps its verb and route. Only its controls are thinned out, while its
        // statuses stay the same in count and content.
        ASSERT_EQ(passed.size(), 1u);
        EXPECT_EQ(passed[0].verb(), Message::BROADCAST);
        EXPECT_EQ(passed[0].path(), routes::kSystemTrayListPartial);
        SystemTray_Updates kept;
        ASSERT_TRUE(passed[0].payload().UnpackTo(&kept));
        std::vector<std::string> ids;
        for (const Control& control : kept.controls()) ids.push_back(control.id());
        EXPECT_EQ(ids, *c.passed);
        ASSERT_EQ(kept.statuses_size(), static_cast<int>(c.statuses.size()));
        for (int i = 0; i < kept.statuses_size(); ++i) EXPECT_TRUE(same(kept.statuses(i), c.statuses[i]));
    }
}

// The first echo uses up the remembered update. The second, identical one finds nothing to absorb
// it and passes whole.
TEST(SystemTrayMessageCompressor, TheSecondEchoOfOneUpdatePasses) {
    Harness h;
    h.startResting();
    ASSERT_TRUE(h.compressor.push(update("A", 10)));
    h.compressor.cycle();
    h.at(300);
    h.compressor.filterIncoming(partial({slider("A", 10)}));
    EXPECT_TRUE(h.passed().empty());
    h.compressor.filterIncoming(partial({slider("A", 10)}));
    ASSERT_EQ(h.passed().size(), 1u);
    EXPECT_TRUE(same(h.passed()[0], partial({slider("A", 10)})));
}

// Only a BROADCAST on the partial route is filtered. A GET or BROADCAST on the list route, a SET
// on the partial route and a notification pass byte for byte, even though the list answer holds a
// slider with the sent id and value.
TEST(SystemTrayMessageCompressor, OtherEnvelopesPassUnchangedAndConsumeNoEcho) {
    Harness h;
    h.startResting();
    ASSERT_TRUE(h.compressor.push(update("A", 10)));
    h.compressor.cycle();
    h.at(100);

    SystemTray tray;
    auto* device = tray.add_devices();
    *device->add_controls() = slider("A", 10);
    Message listAnswer = envelope(Message::GET, routes::kSystemTrayList);
    listAnswer.mutable_payload()->PackFrom(tray);
    Message listBroadcast = listAnswer;
    listBroadcast.set_verb(Message::BROADCAST);
    Message partialButSet = partial({slider("A", 10)});
    partialButSet.set_verb(Message::SET);
    Message notification = envelope(Message::BROADCAST, routes::kSystemTrayNotification);
    const std::vector<Message> others = {listAnswer, listBroadcast, partialButSet, notification};
    for (const Message& m : others) h.compressor.filterIncoming(m);

    const std::vector<Message> passed = h.passed();
    ASSERT_EQ(passed.size(), others.size());
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(passed[i].SerializeAsString(), others[i].SerializeAsString()) << i;
    }
    // The sent update is still there to absorb its echo.
    h.compressor.filterIncoming(partial({slider("A", 10), button("C")}));
    SystemTray_Updates kept;
    ASSERT_TRUE(h.passed().back().payload().UnpackTo(&kept));
    ASSERT_EQ(kept.controls_size(), 1);
    EXPECT_EQ(kept.controls(0).id(), "C");
}

TEST(SystemTrayMessageCompressor, APartialUpdateWhosePayloadDoesNotUnpackIsDropped) {
    // The harness is never started, so filtering works without a running worker.
    Harness h;
    Message wrongType = envelope(Message::BROADCAST, routes::kSystemTrayListPartial);
    wrongType.mutable_payload()->PackFrom(SystemTray());
    Message garbage = envelope(Message::BROADCAST, routes::kSystemTrayListPartial);
    garbage.mutable_payload()->set_type_url("type.googleapis.com/quor.protocol.system_tray.SystemTray.Updates");
    garbage.mutable_payload()->set_value(std::string("\x12\x05\x0A", 3));  // a control cut short
    Message noPayload = envelope(Message::BROADCAST, routes::kSystemTrayListPartial);
    // A payload of the wrong type, truncated bytes and a missing payload all lead to the whole
    // message being dropped rather than passed on unfiltered.
    for (const Message& m : {wrongType, garbage, noPayload}) h.compressor.filterIncoming(m);
    EXPECT_TRUE(h.passed().empty());
}

// Idle, the worker runs no cycles; after sending it wakes once more, when the
// sent update's two seconds are over, to forget it: an echo that arrives
// later with the sent value is then passed on, as when cycles ran all along.
TEST(SystemTrayMessageCompressor, TheWorkerSleepsWhileIdleAndWakesOnlyToForgetASentUpdate) {
    // The interval is 1 ms of real time, but the filter's window is read from the fake clock, so
    // the test decides when two seconds have passed.
    Harness h(1ms);
    h.startResting();
    std::this_thread::sleep_for(100ms);  // about a hundred cycles if it ticked
    // Only the start cycle has run, even though a 1 ms interval would have allowed about a
    // hundred.
    EXPECT_EQ(h.compressor.cycles(), 1);

    h.at(0);
    ASSERT_TRUE(h.compressor.push(update("A", 50)));
    ASSERT_TRUE(h.compressor.waitForCycles(2)) << "a push wakes it";
    ASSERT_EQ(h.sets().size(), 1u);
    // At 2500 the SET sent at time 0 is past its two seconds, so the next cycle that compares
    // times forgets it.
    h.at(2500);
    // The cycle that forgets comes about two seconds later (or at once, if
    // the worker read the clock after it moved).
    ASSERT_TRUE(h.compressor.waitForCycles(3));
    // The update has been forgotten, so this echo with the sent value passes. Without the third
    // cycle it would have been absorbed, as the case with no cycle in between shows.
    h.compressor.filterIncoming(partial({slider("A", 50)}));
    ASSERT_EQ(h.passed().size(), 1u);
    EXPECT_TRUE(same(h.passed()[0], partial({slider("A", 50)})));

    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.compressor.cycles(), 3) << "nothing left to forget: asleep until the next push";
    EXPECT_EQ(h.sets().size(), 1u);
}

// In real time with the default interval: a burst of pushes leaves as at most
// two SETs (it may straddle one cycle boundary), ending with the last value.
// A burst that the machine stretches over several cycles may straddle more
// boundaries: the worker rests a whole interval after each cycle, so a burst
// lasting d meets at most floor(d / interval) + 1 cycles, plus the one that
// takes its tail.
TEST(SystemTrayMessageCompressor, ABurstOfPushesLeavesAsAtMostTwoSets) {
    constexpr auto kInterval = SystemTrayMessageCompressor::kDefaultInterval;
    Harness h(kInterval, false);
    h.startResting();
    std::vector<Control_Update> burst;
    for (int value = 0; value < 200; ++value) burst.push_back(update("slider", value));
    const auto burstBegan = std::chrono::steady_clock::now();
    for (const Control_Update& u : burst) ASSERT_TRUE(h.compressor.push(u));
    const auto burstLasted = std::chrono::steady_clock::now() - burstBegan;
    // Counts whole intervals the burst spanned, plus two for the cycle it started in and the one
    // that takes its tail. For example, a burst lasting 2.5 intervals allows 2 + 2 = 4 SETs.
    const auto allowedSets = static_cast<std::size_t>(burstLasted / kInterval) + 2;

    const auto deadline = std::chrono::steady_clock::now() + kWait;
    auto lastValueSent = [&] {
        for (const Control_QueuedUpdate& set : h.sets())
            if (set.updates().contains("slider") && set.updates().at("slider").int_value() == 199) return true;
        return false;
    };
    while (!lastValueSent() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(lastValueSent());
    std::this_thread::sleep_for(100ms);  // a few more cycles: nothing else leaves
    const std::vector<Control_QueuedUpdate> sets = h.sets();
    EXPECT_LE(sets.size(), allowedSets)
        << "the burst lasted " << std::chrono::duration_cast<std::chrono::microseconds>(burstLasted).count()
        << " us";
    EXPECT_EQ(sets.back().updates().at("slider").int_value(), 199);
    // Only the one id is ever pushed, so each SET must have merged its share of the burst into a
    // single entry.
    for (const Control_QueuedUpdate& set : sets) EXPECT_EQ(set.updates().size(), 1u);
}

// The UI thread pushes, the io thread filters and starts and stops, and the
// compressor finally goes away while running: no deadlock, no crash.
TEST(SystemTrayMessageCompressor, PushFilterStartAndStopFromSeveralThreads) {
    // Runs the test on its own thread so that a hang can be detected. A future from std::async
    // blocks in its destructor until the task ends, so after a timeout only abort gets out.
    auto run = std::async(std::launch::async, [] {
        auto h = std::make_unique<Harness>(1ms, false);
        ASSERT_TRUE(h->compressor.start());
        std::atomic<bool> done{false};
        std::thread ui([&] {
            // Push results are ignored because the io thread's stops make some pushes refused. The
            // ids cycle through c0 to c9, and the values keep changing, so repeats are never
            // adjacent.
            for (int i = 0; !done; ++i) h->compressor.push(update("c" + std::to_string(i % 10), i));
        });
        std::thread io([&] {
            for (int i = 0; !done; ++i) {
                // The slider ids are the same ones the ui thread pushes, so echoes are filtered
                // while updates are being remembered. The stop and start every fiftieth round race
                // with the worker and with pushes.
                h->compressor.filterIncoming(partial({slider("c" + std::to_string(i % 10), 1), button("b")}));
                if (i % 50 == 0) {
                    h->compressor.stop();
                    h->compressor.start();
                }
            }
        });
        std::this_thread::sleep_for(300ms);
        done = true;
        ui.join();
        io.join();
        // At least one SET must have left during the 300 ms, despite the repeated stops.
        EXPECT_FALSE(h->sets().empty());
        // Destruction runs with the worker still started, through TestCompressor's destructor,
        // which stops it first.
        h.reset();  // destroyed while its worker runs
    });
    // Sixty seconds leaves the 300 ms of work ample room on a loaded machine before a hang is
    // assumed.
    if (run.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "DEADLOCK: concurrent use of the compressor did not finish\n");
        std::abort();
    }
    // Rethrows anything the task threw and ends the test with it.
    run.get();
}

}  // namespace
