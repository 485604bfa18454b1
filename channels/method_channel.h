#pragma once

// A named channel of method calls over a messenger: calls in one direction,
// a handler for calls from the other side.

#include "channels/binary_messenger.h"
#include "channels/standard_codec.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace velkani::channels {

class MethodChannel {
public:
    using ResultCallback = std::function<void(MethodResult)>;
    using Handler = std::function<void(const MethodCall& call, ResultCallback reply)>;

    MethodChannel(BinaryMessenger& messenger, QString name) : m_messenger(messenger), m_name(std::move(name)) { }

    const QString& name() const { return m_name; }

    // Calls `method` on the other side; `done` receives the result once.
    // An undecodable reply is an error result with code "bad_reply".
    void invoke(const QString& method, const EncodableValue& arguments, ResultCallback done);
    QCoro::Task<MethodResult> call(QString method, EncodableValue arguments = {});

    // Serves calls from the other side; an empty handler removes it.
    // Undecodable calls are answered with the error "bad_call".
    void setHandler(Handler handler);

private:
    BinaryMessenger& m_messenger;
    QString m_name;
};

} // namespace velkani::channels
