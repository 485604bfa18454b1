/*
 * Works out an avatar's picture path from the account or the user's own profile, and its initial
 * from the label. The setters ignore an unchanged value, then announce the input before the
 * result. Only the picture is cached; the initial is computed on each read.
 */
#include "app/screens/conversation/bodies/handle_avatar_facts.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

#include <QFileInfo>

namespace velkani {

QString handleInitial(const QString& label)
{
    // ": anna" becomes "A"; a label of colons and blanks leaves nothing.
    const QString bare = QString(label).remove(u':').trimmed();
    if (bare.isEmpty())
        return QStringLiteral("?");
    // A first character outside the basic plane takes two code units.
    const qsizetype length = bare.at(0).isHighSurrogate() && bare.size() > 1 ? 2 : 1;
    return bare.left(length).toUpper();
}

HandleAvatarFacts::HandleAvatarFacts(QObject* parent) : QObject(parent)
{
    rebuild();
}

void HandleAvatarFacts::setAccountId(const QString& id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void HandleAvatarFacts::setLabel(const QString& label)
{
    if (m_label == label)
        return;
    m_label = label;
    Q_EMIT inputsChanged();
    // The label affects only the initial, so no picture lookup is needed here.
    Q_EMIT changed();
}

void HandleAvatarFacts::setIsMe(bool on)
{
    if (m_isMe == on)
        return;
    m_isMe = on;
    Q_EMIT inputsChanged();
    rebuild();
}

void HandleAvatarFacts::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &HandleAvatarFacts::rebuild);
    std::optional<QString> path;
    if (state) {
        path = m_isMe
            ? state->settings().profile.selfAvatar
            : state->chats().peerAvatarPathFor(m_accountId.isEmpty() ? std::nullopt : std::optional(m_accountId));
    }
    // Without a state, a known path or a file on disk this is empty, which clears a picture shown
    // earlier.
    QString shown = path && QFileInfo::exists(*path) ? *path : QString();
    if (shown == m_photoPath)
        return;
    m_photoPath = std::move(shown);
    Q_EMIT changed();
}

} // namespace velkani
