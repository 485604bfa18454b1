#pragma once

// The incoming one-to-one payloads of a special kind: payment requests,
// face reactions, shared contacts and locations become chat messages of
// their own media kind; stories, face cards and pictures go to the inbound
// family's handlers. A kind object that does not read stores nothing; one with a
// wire id is still answered with a delivered receipt, so its sender stops
// redriving it. Never fails outward. Main thread only.

#include "app/expressive/mm_ref.h"
#include "app/models/message.h"
#include "app/state/wire/message_payload_reader.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class SpecialKindsIn {
public:
    explicit SpecialKindsIn(AppState& state);

    // Whether the payload's kind is handled here.
    static bool handles(PayloadKind kind);
    // The payload of a special kind from `from`, with the relay's time.
    QCoro::Task<> handle(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs);
    // The face card and the picture of a sender whose messages are blocked:
    // they still follow the contact.
    void handlePictures(const QString& from, const ReceivedPayload& payload);

    // {"acc", "label"}.
    static QString encodeContactCard(const QString& acc, const QString& label);

    const std::map<QString, MmMood>& moods() const { return m_moods; }

private:
    // What one message kind stores and shows.
    struct KindMessage {
        MediaKind kind = MediaKind::none;
        QString text;
        QString preview;
        // The "kind" of the "recv" log line; none writes no line.
        std::optional<QString> logKind;
        std::optional<MmRef> mm;
    };

    static std::optional<KindMessage> read(const ReceivedPayload& payload);
    QCoro::Task<> store(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs, KindMessage kind);
    void noteMood(const QString& from, const MmRef& ref);
    void deliveredReceipt(const QString& to, const std::optional<QString>& wire);

    AppState& m_state;
    std::map<QString, MmMood> m_moods;
};

} // namespace velkani
