/*
 * Coalesces the tray's outgoing control updates on the base compressor's worker and filters the
 * agent's partial list broadcasts against the updates it sent. sent_ links the two directions:
 * processPending records each update it sends with its time, filterIncoming removes one entry per
 * absorbed echo, and processPending forgets entries older than the memory, with idleTimeout waking
 * the worker for that. Every access to sent_ takes the queue's writer lock, while sending and the
 * sink run outside it.
 */
#include "quor/system_tray/shared/system_tray_message_compressor.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "quor/common_protocol/payload.h"
#include "quor/common_protocol/route_names.h"
#include "utils/log.h"
#include "utils/threading.h"

namespace quor::system_tray::shared {

namespace routes = protocol::routes;
using protocol::system_tray::Control;
using protocol::system_tray::Control_QueuedUpdate;
using protocol::system_tray::SystemTray_Updates;

SystemTrayMessageCompressor::SystemTrayMessageCompressor(const Sink& sink, const Sender& sender,
                                                         std::chrono::milliseconds interval, Clock clock)
    : MessageCompressor(interval, kQueueCap),
      sink_(sink),
      sender_(sender),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

SystemTrayMessageCompressor::~SystemTrayMessageCompressor() {
    // No cycle may run on the members below once they start to go away.
    MessageCompressor::stop();
}

bool SystemTrayMessageCompressor::start() {
    // When the worker already ran nothing is sent; without a sender the worker still starts but no
    // request goes out.
    if (!MessageCompressor::start()) return false;
    if (!sender_) return true;
    sendRequest(protocol::Message::SUBSCRIBE, routes::kUpdatesFrontendRestartIncoming);
    sendRequest(protocol::Message::SUBSCRIBE, routes::kSystemTrayNotification);
    sendRequest(protocol::Message::SUBSCRIBE, routes::kSystemTrayList);
    sendRequest(protocol::Message::SUBSCRIBE, routes::kSystemTrayListPartial);
    QUOR_LOG_INFO("Sending the initial menu list request.");
    sendRequest(protocol::Message::GET, routes::kSystemTrayList);
    sendRequest(protocol::Message::SUBSCRIBE, routes::kLoggingSystemTrayChanged);
    return true;
}

bool SystemTrayMessageCompressor::stop() {
    return MessageCompressor::stop();
}

void SystemTrayMessageCompressor::sendRequest(protocol::Message::Verb verb, const std::string& path) {
    protocol::Message envelope;
    envelope.set_verb(verb);
    envelope.set_path(path);
    sender_(envelope);
}

bool SystemTrayMessageCompressor::equals(const Update& last, const Update& item) const {
    return google::protobuf::util::MessageDifferencer::Equals(last, item);
}

void SystemTrayMessageCompressor::processPending(std::queue<Update>& batch) {
    {
        // Entries whose age is beyond the memory are dropped first; one aged exactly two seconds
        // stays until a later cycle.
        utils::threading::WriterLockGuard queue(*this);
        const TimePoint now = clock_();
        std::erase_if(sent_, [&](const auto& entry) { return now - entry.second > memory_; });
    }

    // The last value per control id, in the order of each id's first update.
    std::vector<Update> latest;
    std::unordered_map<std::string, std::size_t> position;
    while (!batch.empty()) {
        Update& item = batch.front();
        // Example: a batch A=1, B=5, A=3 leaves [A=3, B=5], with A first because its first update
        // came first.
        const auto [found, added] = position.try_emplace(item.id(), latest.size());
        if (added) {
            latest.push_back(std::move(item));
        } else {
            latest[found->second] = std::move(item);
        }
        batch.pop();
    }

    Control_QueuedUpdate queued;
    {
        utils::threading::WriterLockGuard queue(*this);
        for (const Update& update : latest) {
            (*queued.mutable_updates())[update.id()] = update;
            // Recorded before the send and whatever its result, so an echo of any update in this
            // batch can be absorbed.
            sent_.emplace_back(update, clock_());
        }
    }
    // An empty batch sends nothing.
    if (!queued.updates().empty()) send(queued);
}

std::optional<std::chrono::nanoseconds> SystemTrayMessageCompressor::idleTimeout() {
    utils::threading::WriterLockGuard queue(*this);
    if (sent_.empty()) return std::nullopt;
    const auto oldest = std::min_element(sent_.begin(), sent_.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    // A cycle forgets an update only once its age is beyond the memory; the
    // extra millisecond keeps the wake-up from landing exactly on it.
    return oldest->second + memory_ + std::chrono::milliseconds(1) - clock_();
}

bool SystemTrayMessageCompressor::send(const Control_QueuedUpdate& update) {
    if (!sender_) return false;
    protocol::Message envelope;
    envelope.set_verb(protocol::Message::SET);
    envelope.set_path(routes::kSystemTrayUpdate);
    envelope.mutable_payload()->PackFrom(update);
    return sender_(envelope);
}

bool SystemTrayMessageCompressor::absorbs(const std::pair<Update, TimePoint>& sent, const Control& control,
                                          TimePoint now) const {
    const auto& [update, at] = sent;
    if (update.id() != control.id()) return false;
    // Within the memory any control with the same id absorbs the entry. Beyond it, a sent
    // int_value 40 matches a slider showing 40 but not 41; an update without an int value counts
    // as 0, and -1 matches a shown 4294967295.
    if (now - at < memory_) return true;
    // Beyond the window a slider or audio mixer still matches when it shows
    // exactly the value that was sent (compared as 32-bit patterns).
    std::uint32_t shown;
    if (control.has_slider()) {
        shown = control.slider().value();
    } else if (control.has_audio_mixer()) {
        shown = control.audio_mixer().value();
    } else {
        return false;
    }
    const std::int32_t sentValue = update.value_types_case() == Update::kIntValue ? update.int_value() : 0;
    return shown == static_cast<std::uint32_t>(sentValue);
}

void SystemTrayMessageCompressor::filterIncoming(const protocol::Message& message) {
    if (message.verb() != protocol::Message::BROADCAST || message.path() != routes::kSystemTrayListPartial) {
        if (sink_) sink_(message);
        return;
    }
    SystemTray_Updates received;
    if (!protocol::unpackPayload(message.payload(), received)) return;

    // Copied whole and then emptied of controls, so statuses and any other fields pass on
    // unchanged.
    SystemTray_Updates kept = received;
    kept.clear_controls();
    {
        utils::threading::WriterLockGuard queue(*this);
        for (const Control& control : received.controls()) {
            // The user's own toggles and list choices always come back.
            if (control.has_toggle() || control.has_list()) {
                *kept.add_controls() = control;
                continue;
            }
            const TimePoint now = clock_();
            const auto echo = std::find_if(sent_.begin(), sent_.end(),
                                           [&](const auto& entry) { return absorbs(entry, control, now); });
            if (echo != sent_.end()) {
                // Only the first matching entry is removed, so each sent update absorbs one echo
                // and a second echo of the same control passes.
                sent_.erase(echo);
            } else {
                *kept.add_controls() = control;
            }
        }
    }
    // A broadcast left with neither controls nor statuses is dropped instead of reaching the sink
    // empty.
    if (kept.controls_size() == 0 && kept.statuses_size() == 0) return;

    // The copy keeps the verb, path and other envelope fields; only the payload is replaced with
    // the filtered updates.
    protocol::Message filtered = message;
    filtered.mutable_payload()->PackFrom(kept);
    if (sink_) sink_(filtered);
}

}  // namespace quor::system_tray::shared
