// A stand-in for the agent (or the ZR companion) on the server side of its
// pipe, for tests that run the tray's side against a real process.
//
//   qpylon_test_agent [--zr | --pipe-name <name>] [--serve <file>] [--control <socket>]
//
// It listens on the pipe's socket (the agent's by default), writes one line
// per event on its standard output (see line_format.h) and takes one command
// per line on its standard input:
//
//   reply-list [<file>]              GET "/system_tray/list" carrying a tray
//                                    description: the text-format file, or a
//                                    built-in one
//   send <verb> <path> [<type> [<text format>]]
//                                    any envelope; the payload is a message of
//                                    the named type written in text format
//   raw <hex>                        these bytes on the socket, unframed, in
//                                    one write
//   close                            closes every connection; listening goes on
//   exit                             ends the agent
//
// Commands act on every open connection and answer "OK <command> <count of
// connections>" once the bytes are written, or "ERROR <command>: <reason>".
// The agent ends when its standard input closes. A socket file left behind by
// an agent that was killed is replaced; a socket that another agent still
// serves is not (the agent then exits with status 2).
//
// With --serve it plays the agent a tray meets after its launch: it answers
// every GET "/system_tray/list" with the description in the text-format
// file, applies every SET "/system_tray/update" to that description (slider,
// mixer and range values, toggles, mutes, list selections) and sends the
// changed controls back to every connection as BROADCAST
// "/system_tray/list/partial", as the real agent does. Two more commands:
//
//   update <text format of SystemTray.Updates>
//                                    replaces the statuses and controls of
//                                    the same ids in the description and
//                                    broadcasts the updates as a partial
//                                    update
//   description                      answers "OK description <the current
//                                    description as one-line text format>"
//
// and reply-list without a file sends the current description. Events of
// serving: "SERVED <n> list", "APPLIED <n> <control id> <value>",
// "UNKNOWN-CONTROL <n> <control id>".
//
// With --control (for an agent that a launcher started, whose standard input
// is empty) the commands come over a Unix stream socket at that path instead:
// any number of connections, one command per line, each answered on its own
// connection with the line described above (which also goes to standard
// output). Standard input is not read; the agent ends on "exit", SIGTERM or
// SIGINT, and removes both of its socket files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include "builtin_tray.h"
#include "line_format.h"
#include "quor/common_protocol/message.pb.h"
#include "quor/common_protocol/route_names.h"
#include "quor/ipc/message.h"
#include "quor/ipc/message_buffer.h"
#include "quor/ipc/pipe_names.h"
#include "quor/local_connection/impl/connection_impl.h"
#include "quor/local_connection/pipe_path.h"
#include "quor/protocol/system_tray.pb.h"

namespace {

using quor::local_connection::Connection;
using quor::local_connection::ErrorCode;
using quor::local_connection::impl::ConnectionImpl;
using namespace qpylon_test_agent;

constexpr std::uint64_t kMaxFrame = 0xFFFFFFFEu;
constexpr std::chrono::seconds kWriteWait{10};

// Standard output, one whole line at a time, from any thread.
class Output {
public:
    void line(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << text << '\n' << std::flush;
    }

private:
    std::mutex mutex_;
};

Output out;

std::unique_ptr<google::protobuf::Message> newMessage(const std::string& typeName) {
    const google::protobuf::Descriptor* descriptor =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
    if (descriptor == nullptr) return nullptr;
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
    return prototype == nullptr ? nullptr : std::unique_ptr<google::protobuf::Message>(prototype->New());
}

std::string oneLineText(const google::protobuf::Message& message) {
    google::protobuf::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    printer.SetUseUtf8StringEscaping(true);
    std::string text;
    printer.PrintToString(message, &text);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string describeEnvelope(int number, const quor::protocol::Message& envelope) {
    std::string verb = quor::protocol::Message::Verb_Name(envelope.verb());
    if (verb.empty()) verb = std::to_string(static_cast<int>(envelope.verb()));
    std::string line = "RECV " + std::to_string(number) + " " + verb + " " + escapeWord(envelope.path()) + " ";
    if (!envelope.has_payload()) return line + "-";
    const std::string& url = envelope.payload().type_url();
    const std::string typeName = url.substr(url.rfind('/') + 1);
    line += escapeWord(typeName);
    std::unique_ptr<google::protobuf::Message> payload = newMessage(typeName);
    if (!payload) return line + " !unknown " + toHex(envelope.payload().value());
    if (!payload->ParseFromString(envelope.payload().value()))
        return line + " !unparsable " + toHex(envelope.payload().value());
    const std::string text = oneLineText(*payload);
    return text.empty() ? line : line + " " + text;
}

// One accepted connection.
struct Client {
    int number = 0;
    std::shared_ptr<Connection> connection;
    // A second descriptor of the socket, for raw writes past the framing.
    int rawFd = -1;
    std::mutex rawMutex;
    quor::ipc::MessageBuffer buffer{kMaxFrame};  // io thread only
    std::atomic<bool> ended{false};
};

bool writeRaw(int fd, const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    const auto deadline = std::chrono::steady_clock::now() + kWriteWait;
    while (left > 0) {
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

class Agent {
public:
    explicit Agent(std::string path) : path_(std::move(path)), acceptor_(io_), guard_(io_.get_executor()) {}

    // Binds and listens; a message on failure.
    std::optional<std::string> listen() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::string("socket: ") + std::strerror(errno);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!quor::local_connection::fitsSocketAddress(path_)) {
            ::close(fd);
            return "socket path too long: " + path_;
        }
        std::memcpy(address.sun_path, path_.data(), path_.size());
        auto bindIt = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; };
        auto fail = [&](const std::string& what) {
            const std::string reason = what + ": " + std::strerror(errno);
            ::close(fd);
            return reason;
        };
        if (!bindIt()) {
            if (errno != EADDRINUSE) return fail("bind " + path_);
            // Replace the file only when nobody answers on it any more.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (alive) {
                ::close(fd);
                return "another agent serves " + path_;
            }
            ::unlink(path_.c_str());
            if (!bindIt()) return fail("bind " + path_);
        }
        if (::listen(fd, 16) != 0) return fail("listen");
        std::error_code error;
        acceptor_.assign(asio::local::stream_protocol(), fd, error);
        if (error) return "assign: " + error.message();
        listening_ = true;
        return std::nullopt;
    }

    void start() {
        acceptNext();
        ioThread_ = std::thread([this] { io_.run(); });
    }

    void stop() {
        // On the io thread, so that no accepted connection slips in between.
        // The file goes before the listening socket: an agent that starts
        // meanwhile finds this one still answering and leaves the path alone.
        std::promise<void> stopped;
        asio::post(io_, [this, &stopped] {
            stopping_ = true;
            if (listening_) ::unlink(path_.c_str());
            std::error_code ignored;
            acceptor_.close(ignored);
            for (const std::shared_ptr<Client>& client : clients()) end(client);
            stopped.set_value();
        });
        stopped.get_future().wait();
        // The pending reads end with the closed sockets; then nothing keeps
        // the context running.
        guard_.reset();
        if (ioThread_.joinable()) ioThread_.join();
    }

    // Serves the description in this text-format file from now on; a
    // message when it cannot be read.
    std::optional<std::string> serve(const std::string& file) {
        std::ifstream input(file);
        if (!input) return "cannot read " + file;
        std::ostringstream content;
        content << input.rdbuf();
        Tray tray;
        if (!google::protobuf::TextFormat::ParseFromString(content.str(), &tray)) {
            return file + " is not a tray description";
        }
        std::lock_guard<std::mutex> lock(trayMutex_);
        served_ = std::move(tray);
        return std::nullopt;
    }

    // Runs one command line; false when the agent is to end. Its answer line
    // goes to `reply` as well as to standard output. One command at a time.
    bool command(const std::string& line, const std::function<void(const std::string&)>& reply = nullptr) {
        std::lock_guard<std::mutex> lock(commandMutex_);
        reply_ = reply;
        const bool goOn = runCommand(line);
        reply_ = nullptr;
        return goOn;
    }

private:
    using Tray = quor::protocol::system_tray::SystemTray;
    using TrayUpdates = quor::protocol::system_tray::SystemTray_Updates;
    using Control = quor::protocol::system_tray::Control;
    using Status = quor::protocol::system_tray::Status;

    void answer(const std::string& line) {
        out.line(line);
        if (reply_) reply_(line);
    }

    bool runCommand(const std::string& line) {
        std::string word = line.substr(0, line.find(' '));
        const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
        if (word.empty() || word[0] == '#') return true;
        if (word == "exit") {
            answer("OK exit");
            return false;
        }
        if (word == "reply-list") {
            replyList(rest);
        } else if (word == "send") {
            sendCommand(rest);
        } else if (word == "raw") {
            rawCommand(rest);
        } else if (word == "update") {
            updateCommand(rest);
        } else if (word == "description") {
            std::lock_guard<std::mutex> lock(trayMutex_);
            if (served_) {
                answer("OK description " + oneLineText(*served_));
            } else {
                answer("ERROR description: not serving a description");
            }
        } else if (word == "close") {
            const std::vector<std::shared_ptr<Client>> all = clients();
            for (const std::shared_ptr<Client>& client : all) end(client);
            answer("OK close " + std::to_string(all.size()));
        } else {
            answer("ERROR " + word + ": unknown command");
        }
        return true;
    }

    // ---- serving a description (io thread, except updateCommand)

    // An envelope to one connection without waiting for the write: the io
    // thread must not wait for itself.
    void post(const std::shared_ptr<Client>& client, const quor::protocol::Message& envelope) {
        const std::vector<std::uint8_t> frame = quor::ipc::Message("protobuf", envelope.SerializeAsString()).Serialize();
        const int number = client->number;
        client->connection->asyncWrite(frame, [number](ErrorCode code) {
            if (code != ErrorCode::Success) out.line("ERROR serve: write to " + std::to_string(number) + " failed");
        });
    }

    void broadcastPartial(const TrayUpdates& updates) {
        quor::protocol::Message envelope;
        envelope.set_verb(quor::protocol::Message::BROADCAST);
        envelope.set_path(quor::protocol::routes::kSystemTrayListPartial);
        envelope.mutable_payload()->PackFrom(updates);
        for (const std::shared_ptr<Client>& client : clients()) post(client, envelope);
    }

    // What an agent does with an envelope from the tray.
    void serveEnvelope(const std::shared_ptr<Client>& client, const quor::protocol::Message& envelope) {
        namespace routes = quor::protocol::routes;
        if (envelope.verb() == quor::protocol::Message::GET && envelope.path() == routes::kSystemTrayList) {
            quor::protocol::Message reply;
            reply.set_verb(quor::protocol::Message::GET);
            reply.set_path(routes::kSystemTrayList);
            {
                std::lock_guard<std::mutex> lock(trayMutex_);
                reply.mutable_payload()->PackFrom(*served_);
            }
            post(client, reply);
            out.line("SERVED " + std::to_string(client->number) + " list");
            return;
        }
        if (envelope.verb() == quor::protocol::Message::SET && envelope.path() == routes::kSystemTrayUpdate) {
            quor::protocol::system_tray::Control_QueuedUpdate queued;
            if (!envelope.payload().UnpackTo(&queued)) return;
            // The map's order is not the sender's; by id, so the record is stable.
            std::map<std::string, quor::protocol::system_tray::Control_Update> sorted(queued.updates().begin(),
                                                                                    queued.updates().end());
            TrayUpdates changed;
            std::set<std::string> changedIds;
            std::vector<const Control*> changedControls;
            {
                std::lock_guard<std::mutex> lock(trayMutex_);
                for (const auto& [key, update] : sorted) {
                    Control* control = applyUpdate(*served_, update);
                    if (control == nullptr) {
                        out.line("UNKNOWN-CONTROL " + std::to_string(client->number) + " " + escapeWord(update.id()));
                        continue;
                    }
                    out.line("APPLIED " + std::to_string(client->number) + " " + escapeWord(update.id()) + " " +
                             updateValue(update));
                    if (changedIds.insert(control->id()).second) changedControls.push_back(control);
                }
                // Copied once every change is in: two changes may meet in one control.
                for (const Control* control : changedControls) *changed.add_controls() = *control;
            }
            if (changed.controls_size() > 0) broadcastPartial(changed);
        }
    }

    static std::string updateValue(const quor::protocol::system_tray::Control_Update& update) {
        switch (update.value_types_case()) {
            case quor::protocol::system_tray::Control_Update::kIntValue: return std::to_string(update.int_value());
            case quor::protocol::system_tray::Control_Update::kBoolValue: return update.bool_value() ? "true" : "false";
            case quor::protocol::system_tray::Control_Update::kStringValue: return escapeWord(update.string_value());
            default: return "-";
        }
    }

    // Every control of the description, header controls included.
    template <class F>
    static void forEachControl(Tray& tray, F&& f) {
        for (auto& device : *tray.mutable_devices()) {
            if (device.has_header_control()) f(*device.mutable_header_control());
            for (auto& control : *device.mutable_controls()) f(control);
        }
    }

    // Applies one user change; the control that holds the changed value, or
    // null when no control has that id.
    static Control* applyUpdate(Tray& tray, const quor::protocol::system_tray::Control_Update& update) {
        using Update = quor::protocol::system_tray::Control_Update;
        Control* found = nullptr;
        const bool isInt = update.value_types_case() == Update::kIntValue;
        const bool isBool = update.value_types_case() == Update::kBoolValue;
        const bool isString = update.value_types_case() == Update::kStringValue;
        forEachControl(tray, [&](Control& control) {
            if (found != nullptr) return;
            if (control.has_audio_matrix_mixer()) {
                auto* matrix = control.mutable_audio_matrix_mixer();
                if (matrix->mixer().id() == update.id()) {
                    if (isInt) matrix->mutable_mixer()->mutable_range()->set_value(update.int_value());
                    found = &control;
                    return;
                }
                if (matrix->mute().id() == update.id()) {
                    if (isBool) matrix->mutable_mute()->set_value(update.bool_value());
                    found = &control;
                    return;
                }
            }
            if (control.id() != update.id()) return;
            found = &control;
            if (control.has_slider() && isInt) control.mutable_slider()->set_value(static_cast<std::uint32_t>(update.int_value()));
            if (control.has_audio_mixer() && isInt) control.mutable_audio_mixer()->set_value(static_cast<std::uint32_t>(update.int_value()));
            if (control.has_audio_balance_mixer() && isInt)
                control.mutable_audio_balance_mixer()->mutable_range()->set_value(update.int_value());
            if (control.has_toggle() && isBool) control.mutable_toggle()->set_value(update.bool_value());
            if (control.has_list() && isString) control.mutable_list()->set_selected_value(update.string_value());
        });
        return found;
    }

    // Replaces the statuses and controls of the same ids.
    static void applyUpdates(Tray& tray, const TrayUpdates& updates) {
        auto replaceStatuses = [&](google::protobuf::RepeatedPtrField<Status>& statuses) {
            for (Status& status : statuses) {
                for (const Status& changed : updates.statuses())
                    if (changed.id() == status.id()) status = changed;
            }
        };
        for (auto& device : *tray.mutable_devices()) replaceStatuses(*device.mutable_statuses());
        forEachControl(tray, [&](Control& control) {
            for (const Control& changed : updates.controls()) {
                if (changed.id() == control.id()) {
                    control = changed;
                    break;
                }
            }
            replaceStatuses(*control.mutable_statuses());
        });
    }

    // update <SystemTray.Updates in text format>
    void updateCommand(const std::string& text) {
        TrayUpdates updates;
        if (!google::protobuf::TextFormat::ParseFromString(text, &updates)) {
            answer("ERROR update: not a SystemTray.Updates: " + text);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(trayMutex_);
            if (served_) applyUpdates(*served_, updates);
        }
        quor::protocol::Message envelope;
        envelope.set_verb(quor::protocol::Message::BROADCAST);
        envelope.set_path(quor::protocol::routes::kSystemTrayListPartial);
        envelope.mutable_payload()->PackFrom(updates);
        sendEnvelope("update", envelope);
    }

    void acceptNext() {
        acceptor_.async_accept([this](const std::error_code& error, asio::local::stream_protocol::socket socket) {
            if (error) {
                if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
                out.line(std::string("ERROR accept: ") + error.message());
            } else {
                adopt(std::move(socket));
            }
            acceptNext();
        });
    }

    void adopt(asio::local::stream_protocol::socket socket) {
        if (stopping_) return;  // the socket closes as it goes
        std::error_code error;
        const int fd = socket.release(error);
        if (error) return;
        auto client = std::make_shared<Client>();
        client->number = ++accepted_;
        client->rawFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        client->connection = ConnectionImpl::create(io_, kMaxFrame, nullptr);
        auto* impl = static_cast<ConnectionImpl*>(client->connection.get());
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool havePeer = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        impl->assignSocket(fd, error);
        if (error) {
            ::close(client->rawFd);
            out.line("ERROR accept: " + error.message());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients_[client->number] = client;
        }
        out.line("CONNECTED " + std::to_string(client->number) + " pid=" +
                 (havePeer ? std::to_string(peer.pid) : std::string("?")));
        read(client);
    }

    void read(const std::shared_ptr<Client>& client) {
        std::weak_ptr<Client> weak = client;
        client->connection->asyncRead([this, weak](ErrorCode code, const std::vector<std::uint8_t>& bytes) {
            std::shared_ptr<Client> client = weak.lock();
            if (!client || client->ended) return;
            if (code != ErrorCode::Success) {
                if (code == ErrorCode::BufferTooLarge) out.line("BAD " + std::to_string(client->number) + " frame-too-large");
                end(client);
                return;
            }
            received(*client, bytes);
            if (client->buffer.HasProtocolError()) {
                out.line("BAD " + std::to_string(client->number) + " ipc-field-too-large");
                end(client);
                return;
            }
            read(client);
        });
    }

    void received(Client& client, const std::vector<std::uint8_t>& bytes) {
        client.buffer.Append(bytes);
        while (!client.buffer.Empty()) {
            const std::string data = client.buffer.Pop().data();
            const std::string number = std::to_string(client.number);
            if (data.empty()) {
                out.line("BAD " + number + " empty-envelope");
                continue;
            }
            quor::protocol::Message envelope;
            if (!envelope.ParseFromString(data)) {
                out.line("BAD " + number + " unparsable-envelope " + toHex(data));
                continue;
            }
            out.line(describeEnvelope(client.number, envelope));
            if (serving()) {
                if (std::shared_ptr<Client> self = find(client.number)) serveEnvelope(self, envelope);
            }
        }
    }

    bool serving() {
        std::lock_guard<std::mutex> lock(trayMutex_);
        return served_.has_value();
    }

    std::shared_ptr<Client> find(int number) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = clients_.find(number);
        return it == clients_.end() ? nullptr : it->second;
    }

    void end(const std::shared_ptr<Client>& client) {
        if (client->ended.exchange(true)) return;
        {
            std::lock_guard<std::mutex> lock(client->rawMutex);
            if (client->rawFd >= 0) {
                // Ends the stream for the peer at once, whoever else still
                // holds the socket.
                ::shutdown(client->rawFd, SHUT_RDWR);
                ::close(client->rawFd);
                client->rawFd = -1;
            }
        }
        client->connection->close();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients_.erase(client->number);
        }
        out.line("DISCONNECTED " + std::to_string(client->number));
    }

    std::vector<std::shared_ptr<Client>> clients() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::shared_ptr<Client>> all;
        for (const auto& [number, client] : clients_) all.push_back(client);
        return all;
    }

    void replyList(const std::string& file) {
        std::string text = kBuiltinTray;
        if (file.empty()) {
            std::lock_guard<std::mutex> lock(trayMutex_);
            if (served_) {
                google::protobuf::TextFormat::PrintToString(*served_, &text);
            }
        } else {
            std::ifstream input(file);
            if (!input) {
                answer("ERROR reply-list: cannot read " + file);
                return;
            }
            std::ostringstream content;
            content << input.rdbuf();
            text = content.str();
        }
        quor::protocol::system_tray::SystemTray tray;
        if (!google::protobuf::TextFormat::ParseFromString(text, &tray)) {
            answer("ERROR reply-list: not a tray description");
            return;
        }
        quor::protocol::Message envelope;
        envelope.set_verb(quor::protocol::Message::GET);
        envelope.set_path(quor::protocol::routes::kSystemTrayList);
        envelope.mutable_payload()->PackFrom(tray);
        sendEnvelope("reply-list", envelope);
    }

    // send <verb> <path> [<type> [<text>]]
    void sendCommand(const std::string& arguments) {
        std::istringstream words(arguments);
        std::string verbName, pathWord, typeName;
        words >> verbName >> pathWord >> typeName;
        std::string text;
        std::getline(words >> std::ws, text);
        quor::protocol::Message::Verb verb;
        if (!quor::protocol::Message::Verb_Parse(verbName, &verb)) {
            answer("ERROR send: unknown verb '" + verbName + "'");
            return;
        }
        const std::optional<std::string> path = unescapeWord(pathWord);
        if (pathWord.empty() || !path) {
            answer("ERROR send: bad path");
            return;
        }
        quor::protocol::Message envelope;
        envelope.set_verb(verb);
        envelope.set_path(*path);
        if (!typeName.empty() && typeName != "-") {
            std::unique_ptr<google::protobuf::Message> payload = newMessage(typeName);
            if (!payload) {
                answer("ERROR send: unknown type " + typeName);
                return;
            }
            if (!google::protobuf::TextFormat::ParseFromString(text, payload.get())) {
                answer("ERROR send: not a " + typeName + ": " + text);
                return;
            }
            envelope.mutable_payload()->PackFrom(*payload);
        }
        sendEnvelope("send", envelope);
    }

    void sendEnvelope(const std::string& command, const quor::protocol::Message& envelope) {
        const std::vector<std::uint8_t> frame = quor::ipc::Message("protobuf", envelope.SerializeAsString()).Serialize();
        if (frame.empty()) {
            answer("ERROR " + command + ": the envelope serialises to nothing");
            return;
        }
        std::vector<std::future<ErrorCode>> results;
        for (const std::shared_ptr<Client>& client : clients()) {
            auto done = std::make_shared<std::promise<ErrorCode>>();
            results.push_back(done->get_future());
            client->connection->asyncWrite(frame, [done](ErrorCode code) { done->set_value(code); });
        }
        std::size_t written = 0;
        for (std::future<ErrorCode>& result : results) {
            if (result.wait_for(kWriteWait) == std::future_status::ready && result.get() == ErrorCode::Success)
                ++written;
        }
        if (written != results.size()) {
            answer("ERROR " + command + ": written to " + std::to_string(written) + " of " +
                     std::to_string(results.size()) + " connections");
            return;
        }
        answer("OK " + command + " " + std::to_string(written));
    }

    void rawCommand(const std::string& hex) {
        const std::optional<std::vector<std::uint8_t>> bytes = fromHex(hex);
        if (!bytes || bytes->empty()) {
            answer("ERROR raw: expected hex bytes");
            return;
        }
        std::size_t written = 0;
        const std::vector<std::shared_ptr<Client>> all = clients();
        for (const std::shared_ptr<Client>& client : all) {
            std::lock_guard<std::mutex> lock(client->rawMutex);
            if (client->rawFd >= 0 && writeRaw(client->rawFd, *bytes)) ++written;
        }
        if (written != all.size()) {
            answer("ERROR raw: written to " + std::to_string(written) + " of " + std::to_string(all.size()) +
                     " connections");
            return;
        }
        answer("OK raw " + std::to_string(written));
    }

    const std::string path_;
    asio::io_context io_;
    asio::local::stream_protocol::acceptor acceptor_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread ioThread_;
    bool listening_ = false;
    bool stopping_ = false;  // io thread only
    int accepted_ = 0;       // io thread only
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Client>> clients_;
    std::mutex commandMutex_;
    std::function<void(const std::string&)> reply_;  // under commandMutex_
    std::mutex trayMutex_;
    std::optional<Tray> served_;  // set once before start(); its content under trayMutex_
};

// The write end of the pipe that turns SIGTERM and SIGINT into an orderly end.
int gSignalPipe = -1;

void onStopSignal(int) {
    const char wake = 's';
    if (gSignalPipe >= 0) (void)!::write(gSignalPipe, &wake, 1);
}

// Commands over a Unix stream socket: one per line, each answered on the
// connection it came from.
class ControlServer {
public:
    explicit ControlServer(std::string path) : path_(std::move(path)) {}
    ~ControlServer() {
        for (const Peer& peer : peers_) ::close(peer.fd);
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
    }

    std::optional<std::string> listen() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return std::string("socket: ") + std::strerror(errno);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof address.sun_path) return "control socket path too long: " + path_;
        std::memcpy(address.sun_path, path_.data(), path_.size());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Only this agent's pipe socket was free, so whatever is left
            // here belonged to an agent that is gone.
            if (errno != EADDRINUSE) return "bind " + path_ + ": " + std::strerror(errno);
            ::unlink(path_.c_str());
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return "bind " + path_ + ": " + std::strerror(errno);
        }
        if (::listen(fd_, 8) != 0) return std::string("listen: ") + std::strerror(errno);
        return std::nullopt;
    }

    // Serves commands until "exit" or a stop signal.
    void run(Agent& agent, int stopFd) {
        for (;;) {
            std::vector<pollfd> ready{{stopFd, POLLIN, 0}, {fd_, POLLIN, 0}};
            for (const Peer& peer : peers_) ready.push_back({peer.fd, POLLIN, 0});
            if (::poll(ready.data(), ready.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (ready[0].revents != 0) return;
            if (ready[1].revents & POLLIN) {
                const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) peers_.push_back({peer, {}});
            }
            for (std::size_t i = 2; i < ready.size(); ++i) {
                if (ready[i].revents == 0) continue;
                Peer& peer = peers_[i - 2];
                char chunk[4096];
                const ssize_t got = ::read(peer.fd, chunk, sizeof chunk);
                if (got <= 0) {
                    ::close(peer.fd);
                    peer.fd = -1;
                    continue;
                }
                peer.pending.append(chunk, static_cast<std::size_t>(got));
                for (std::size_t end; (end = peer.pending.find('\n')) != std::string::npos;) {
                    std::string line = peer.pending.substr(0, end);
                    peer.pending.erase(0, end + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    const int fd = peer.fd;
                    const bool goOn = agent.command(line, [fd](const std::string& answer) {
                        std::vector<std::uint8_t> bytes(answer.begin(), answer.end());
                        bytes.push_back('\n');
                        writeRaw(fd, bytes);
                    });
                    if (!goOn) return;
                }
            }
            std::erase_if(peers_, [](const Peer& peer) { return peer.fd < 0; });
        }
    }

private:
    struct Peer {
        int fd;
        std::string pending;
    };
    std::string path_;
    int fd_ = -1;
    std::vector<Peer> peers_;
};

int usage() {
    std::cerr << "usage: qpylon_test_agent [--zr | --pipe-name <name>] [--serve <file>] [--control <socket>]\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pipeName(quor::system_tray::shared::agentPipeName());
    std::string serveFile;
    std::string controlPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--zr") {
            pipeName = quor::system_tray::shared::zrPipeName();
        } else if (argument == "--pipe-name" && i + 1 < argc) {
            pipeName = argv[++i];
        } else if (argument == "--serve" && i + 1 < argc) {
            serveFile = argv[++i];
        } else if (argument == "--control" && i + 1 < argc) {
            controlPath = argv[++i];
        } else {
            return usage();
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    Agent agent(quor::local_connection::makePipePath(pipeName));
    if (!serveFile.empty()) {
        if (const std::optional<std::string> failure = agent.serve(serveFile)) {
            out.line("ERROR serve: " + *failure);
            return 2;
        }
    }
    if (const std::optional<std::string> failure = agent.listen()) {
        out.line("ERROR listen: " + *failure);
        return 2;
    }
    std::unique_ptr<ControlServer> control;
    int stopPipe[2] = {-1, -1};
    if (!controlPath.empty()) {
        control = std::make_unique<ControlServer>(controlPath);
        if (const std::optional<std::string> failure = control->listen()) {
            out.line("ERROR listen: " + *failure);
            agent.stop();
            return 2;
        }
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) return 2;
        gSignalPipe = stopPipe[1];
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    agent.start();
    out.line("READY pid=" + std::to_string(::getpid()) + " path=" + quor::local_connection::makePipePath(pipeName) +
             (control ? " control=" + controlPath : std::string()));

    if (control) {
        control->run(agent, stopPipe[0]);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!agent.command(line)) break;
        }
    }
    agent.stop();
    control.reset();
    out.line("STOPPED pid=" + std::to_string(::getpid()));
    return 0;
}
