#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/sdk_communication/message_compressor.h"

namespace quor::system_tray::shared {

// Stands between the tray and the agent's connection, both ways.
//
// Outgoing: the user's control changes are pushed as control updates; every
// cycle the worker keeps the last update per control id and sends them all as
// one SET "/system_tray/update", so a dragged slider leaves at most once per
// cycle. Starting also sends the tray's subscriptions and asks for the tray
// description. While nothing is pushed the worker sleeps; it wakes only to
// forget sent updates whose two seconds are over, so after the last change it
// falls quiet within two seconds.
//
// Incoming: every envelope from the agent passes filterIncoming before the
// tray handles it. Only BROADCAST "/system_tray/list/partial" is changed: a
// control that echoes an update this tray sent within the last two seconds is
// left out (each sent update absorbs one echo), and a broadcast with nothing
// left is dropped.
class SystemTrayMessageCompressor
    : public sdk_communication::MessageCompressor<protocol::system_tray::Control_Update> {
public:
    using Update = protocol::system_tray::Control_Update;
    using Sink = std::function<void(const protocol::Message&)>;
    using Sender = std::function<bool(const protocol::Message&)>;
    // Ages of sent updates are measured on this clock; steady by default, so
    // that a change of the wall clock neither keeps echoes out for ever nor
    // lets them through early.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t kQueueCap = 1024;
    static constexpr std::chrono::seconds kSentUpdateMemory{2};

    // `sink` receives what filterIncoming passes on (on the calling thread);
    // `sender` sends one envelope to the agent and may be called from the
    // worker and from the thread that starts the compressor. Nothing starts
    // here.
    SystemTrayMessageCompressor(const Sink& sink, const Sender& sender,
                                std::chrono::milliseconds interval = kDefaultInterval, Clock clock = {});
    ~SystemTrayMessageCompressor() override;

    // Starts the worker, then sends SUBSCRIBE "/updates/frontend_restart_incoming",
    // "/system_tray/notification", "/system_tray/list", "/system_tray/list/partial",
    // GET "/system_tray/list" and SUBSCRIBE "/logging/pylon_system_tray/changed".
    // False, with nothing sent, when the worker already ran.
    bool start() override;
    // True when it stopped a running worker.
    bool stop() override;

    // Sends one coalesced update as SET "/system_tray/update": the sender's
    // result, or false without a sender. An update that could not be sent is
    // still remembered as sent.
    virtual bool send(const protocol::system_tray::Control_QueuedUpdate& update);

    // Passes the envelope to the sink, changed or not, or drops it (see above;
    // a partial broadcast whose payload does not unpack is dropped too).
    void filterIncoming(const protocol::Message& message);

protected:
    // Same control id and the same value (kind and content).
    bool equals(const Update& last, const Update& item) const override;
    void processPending(std::queue<Update>& batch) override;
    // Until the oldest remembered update is due to be forgotten; nothing
    // while none is remembered.
    std::optional<std::chrono::nanoseconds> idleTimeout() override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void sendRequest(protocol::Message::Verb verb, const std::string& path);
    bool absorbs(const std::pair<Update, TimePoint>& sent, const protocol::system_tray::Control& control,
                 TimePoint now) const;

    const Sink sink_;
    const Sender sender_;
    const std::chrono::seconds memory_ = kSentUpdateMemory;
    const Clock clock_;
    // Updates sent lately, oldest first, with the time they were sent;
    // guarded by the queue lock.
    std::vector<std::pair<Update, TimePoint>> sent_;
};

}  // namespace quor::system_tray::shared
