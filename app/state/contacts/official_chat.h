#pragma once

// The chat with the maker's official account: its built-in identity key
// pinned, its handle and verified mark, its profile picture sealed from the
// app's own launcher icon, the chat with its welcome message when there is
// none, and the official name back on a chat the user did not rename.
// Runs once the message database is open; running it again only notifies.

#include "app/state/common/life_token.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

struct ContactsHooks;

// Lower-case hexadecimal of the 32-bit FNV-1a hash of `bytes`, 8 digits.
QString officialAvatarStamp(const QByteArray& bytes);

class OfficialChat {
public:
    static inline const QString kName = QStringLiteral("Velkani_Beta");
    static inline const QString kContactId = QStringLiteral("official-velkani");
    static inline const QString kWelcomeId = QStringLiteral("official-w1");
    // The launcher icon, packaged as a resource.
    static inline const QString kAvatarAsset = QStringLiteral(":/assets/launcher/ic_launcher_round_beta.png");
    static const QString& welcomeText();
    // "official-velkani-v7-" + the stamp of the picture's bytes.
    static QString avatarName(const QByteArray& picture);

    // The hooks outlive the chat.
    explicit OfficialChat(const ContactsHooks& hooks) : m_hooks(hooks) { }
    // Database failures reach the caller; nothing happens while it is closed.
    QCoro::Task<> run();

private:
    // The built-in key, the handle and the verified mark; saves not awaited.
    void pinIdentity();
    // Failures leave the chat without a picture.
    QCoro::Task<> ensureAvatar();
    QCoro::Task<> createChat();
    QCoro::Task<> restoreNames();

    const ContactsHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
