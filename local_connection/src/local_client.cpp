/*
 * Defines the public client as a thin forwarder to LocalClientImpl, together with the move
 * operations of LocalClientConfig.
 */
#include "quor/local_connection/local_client.h"

#include <utility>

#include "quor/local_connection/impl/local_client_impl.h"

namespace quor::local_connection {

LocalClientConfig::LocalClientConfig(LocalClientConfig&& other) noexcept
    : pipeName(std::move(other.pipeName)),
      pollInterval(other.pollInterval),
      maxBufferSize(other.maxBufferSize),
      spareFlag(other.spareFlag),
      verifyMode(other.verifyMode) {
    // A moved-from std::string is only guaranteed valid, not empty; the clear makes the source's
    // name empty.
    other.pipeName.clear();
}

LocalClientConfig& LocalClientConfig::operator=(LocalClientConfig&& other) noexcept {
    if (this != &other) {
        pipeName = std::move(other.pipeName);
        other.pipeName.clear();
        pollInterval = other.pollInterval;
        maxBufferSize = other.maxBufferSize;
        spareFlag = other.spareFlag;
        verifyMode = other.verifyMode;
    }
    return *this;
}

ILocalClient::~ILocalClient() = default;

LocalClient::LocalClient(LocalClientConfig config)
    : impl_(std::make_unique<impl::LocalClientImpl>(std::move(config))) {}

// Destroying impl_ stops the client through LocalClientImpl's destructor.
LocalClient::~LocalClient() = default;

void LocalClient::addLogSink(std::unique_ptr<Log::SinkInterface> sink) {
    impl_->addLogSink(std::move(sink));
}

bool LocalClient::start(const ConnectCallback& onConnect) {
    // With an empty ErrorCallback, failed attempts are only logged, and retries still follow
    // pollInterval.
    return impl_->start(onConnect, ErrorCallback());
}

bool LocalClient::start(const ConnectCallback& onConnect, const ErrorCallback& onError) {
    return impl_->start(onConnect, onError);
}

bool LocalClient::stop() {
    return impl_->stop();
}

}  // namespace quor::local_connection
