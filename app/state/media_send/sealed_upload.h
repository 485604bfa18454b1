#pragma once

// The upload of a stored sealed media file that never reached the relay:
// one blob for a file sealed whole, the chunked upload for a file sealed in
// chunks (its key says which). Errors propagate.

#include "app/models/message.h"

#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The blob id the relay gave; `progress` receives the uploaded fraction of
// a chunked file.
QCoro::Task<QString> uploadSealedFile(
    QString relayUrl, QString token, Message message, QString path, std::function<void(double)> progress);

} // namespace velkani
