/*
 * Builds an abuse report's message lists in two steps that hold no state of their own. choose()
 * filters the stored messages by the scope and trims them to the limit; fill() then takes that
 * result and puts each message into either evidence or context. Both use fromAccused() with the
 * same scope, so the same Scope should be passed to both.
 */
#include "app/state/safety/abuse_report_items.h"

namespace velkani {
namespace {

// The first `limit` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString cut(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 4096, a high surrogate at index 4095 has its other half at 4096, past the
    // cut, so 4095 units are kept.
    const qsizetype end = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return text.left(end);
}

} // namespace

// Location, payment, contact and expression messages have no name of their own here and become
// "other".
QString AbuseReportItems::reportKindOf(MediaKind kind)
{
    switch (kind) {
    case MediaKind::none:
        return QStringLiteral("text");
    case MediaKind::image:
        return QStringLiteral("photo");
    case MediaKind::video:
        return QStringLiteral("video");
    case MediaKind::voice:
        return QStringLiteral("voice");
    case MediaKind::file:
        return QStringLiteral("file");
    default:
        return QStringLiteral("other");
    }
}

bool AbuseReportItems::fromAccused(const Message& message, const Scope& scope)
{
    if (message.mine())
        return false;
    // In a one-to-one chat every received message is the peer's.
    return !scope.group || message.senderId() == scope.accused;
}

QList<Message> AbuseReportItems::choose(const QList<Message>& inTimeOrder, const Scope& scope)
{
    QList<Message> chosen;
    for (const Message& message : inTimeOrder) {
        // This comes before the selection, so a deleted or view-once message stays out even when
        // the user picked it.
        if (message.deleted() || message.viewOnce())
            continue;
        bool take = false;
        // In a group, a selection may include the user's own messages but no third member's;
        // without a selection only the accused's go. A one-to-one chat without a selection sends
        // both sides.
        if (scope.selected)
            take = scope.selected->contains(message.id())
                && (!scope.group || message.mine() || fromAccused(message, scope));
        else
            take = !scope.group || fromAccused(message, scope);
        if (take)
            chosen.append(message);
    }
    // Trimmed after filtering, from the front, which is the oldest end only because the input is
    // in time order: of 2,300 chosen messages the first 300 go.
    if (chosen.size() > kMaxMessages)
        chosen.remove(0, chosen.size() - kMaxMessages);
    return chosen;
}

Json AbuseReportItems::contextItem(const Message& message)
{
    const std::optional<QString>& wire = message.wireId();
    return Json { { "dir", message.mine() ? "sent" : "recv" }, { "text", cut(message.text(), kMaxContextText) },
        { "at", message.t() }, { "wire", wire ? Json(*wire) : Json(nullptr) },
        { "kind", reportKindOf(message.mediaKind()) } };
}

void AbuseReportItems::fill(
    AbuseReportRequest& request, const QList<Message>& chosen, const QMap<QString, Json>& franks, const Scope& scope)
{
    request.scope = scope.selected ? QStringLiteral("selected") : QStringLiteral("chat");
    request.evidence = Json::array();
    request.context = Json::array();
    for (const Message& message : chosen) {
        const std::optional<QString>& wire = message.wireId();
        const auto frank = wire ? franks.constFind(*wire) : franks.constEnd();
        // The material must be an object because two fields are set on it. They are set on a copy
        // and replace any "wire" or "at" it already has; anything else becomes context.
        if (fromAccused(message, scope) && frank != franks.constEnd() && frank->is_object()) {
            Json item = *frank;
            item["wire"] = *wire;
            item["at"] = message.t();
            request.evidence.push_back(std::move(item));
        } else {
            request.context.push_back(contextItem(message));
        }
    }
}

} // namespace velkani
