/*
 * Rebuilds what a stored message carries on the wire, reading it from the Message rather than from
 * a kept copy of the first send. oneToOne and group write the ids and the handle, then branch on
 * the media kind: a plain text is filled in by setTextBody, while other kinds go through kindPart,
 * which turns the stored text or the media fields into a single named member. When kindPart has no
 * value the half-built payload is dropped and the caller gets none. Lifetimes are worked out
 * against the clock at each call, so a payload should be built right before it is sent.
 */
#include "app/state/send/resend_payloads.h"

#include "app/expressive/mm_ref.h"
#include "app/models/json_read.h"
#include "app/models/media_album.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/wire/send_wire.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani::resend_payload {
namespace {

// These kinds travel under "media" and need a key and a path. kindPart and needsUpload both ask
// here, so a kind added to this list changes both at once.
bool isMediaKind(MediaKind kind)
{
    return kind == MediaKind::image || kind == MediaKind::file || kind == MediaKind::voice || kind == MediaKind::video
        || kind == MediaKind::sticker;
}

// "image" of "MediaKind.image".
QString kindName(MediaKind kind)
{
    // Without a dot indexOf gives -1, and mid(0) then returns the whole text.
    const QString text = toString(kind);
    return text.mid(text.indexOf(u'.') + 1);
}

std::optional<Json> storedObject(const QString& text)
{
    Json parsed = parseJson(text);
    // An array, a string or a number can be valid JSON too; refusing them lets callers look up
    // members without checking the type again.
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

// {"lat", "lon"} of a text starting with two numbers separated by a comma.
std::optional<Json> locationWire(const QString& text)
{
    const QStringList parts = text.split(u',');
    // Parts after the second are ignored: "12.5, 77.6, home" gives lat 12.5 and lon 77.6, while
    // "12.5" alone gives none.
    if (parts.size() < 2)
        return std::nullopt;
    bool latOk = false;
    bool lonOk = false;
    const double lat = parts[0].trimmed().toDouble(&latOk);
    const double lon = parts[1].trimmed().toDouble(&lonOk);
    if (!latOk || !lonOk)
        return std::nullopt;
    return Json { { "lat", lat }, { "lon", lon } };
}

// The members of the stored object named by `keys`, in that order.
Json picked(const Json& stored, std::initializer_list<const char*> keys)
{
    // Starting from an object rather than a null value means that a stored object with none of the
    // keys yields {}. Absent keys are left out, not written as null.
    Json out = Json::object();
    for (const char* key : keys) {
        if (stored.contains(key))
            out[key] = stored[key];
    }
    return out;
}

std::optional<Json> payWire(const QString& text)
{
    const std::optional<Json> stored = storedObject(text);
    if (!stored)
        return std::nullopt;
    return picked(*stored, { "vpa", "am", "note" });
}

std::optional<Json> pollWire(const QString& text)
{
    const std::optional<Json> stored = storedObject(text);
    if (!stored)
        return std::nullopt;
    Json poll = picked(*stored, { "q", "o" });
    // "a" is written only when it is true, so a stored false and a missing member look the same on
    // the wire. "n" is copied with whatever value it has.
    if (jsonread::isTrue(jsonread::member(*stored, "a")))
        poll["a"] = true;
    if (stored->contains("n"))
        poll["n"] = (*stored)["n"];
    return poll;
}

std::optional<Json> contactWire(const QString& text)
{
    const std::optional<ContactCard> card = decodeContactCard(text);
    if (!card)
        return std::nullopt;
    return Json { { "acc", card->account }, { "label", card->label } };
}

Json mediaWire(const Message& message)
{
    MessagePayload media;
    media.set("kind", kindName(message.mediaKind())).setViewOnce(message.viewOnce());
    if (!message.text().isEmpty())
        media.set("text", message.text());
    send_wire::merge(media, send_wire::permsToWire(message));
    send_wire::merge(media, resendExtras(message));
    send_wire::merge(media, MediaAlbum::wire(message));
    // The blob id is an empty string while the media has not been uploaded. needsUpload is true in
    // exactly that case, so the upload has to come before the payload is built.
    media.set("blobId", message.blobId().value_or(QString()));
    send_wire::merge(media, keyWire(message.mediaKey().value_or(QString())));
    // Missing details get neutral defaults, so the three members are present in every media
    // payload.
    media.set("contentType", message.contentType().value_or(u"application/octet-stream"_s))
        .set("name", message.mediaName().value_or(u"file"_s))
        .set("size", message.mediaSize().value_or(0));
    return media.json();
}

bool mediaReady(const Message& message)
{
    // Tests only that the message holds a key and a path; the file itself is not opened. The blob
    // id is left out on purpose, because needsUpload handles its absence.
    return message.mediaKey() && message.mediaPath();
}

// The key points at a string literal, so nothing owns or frees it. The value is meant to be moved
// into the payload.
struct KindPart {
    const char* key;
    Json value;
};

// The member that carries a message other than a text. Polls go only to
// groups, pay requests only one-to-one.
std::optional<KindPart> kindPart(const Message& message, bool inGroup)
{
    const MediaKind kind = message.mediaKind();
    std::optional<Json> value;
    // A branch may set the key and still leave the value empty, for example when a stored text
    // does not decode. Only the value decides the result, so the key is never read while null. A
    // pay request in a group or a poll outside one matches no branch.
    const char* key = nullptr;
    if (isMediaKind(kind)) {
        if (mediaReady(message))
            value = mediaWire(message);
        key = "media";
    } else if (kind == MediaKind::location) {
        value = locationWire(message.text());
        key = "loc";
    } else if (kind == MediaKind::pay && !inGroup) {
        value = payWire(message.text());
        key = "pay";
    } else if (kind == MediaKind::poll && inGroup) {
        value = pollWire(message.text());
        key = "poll";
    } else if (kind == MediaKind::contact) {
        value = contactWire(message.text());
        key = "cshare";
    } else if (kind == MediaKind::expression) {
        if (const std::optional<MmRef> ref = MmRef::decode(message.text()))
            value = ref->toWire();
        key = "mm";
    }
    if (!value)
        return std::nullopt;
    return KindPart { key, std::move(*value) };
}

// The text members both forms share, from "text" to the link card.
void setTextBody(MessagePayload& payload, const Message& message)
{
    payload.set("text", message.text())
        .setViewOnce(message.viewOnce())
        .setText("reply", message.replyToText())
        .setText("rw", message.replyToWire())
        .setLinkPreview(message.linkPreview());
}

} // namespace

qint64 resendTtl(const Message& message)
{
    if (message.expiresAt() == 0)
        return 0;
    // Rounding up keeps a started second: 1500 ms left gives 2499 / 1000 = 2, and 1 ms gives 1. An
    // expired message also gives 1, since 0 would mean that it has no expiry.
    const qint64 remainingMs = message.expiresAt() - Clock::instance().nowMs();
    return remainingMs > 0 ? (remainingMs + 999) / 1000 : 1;
}

Json resendExtras(const Message& message)
{
    MessagePayload extras;
    extras.setTtl(resendTtl(message)).setForwardHops(message.forwardHops());
    return extras.json();
}

bool showsOwnFace(const Message& message)
{
    // The kind is checked first because the text of another kind is not a reference and should not
    // be decoded as one.
    if (message.mediaKind() != MediaKind::expression)
        return false;
    const std::optional<MmRef> ref = MmRef::decode(message.text());
    return ref && ref->isSelf();
}

bool needsUpload(const Message& message)
{
    // Media without a key or a path is excluded, as kindPart would refuse it even after an upload.
    return isMediaKind(message.mediaKind()) && mediaReady(message) && !message.blobId();
}

std::optional<MessagePayload> oneToOne(const Message& message, const QString& handle)
{
    MessagePayload payload;
    // The message's own wire id is reused, so the resend carries the same "mid" as the stored
    // message; a missing one goes as an empty string.
    payload.set("mid", message.wireId().value_or(QString()));
    if (message.mediaKind() == MediaKind::none) {
        setTextBody(payload, message);
        if (!handle.isEmpty())
            payload.set("h", handle);
        send_wire::merge(payload, send_wire::permsToWire(message));
        send_wire::merge(payload, resendExtras(message));
        send_wire::merge(payload, send_wire::msgWire(message));
        return payload;
    }
    std::optional<KindPart> part = kindPart(message, false);
    if (!part)
        return std::nullopt;
    if (!handle.isEmpty())
        payload.set("h", handle);
    // Media carries its lifetime inside its own member, through resendExtras in mediaWire. A
    // location's member holds only the coordinates, so the lifetime is set on the payload itself.
    if (message.mediaKind() == MediaKind::location)
        payload.setTtl(resendTtl(message));
    send_wire::merge(payload, send_wire::msgWire(message));
    payload.set(part->key, std::move(part->value));
    return payload;
}

std::optional<MessagePayload> group(const Message& message, const Group& group, const QString& handle)
{
    MessagePayload payload;
    // The epoch comes from the group as passed in now, not from the message, which holds no epoch
    // that is read here.
    payload.setGroup(group.id(), group.epoch());
    if (!handle.isEmpty())
        payload.set("h", handle);
    send_wire::merge(payload, send_wire::msgWire(message));
    payload.set("mid", message.wireId().value_or(QString()));
    if (message.mediaKind() == MediaKind::none) {
        // The trimmed text is used only for this test; setTextBody sends the stored text with its
        // spaces. The one-to-one form has no such test.
        if (message.text().trimmed().isEmpty())
            return std::nullopt;
        setTextBody(payload, message);
        send_wire::merge(payload, send_wire::permsToWire(message));
        send_wire::merge(payload, resendExtras(message));
        return payload;
    }
    // The true flag lets polls through and shuts out pay requests, the reverse of the one-to-one
    // call.
    std::optional<KindPart> part = kindPart(message, true);
    if (!part)
        return std::nullopt;
    if (message.mediaKind() == MediaKind::location)
        payload.setTtl(resendTtl(message));
    payload.set(part->key, std::move(part->value));
    return payload;
}

} // namespace velkani::resend_payload
