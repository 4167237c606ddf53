#include "quor/system_tray/shared/zr_keepalive.h"

#include "quor/concurrent/dp_queue.h"
#include "quor/ipc/pipe_names.h"
#include "quor/system_tray/shared/launchers.h"
#include "quor/util/feature_flags.h"
#include "utils/log.h"
#include "utils/uuid.h"

namespace quor::system_tray::shared {

ZrKeepAlive::ZrKeepAlive(std::chrono::milliseconds interval, std::chrono::milliseconds reconnectDelay)
    : KeepAlive([this] { keepAliveCallback(); }, interval, kMaxAttempts),
      reconnectDelay_(reconnectDelay),
      reconnectGate_(std::make_shared<ReconnectGate>()),
      node_(quor::ipc::ClientNode::Create()) {
    const std::string observerName = utils::uuid::UuidV4().toString();
    quor::concurrent::dpStartup();
    Subscribe(observerName, *node_);
    // A companion that is not there yet arms the keep-alive through OnClose.
    node_->Connect(clientConfig());
}

ZrKeepAlive::~ZrKeepAlive() {
    // Order matters: nothing of this object may run once its members go.
    StopEvents();
    disable();
    stop();
    {
        std::lock_guard lock(reconnectGate_->mutex);
        reconnectGate_->open = false;
    }
    if (node_) node_->Disconnect();
    // This thread holds no lock a job needs and this object's jobs now do
    // nothing, so a drain (when this is the queue's last user) only waits for
    // jobs that can finish.
    quor::concurrent::dpShutdown(true);
}

quor::local_connection::LocalClientConfig ZrKeepAlive::clientConfig() {
    quor::local_connection::LocalClientConfig config;
    config.pipeName = std::string(zrPipeName());
    config.spareFlag = false;
    config.verifyMode = 0;
    return config;
}

void ZrKeepAlive::keepAliveCallback() {
    QUOR_LOG_DEBUG("Keep alive callback is called for ZR");
    const auto* features = quor::util::feature_flags::features::instance();
    if (features != nullptr && !features->is_enabled("zr_enabled", true)) return;

    startZr({});

    const std::shared_ptr<quor::concurrent::DpQueue> queue = quor::concurrent::dpGet();
    if (!queue) return;
    queue->asyncAfter(
        reconnectDelay_,
        [this, gate = reconnectGate_](bool cancelled) {
            std::lock_guard lock(gate->mutex);
            if (!gate->open) return;
            reconnect(cancelled);
        },
        "");
}

// Reconnect gate held.
void ZrKeepAlive::reconnect(bool cancelled) {
    if (cancelled) return;
    if (!node_) {
        QUOR_LOG_WARN("ZrKeepAlive::keepAliveCallback: client node is nullptr");
        return;
    }
    QUOR_LOG_DEBUG("ZrKeepAlive::keepAliveCallback: restarting client connection");
    node_->Disconnect();
    // A failed connect comes back as OnClose.
    node_->Connect(clientConfig());
}

void ZrKeepAlive::OnClose(std::string_view) {
    QUOR_LOG_INFO("ZrKeepAlive::OnClose: Connection with ZR has been closed");
    if (!closedSinceOpen_.load() || !maxAttemptsReached()) {
        start();
        closedSinceOpen_.store(true);
        return;
    }
    QUOR_LOG_WARN("ZrKeepAlive::OnClose: Exceeded maximum attempts number, stop keepalive activity for ZR");
}

void ZrKeepAlive::OnOpen(std::string_view) {
    QUOR_LOG_DEBUG("ZrKeepAlive::OnOpen: Connected to ZR");
    stop();
    closedSinceOpen_.store(false);
}

}  // namespace quor::system_tray::shared
