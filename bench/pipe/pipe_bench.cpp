// Pipe transport benchmarks. The binary also serves as the echo server of the
// round-trip cases (started as a separate process with --echo-server).
//
// Envelope payload: a tray description (quor.protocol.system_tray.SystemTray)
// of 10 devices with a few controls and status badges each, packed into the
// envelope's Any.
//
// After the table a summary gives the ratios: (a) the time per envelope cut
// from the stream against the time per envelope parsed directly; (b) for each
// payload size, messages per second and median round trip through the pipe
// client against the plain socket. The round trips run at the size of that
// envelope's ipc frame (with the frame itself as payload) besides a few fixed
// sizes.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/ipc/message.h"
#include "quor/ipc/message_buffer.h"
#include "quor/local_connection/local_client.h"
#include "quor/local_connection/pipe_path.h"

// Handed to posix_spawn, so the echo server inherits the pipe folder set in the environment just
// before.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Figures kept for the summary, by benchmark; the last run of each counts
// (the one that the table shows).
struct StreamFigures {
    // Mean over every iteration of a run, including each iteration's setup, such as a fresh
    // buffer.
    double nsPerEnvelope = 0;
};
struct RoundTripFigures {
    double messagesPerSecond = 0;
    double medianUs = 0;
};
// Keys such as "cut/envelope" or "direct/unpack", built by rememberStream.
std::map<std::string, StreamFigures> gStreamFigures;                          // by "cut"/"direct" and unpack
// Ordered by payload size first, which lets printSummary collect the distinct sizes in one pass.
std::map<std::pair<std::int64_t, std::string>, RoundTripFigures> gRoundTrips;  // by payload size, transport

void rememberStream(const std::string& name, const benchmark::State& state, Clock::duration elapsed,
                    int envelopesPerIteration) {
    // Zero envelopes or an errored run leave the figures untouched, so there is no division by
    // zero and no partial result.
    const double envelopes = static_cast<double>(state.iterations()) * envelopesPerIteration;
    if (envelopes <= 0 || state.error_occurred()) return;
    // Each run overwrites the entry, so the last run under a name is the one summarised.
    gStreamFigures[name + (state.range(0) != 0 ? "/unpack" : "/envelope")].nsPerEnvelope =
        std::chrono::duration<double, std::nano>(elapsed).count() / envelopes;
}

// ---------------------------------------------------------------------------
// (a) Cutting envelopes from a stream

std::string lowered(const char* text) {
    std::string out(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

using quor::protocol::system_tray::Control;
using quor::protocol::system_tray::Status;
using quor::protocol::system_tray::SystemTray;

void addStatuses(google::protobuf::RepeatedPtrField<Status>* statuses, int device) {
    Status* battery = statuses->Add();
    battery->set_id("battery");
    // Device 0 shows 20 percent and device 9 shows 83.
    battery->mutable_battery()->set_percentage(20 + device * 7);
    // Devices 0, 4 and 8 are charging.
    battery->mutable_battery()->set_is_charging(device % 4 == 0);
    battery->mutable_battery()->set_label("Battery");
    Status* rate = statuses->Add();
    rate->set_id("report_rate");
    rate->mutable_report_rate()->set_report_rate(1000);
    Status* icon = statuses->Add();
    icon->set_id("firmware");
    icon->mutable_icon()->set_text("Firmware update available");
    icon->mutable_icon()->set_tooltip_text("Open the suite to update the firmware");
}

std::string controlId(int device, const char* name) {
    // Appends 10 + device, so devices 0 to 9 get 10 to 19, matching the device ids set below.
    return "3f2b9c1e-77a4-4c1b-9d0e-5a6b7c8d9e" + std::to_string(10 + device) + "/" + name;
}

// A tray description as the agent sends it: 10 devices, each with a header,
// three status badges and five controls.
SystemTray trayDescription() {
    SystemTray tray;
    tray.set_title("Pylon");
    tray.set_language("en-US");
    tray.set_zr_enabled(true);
    // One display name per device, indexed by d in the loop.
    const char* names[] = {"Vector Pro Wireless Mouse", "Apex Mechanical Keyboard", "Nimbus Headset",
                           "Halo Microphone",           "Orbit Webcam",             "Drift Racing Wheel",
                           "Drift Pedals",              "Glide Mouse Pad",          "Pulse Wireless Receiver",
                           "Strata Controller"};
    for (int d = 0; d < 10; ++d) {
        SystemTray::Device* device = tray.add_devices();
        device->set_device_id("3f2b9c1e-77a4-4c1b-9d0e-5a6b7c8d9e" + std::to_string(10 + d));
        device->set_display_name(names[d]);
        Control* header = device->mutable_header_control();
        header->set_id(controlId(d, "header"));
        header->set_enabled(true);
        header->mutable_label()->set_text(names[d]);
        addStatuses(device->mutable_statuses(), d);

        Control* slider = device->add_controls();
        slider->set_id(controlId(d, "sensitivity"));
        slider->set_enabled(true);
        Control::Slider* s = slider->mutable_slider();
        s->set_min(100);
        s->set_max(26000);
        s->set_value(1600);
        s->set_step(50);
        s->set_unit("DPI");
        s->set_text("Sensitivity");
        Control* toggle = device->add_controls();
        toggle->set_id(controlId(d, "lighting"));
        toggle->set_enabled(true);
        toggle->mutable_toggle()->set_text("Lighting");
        toggle->mutable_toggle()->set_value(d % 2 == 0);
        toggle->mutable_toggle()->set_on_text("On");
        toggle->mutable_toggle()->set_off_text("Off");
        Control* mixer = device->add_controls();
        mixer->set_id(controlId(d, "volume"));
        mixer->set_enabled(true);
        mixer->mutable_audio_mixer()->set_text("Volume");
        mixer->mutable_audio_mixer()->set_value(40 + d);
        Control* list = device->add_controls();
        list->set_id(controlId(d, "profile"));
        list->set_enabled(true);
        list->mutable_list()->set_text("Profile");
        list->mutable_list()->set_selected_value("gaming");
        // Each value is the lowered display text, so the selected value "gaming" matches the
        // "Gaming" entry.
        for (const char* entry : {"Default", "Gaming", "Office", "Racing", "Streaming"}) {
            Control::List::Entry* e = list->mutable_list()->add_entries();
            e->set_display_text(entry);
            e->set_value(lowered(entry));
            e->set_color("#FF8800");
        }
        Control* button = device->add_controls();
        button->set_id(controlId(d, "settings"));
        button->set_enabled(true);
        button->set_alignment(Control::CENTER);
        button->mutable_button()->set_text("Open settings");
    }
    return tray;
}

std::string envelopeBytes() {
    quor::protocol::Message envelope;
    envelope.set_verb(quor::protocol::Message::BROADCAST);
    envelope.set_path("/system_tray/list");
    // PackFrom records the type in the Any, which UnpackTo later checks.
    envelope.mutable_payload()->PackFrom(trayDescription());
    return envelope.SerializeAsString();
}

constexpr int kEnvelopesPerStream = 64;

struct StreamFixture {
    std::string envelope = envelopeBytes();
    std::vector<Bytes> chunks;

    StreamFixture() {
        Bytes stream;
        // The envelope wrapped in an ipc frame of type "protobuf", repeated 64 times back to back.
        const Bytes frame = quor::ipc::Message("protobuf", envelope).Serialize();
        for (int i = 0; i < kEnvelopesPerStream; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
        // A fixed seed gives the same cut points on every run; pieces of 1 to 8192 bytes split
        // some frames across pieces and put several in others.
        std::mt19937 random(12345);
        std::uniform_int_distribution<std::size_t> size(1, 8192);
        for (std::size_t at = 0; at < stream.size();) {
            // The last piece is clipped to the bytes left.
            const std::size_t n = std::min(size(random), stream.size() - at);
            chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                stream.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
    }
};

const StreamFixture& streamFixture() {
    // Built once on first use and shared by every benchmark and the summary.
    static const StreamFixture fixture;
    return fixture;
}

// The payload that the pipe carries for the envelope: its ipc frame.
const Bytes& envelopeFrame() {
    // The same bytes as each frame in the stream; building it also builds the fixture.
    static const Bytes frame = quor::ipc::Message("protobuf", streamFixture().envelope).Serialize();
    return frame;
}

// With `unpack` the tray description is also taken out of the payload, as
// the window's handler does; without it only the envelope is parsed.
bool parseEnvelope(const std::string& bytes, quor::protocol::Message& envelope, SystemTray& tray, bool unpack) {
    // Short-circuits: nothing is unpacked if parsing fails or unpack is off; the result adds 0 or
    // 1 to the caller's count.
    return envelope.ParseFromString(bytes) && (!unpack || envelope.payload().UnpackTo(&tray));
}

void BM_EnvelopesCutFromChunksAndParsed(benchmark::State& state) {
    const StreamFixture& fixture = streamFixture();
    const bool unpack = state.range(0) != 0;
    quor::protocol::Message envelope;
    SystemTray tray;
    const auto start = Clock::now();
    for (auto _ : state) {
        // A new buffer each iteration, so nothing is left over from the last pass.
        quor::ipc::MessageBuffer buffer;
        int parsed = 0;
        for (const Bytes& chunk : fixture.chunks) {
            // Everything the buffer yields is parsed before the next piece is appended, as data
            // arriving on a pipe would be handled.
            buffer.Append(chunk);
            while (!buffer.Empty()) parsed += parseEnvelope(buffer.Pop().data(), envelope, tray, unpack);
        }
        // All 64 frames must come out and parse; any loss marks the run as failed.
        if (parsed != kEnvelopesPerStream) state.SkipWithError("lost envelopes");
        benchmark::DoNotOptimize(tray);
    }
    // The elapsed time spans all iterations and is divided by their envelopes in rememberStream.
    rememberStream("cut", state, Clock::now() - start, kEnvelopesPerStream);
    state.SetItemsProcessed(state.iterations() * kEnvelopesPerStream);
    // Counted in envelope bytes, not frame bytes, so both stream benchmarks report the same bytes
    // for the same work.
    state.SetBytesProcessed(state.iterations() * kEnvelopesPerStream * static_cast<std::int64_t>(fixture.envelope.size()));
    state.counters["envelope_bytes"] = static_cast<double>(fixture.envelope.size());
    state.counters["chunks"] = static_cast<double>(fixture.chunks.size());
}
// Argument 0 parses the envelope only; 1 also unpacks the tray.
BENCHMARK(BM_EnvelopesCutFromChunksAndParsed)->ArgName("unpack")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EnvelopesParsedDirectly(benchmark::State& state) {
    const StreamFixture& fixture = streamFixture();
    const bool unpack = state.range(0) != 0;
    quor::protocol::Message envelope;
    SystemTray tray;
    const auto start = Clock::now();
    for (auto _ : state) {
        int parsed = 0;
        // The same string parsed 64 times, with no framing or copying: the base for the ratio in
        // the summary.
        for (int i = 0; i < kEnvelopesPerStream; ++i) parsed += parseEnvelope(fixture.envelope, envelope, tray, unpack);
        if (parsed != kEnvelopesPerStream) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(tray);
    }
    rememberStream("direct", state, Clock::now() - start, kEnvelopesPerStream);
    state.SetItemsProcessed(state.iterations() * kEnvelopesPerStream);
    state.SetBytesProcessed(state.iterations() * kEnvelopesPerStream * static_cast<std::int64_t>(fixture.envelope.size()));
}
BENCHMARK(BM_EnvelopesParsedDirectly)->ArgName("unpack")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// (b) Round trips to an echo server in another process

constexpr char kEchoServerFlag[] = "--echo-server";

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; EINTR is retried and
        // a zero write counts as failure.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        // A zero return at end of file fails, so a frame cut short by a close is not accepted.
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Sends one frame with a single gathered write.
bool sendFrame(int fd, const Bytes& payload) {
    std::uint8_t header[4];
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Little-endian length: 300 bytes give 2C 01 00 00.
    for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(length >> (8 * i));
    // Header and payload go in one gathered write, so a small frame takes one system call.
    iovec parts[2] = {{header, 4}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    ssize_t w = ::writev(fd, parts, 2);
    if (w < 0) return false;
    const std::size_t done = static_cast<std::size_t>(w);
    // If fewer than 4 bytes went out, the rest of the header and then the whole payload follow;
    // otherwise only the payload's rest. With 100 bytes written, the payload resumes at 96.
    if (done < 4) return writeAll(fd, header + done, 4 - done) && writeAll(fd, payload.data(), payload.size());
    return writeAll(fd, payload.data() + (done - 4), payload.size() - (done - 4));
}

bool receiveFrame(int fd, Bytes& payload) {
    std::uint8_t header[4];
    if (!readAll(fd, header, 4)) return false;
    // The top byte is widened before its shift so a length of 2 GiB or more does not overflow int.
    payload.resize(header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::size_t>(header[3]) << 24);
    return readAll(fd, payload.data(), payload.size());
}

// The echo server: plain blocking frames, one connection at a time.
int runEchoServer(const std::string& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves room for the terminator, which the zeroed address provides.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    // The old socket file was unlinked just before, so bind does not fail on a leftover from an
    // earlier run.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
        return 1;
    // Never returns while listening; the process ends only by the SIGKILL in EchoServer's
    // destructor.
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Bytes payload;
        // Echoes frames until the peer closes or a transfer fails, reusing one buffer.
        while (receiveFrame(fd, payload) && sendFrame(fd, payload)) {
        }
        ::close(fd);
    }
}

// A scratch pipe folder and an echo server process in it.
class EchoServer {
public:
    // The same name goes to makePipePath here and to the client's configuration, so both reach the
    // same socket.
    static constexpr char kPipeName[] = "bench-echo";

    EchoServer() {
        // A unique scratch folder per server, so parallel or repeated runs do not share a socket.
        std::string folder = (std::filesystem::temp_directory_path() / "qpylon-bench-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp");
        folder_ = folder;
        ::setenv("QPYLON_PIPE_DIR", folder_.c_str(), 1);
        path_ = quor::local_connection::makePipePath(kPipeName);
        // The running binary is started again as its own echo server, wherever it was called from.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(kEchoServerFlag),
                                   const_cast<char*>(path_.c_str()), nullptr};
        // Three arguments, matching main's argc == 3 test for the server mode.
        if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the echo server");
    }
    // SIGKILL because the server never exits by itself; waitpid reaps it before the folder and
    // socket file are removed.
    ~EchoServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    pid_t pid_ = -1;
};

// Connects a blocking socket, waiting for the server to listen.
int connectPlain(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Up to 500 attempts 10 ms apart, about five seconds, since the spawned server may not be
    // listening yet; each attempt uses a fresh socket and closes the failed one.
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The payload of `state.range(0)` bytes: the envelope's ipc frame when that
// is its size, filler otherwise.
Bytes payloadOf(const benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // The real frame is used when the requested size equals it, which registerRoundTrips ensures
    // for one of the sizes.
    if (size == envelopeFrame().size()) return envelopeFrame();
    return Bytes(size, 0x5a);
}

// `messagesPerIteration` round trips ran in each iteration, all within
// `elapsed`.
void reportLatency(benchmark::State& state, std::vector<double>& microseconds, const char* transport,
                   Clock::duration elapsed, std::int64_t messagesPerIteration = 1) {
    if (microseconds.empty() || state.error_occurred()) return;
    // Only the middle element is placed, which is cheaper than a full sort; for an even count it
    // is the upper median.
    std::nth_element(microseconds.begin(), microseconds.begin() + static_cast<std::ptrdiff_t>(microseconds.size() / 2),
                     microseconds.end());
    const std::int64_t messages = state.iterations() * messagesPerIteration;
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    // A rate counter, divided by the run's time as the benchmark library measures it.
    state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    // Twice the payload per message, since every message goes out and comes back.
    state.SetBytesProcessed(messages * state.range(0) * 2);
    RoundTripFigures& figures = gRoundTrips[{state.range(0), transport}];
    figures.medianUs = microseconds[microseconds.size() / 2];
    // The summary's rate uses the caller's own elapsed time, which includes the time between
    // iterations.
    figures.messagesPerSecond = static_cast<double>(messages) / std::chrono::duration<double>(elapsed).count();
}

// Each name is both a map key and the label printed in the table.
constexpr char kPlain[] = "plain socket";
constexpr char kClient[] = "pipe client";
constexpr char kClientIo[] = "pipe client, io thread";

void BM_RoundTripPlainSocket(benchmark::State& state) {
    // A new server process per run, so each run connects afresh.
    EchoServer server;
    const int fd = connectPlain(server.path());
    if (fd < 0) {
        state.SkipWithError("no echo server");
        return;
    }
    const Bytes payload = payloadOf(state);
    Bytes echo;
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    const auto begin = Clock::now();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!sendFrame(fd, payload) || !receiveFrame(fd, echo) || echo.size() != payload.size()) {
            state.SkipWithError("echo failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const auto elapsed = Clock::now() - begin;
    ::close(fd);
    reportLatency(state, latencies, kPlain, elapsed);
}

void BM_RoundTripLocalClient(benchmark::State& state) {
    using namespace quor::local_connection;
    EchoServer server;
    LocalClientConfig config;
    config.pipeName = EchoServer::kPipeName;
    config.pollInterval = std::chrono::milliseconds(10);
    config.verifyMode = 0;
    LocalClient client(std::move(config));

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Connection> connection;
    bool echoed = false;
    ErrorCode lastCode = ErrorCode::Success;
    // The callback runs off the benchmark thread; the mutex and condition variable hand the
    // connection over.
    client.start([&](std::shared_ptr<Connection> c) {
        std::lock_guard<std::mutex> lock(mutex);
        connection = std::move(c);
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after ten seconds if no connection arrives.
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return connection != nullptr; })) {
            state.SkipWithError("no connection");
            return;
        }
    }
    const Bytes payload = payloadOf(state);
    // As the connection's real user does: one read always pending, the next
    // one started from the completion of the last, on the io thread.
    Connection::ReadCallback onRead = [&](ErrorCode code, const Bytes& bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A reply of the wrong size is recorded as WriteIncomplete, which fails the main loop.
            lastCode = bytes.size() == payload.size() ? code : ErrorCode::WriteIncomplete;
            echoed = true;
            changed.notify_all();
        }
        // The next read is started only after a success, so a failed read ends the chain.
        if (code == ErrorCode::Success) connection->asyncRead(onRead);
    };
    connection->asyncRead(onRead);
    // Write completions are ignored; only the echo marks the end of a round trip.
    const Connection::WriteCallback onWritten = [](ErrorCode) {};
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    const auto begin = Clock::now();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        connection->asyncWrite(payload, onWritten);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return echoed; });
        // Cleared under the lock, so the next round waits for its own echo.
        echoed = false;
        if (lastCode != ErrorCode::Success) {
            state.SkipWithError("echo failed");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const auto elapsed = Clock::now() - begin;
    client.stop();
    reportLatency(state, latencies, kClient, elapsed);
}

// The same round trips driven from the io thread itself, as observer code
// does in real use: each echo's completion sends the next message. A batch of
// kChain round trips per iteration; the user thread only waits for the batch.
void BM_RoundTripLocalClientOnIoThread(benchmark::State& state) {
    using namespace quor::local_connection;
    // Round trips per iteration; the reported time covers all of them.
    constexpr int kChain = 256;
    EchoServer server;
    LocalClientConfig config;
    config.pipeName = EchoServer::kPipeName;
    config.pollInterval = std::chrono::milliseconds(10);
    config.verifyMode = 0;
    LocalClient client(std::move(config));

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Connection> connection;
    client.start([&](std::shared_ptr<Connection> c) {
        std::lock_guard<std::mutex> lock(mutex);
        connection = std::move(c);
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return connection != nullptr; })) {
            state.SkipWithError("no connection");
            return;
        }
    }
    const Bytes payload = payloadOf(state);
    const Connection::WriteCallback onWritten = [](ErrorCode) {};
    // Set by the benchmark thread under the lock before the first write of a batch, then
    // decremented by each echo.
    int left = 0;  // touched on the io thread only while a batch runs
    bool batchDone = false;
    bool failed = false;
    // Time of the latest write: set under the lock for the first, by the io thread for the rest.
    std::chrono::steady_clock::time_point sent;
    std::vector<double> latencies;
    // Room for 4096 batches of 256 before the vector has to grow.
    latencies.reserve(1 << 20);
    Connection::ReadCallback onRead = [&](ErrorCode code, const Bytes& bytes) {
        const auto now = std::chrono::steady_clock::now();
        // On failure no read is restarted; both flags are set so the waiting thread wakes and
        // stops.
        if (code != ErrorCode::Success || bytes.size() != payload.size()) {
            std::lock_guard<std::mutex> lock(mutex);
            failed = batchDone = true;
            changed.notify_all();
            return;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(now - sent).count());
        // The next read is queued before the next write, so a read is already pending when the
        // echo arrives.
        connection->asyncRead(onRead);
        // With 256 left, echoes 1 to 255 each send another message and the 256th ends the batch.
        if (--left > 0) {
            sent = std::chrono::steady_clock::now();
            connection->asyncWrite(payload, onWritten);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        batchDone = true;
        changed.notify_all();
    };
    connection->asyncRead(onRead);
    const auto begin = Clock::now();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            batchDone = false;
            left = kChain;
            sent = std::chrono::steady_clock::now();
        }
        // Only the first write of a batch comes from the benchmark thread; the io thread sends the
        // rest.
        connection->asyncWrite(payload, onWritten);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return batchDone; });
        if (failed) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    const auto elapsed = Clock::now() - begin;
    client.stop();
    // kChain messages per iteration, so the rate counts every round trip and not only the batches.
    reportLatency(state, latencies, kClientIo, elapsed, kChain);
}

// The round trips run at the size of the envelope's frame, known only once
// the envelope is built, and at a few fixed sizes around it.
void registerRoundTrips() {
    // The envelope frame's size joins the fixed ones; sorting and removing duplicates keeps a
    // single entry if it equals one of them.
    std::vector<std::int64_t> sizes = {64, 4096, 65536, static_cast<std::int64_t>(envelopeFrame().size())};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Real time, since the work happens in another process and on the client's threads.
    const auto withSizes = [&](benchmark::internal::Benchmark* b) {
        for (const std::int64_t size : sizes) b->Arg(size);
        return b->UseRealTime();
    };
    // Registered at run time because the frame size is known only once the envelope is built.
    withSizes(benchmark::RegisterBenchmark("BM_RoundTripPlainSocket", BM_RoundTripPlainSocket))
        ->Unit(benchmark::kMicrosecond);
    withSizes(benchmark::RegisterBenchmark("BM_RoundTripLocalClient", BM_RoundTripLocalClient))
        ->Unit(benchmark::kMicrosecond);
    // Milliseconds, since one iteration holds 256 round trips.
    withSizes(benchmark::RegisterBenchmark("BM_RoundTripLocalClientOnIoThread", BM_RoundTripLocalClientOnIoThread))
        ->Unit(benchmark::kMillisecond);
}

void printSummary() {
    const StreamFixture& fixture = streamFixture();
    bool header = false;
    // A row appears only when both the cut and the direct figures exist for it.
    for (const char* what : {"envelope", "unpack"}) {
        const auto cut = gStreamFigures.find(std::string("cut/") + what);
        const auto direct = gStreamFigures.find(std::string("direct/") + what);
        if (cut == gStreamFigures.end() || direct == gStreamFigures.end()) continue;
        if (!header) {
            std::printf("\n(a) %d envelopes of %zu bytes (ipc frame %zu bytes) cut from a stream in %zu random "
                        "pieces\n",
                        kEnvelopesPerStream, fixture.envelope.size(), envelopeFrame().size(), fixture.chunks.size());
            std::printf("    %-28s %16s %16s %8s\n", "parsed", "cut, us/env", "direct, us/env", "ratio");
            header = true;
        }
        std::printf("    %-28s %16.2f %16.2f %8.2f\n",
                    std::string(what) == "unpack" ? "envelope and tray unpacked" : "envelope only",
                    cut->second.nsPerEnvelope / 1000.0, direct->second.nsPerEnvelope / 1000.0,
                    cut->second.nsPerEnvelope / direct->second.nsPerEnvelope);
    }

    std::vector<std::int64_t> sizes;
    // The map orders keys by size first, so comparing each size with the last one collected yields
    // the distinct sizes in increasing order.
    for (const auto& entry : gRoundTrips)
        if (sizes.empty() || sizes.back() != entry.first.first) sizes.push_back(entry.first.first);
    header = false;
    for (const std::int64_t size : sizes) {
        const auto plain = gRoundTrips.find({size, kPlain});
        // A size without a plain socket run is skipped, since its ratios would divide by it.
        if (plain == gRoundTrips.end()) continue;
        if (!header) {
            std::printf("\n(b) round trips to an echo server in another process; ratios to the plain socket\n");
            std::printf("    %-14s %-24s %10s %10s %13s %13s\n", "payload bytes", "transport", "msgs/s", "median us",
                        "msgs/s ratio", "median ratio");
            header = true;
        }
        std::string sizeText = std::to_string(size);
        if (static_cast<std::size_t>(size) == envelopeFrame().size()) sizeText += " (tray)";
        for (const char* transport : {kPlain, kClient, kClientIo}) {
            const auto found = gRoundTrips.find({size, transport});
            if (found == gRoundTrips.end()) continue;
            const RoundTripFigures& figures = found->second;
            std::printf("    %-14s %-24s %10.0f %10.2f %13.2f %13.2f\n", sizeText.c_str(), transport,
                        figures.messagesPerSecond, figures.medianUs,
                        figures.messagesPerSecond / plain->second.messagesPerSecond,
                        figures.medianUs / plain->second.medianUs);
            // The size is printed only on the first row of its group.
            sizeText.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The server mode is chosen before the benchmark library sees the arguments, which would
    // reject the flag as unknown.
    if (argc == 3 && std::strcmp(argv[1], kEchoServerFlag) == 0) return runEchoServer(argv[2]);
    // Registered before the benchmark flags are read, so filters on the command line also apply to
    // these benchmarks.
    registerRoundTrips();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary reads the global figures once every benchmark has run.
    printSummary();
    return 0;
}
