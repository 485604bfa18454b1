#pragma once

// Converting between a C++ messenger and its plain C form.

#include "channels/binary_messenger.h"
#include "channels/c_messenger.h"

#include <map>
#include <memory>

namespace velkani::channels {

// The C form of `messenger`, for the host to hand to the app. The messenger
// must outlive every use of the returned struct.
VelkaniMessenger exposeAsC(BinaryMessenger& messenger);

// A C++ messenger over a C one, for the app's side.
class CMessenger final : public BinaryMessenger {
public:
    explicit CMessenger(const VelkaniMessenger& api) : m_api(api) { }
    ~CMessenger() override;

    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override;
    void setHandler(const QString& channel, BinaryHandler handler) override;

    // What the C side calls back with for one channel.
    struct HandlerContext {
        BinaryHandler handler;
        VelkaniMessenger api;
    };

private:
    VelkaniMessenger m_api;
    std::map<QString, std::unique_ptr<HandlerContext>> m_handlers;
};

} // namespace velkani::channels
