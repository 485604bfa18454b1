#pragma once

// The reader of received MessagePayloads: the members with a strict JSON type
// drop the whole message when they hold another type; the lenient ones count
// as absent. The kind is the first match of the receiving order: "ss" and
// "xf" (own account only), "grp", "ctl", the kind objects, "media", text.

#include "app/models/link_preview.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

enum class PayloadKind {
    selfSync,
    transfer,
    group,
    control,
    story,
    profile,
    face,
    location,
    contactShare,
    expression,
    payment,
    media,
    text,
};

// A poll as offered in a group message: at most the first 10 option texts.
struct PollOffer {
    QString question;
    QStringList options;
    bool anonymous = false;
    std::optional<QString> note;
};

struct ReceivedPayload {
    PayloadKind kind = PayloadKind::text;
    // The object as received; empty for a payload that was no object.
    Json members = Json::object();
    // "v" when an integer: above 1 comes from a newer sender.
    std::optional<qint64> envelopeVersion;
    QString text;
    std::optional<QString> wireId;
    bool viewOnce = false;
    // Seconds, only above 0.
    std::optional<qint64> ttl;
    std::optional<QString> replyText;
    std::optional<QString> replyWire;
    int forwardHops = 0;
    std::optional<LinkPreview> linkPreview;
    // Denied-permission bits (kDenySave...), from members that are exactly false.
    qint64 deniedPerms = 0;
    std::optional<QString> preAuth;
    std::optional<QString> echoTag;
    std::optional<QString> echoParent;
    // "sts" truncated to whole ms, when a number.
    std::optional<qint64> sentMs;
    std::optional<QString> handle;
    std::optional<QString> status;
    std::optional<QString> callerTune;
    std::optional<QString> signature;
    // Group messages only, and only with two options or more.
    std::optional<PollOffer> poll;

    // The member `key` when the payload carries it (every object member is
    // an object once the payload was read).
    const Json* object(const char* key) const;
};

// None when the message is to be dropped silently: bytes that are not UTF-8
// JSON, or a strict member of another type. A JSON value other than an
// object is a text message of its text form.
std::optional<ReceivedPayload> readMessagePayload(const QByteArray& plaintext, bool fromOwnAccount);

// Denied-permission bits for the "sv", "fw" and "cp" members that are exactly false.
qint64 deniedPermsOfWire(const Json& map);

} // namespace velkani
