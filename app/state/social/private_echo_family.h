#pragma once

// Private Echoes: community channels carried as groups with Echo data.
// Attuning asks the Conductor with the Echo's Acoustic Key; the Conductor's
// device admits the member (up to the group limit) and broadcasts the
// group; a group admin's cascade attunes every member who agreed to Echoes
// and did not fade from it; the Conductor rotates the key and sets the
// topics; fading leaves for good. Posts carry the user's Echo tag, which
// differs in every Echo. Built by the state over its hooks. Main thread only.

#include "app/models/conversation.h"
#include "app/models/echo_meta.h"
#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/state/groups/echo_key.h"
#include "app/state/social/private_echo_hooks.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PrivateEchoFamily {
public:
    // Members a private Echo admits.
    static constexpr qsizetype kMaxMembers = 64;
    static inline const QString kAmplify = QStringLiteral("🔊");

    explicit PrivateEchoFamily(PrivateEchoHooks hooks);

    // None on success, else the sentence to show. `via` is the group whose
    // cascade asked for it.
    QCoro::Task<std::optional<QString>> attuneWithKey(EchoKey key, std::optional<QString> via = std::nullopt);
    // On the Conductor's device: a join request that arrived in the Echo's conversation.
    QCoro::Task<> _onEchoAttune(QString sender, QString conversationId, Json ctl);
    // A group admin's cascade that arrived in the group's conversation.
    QCoro::Task<> _onEchoCascade(QString sender, QString groupConversationId, Json ctl);
    std::optional<EchoKey> echoKeyFor(const Conversation& conversation) const;
    // Each false when refused, with the sentence in the group error notice.
    QCoro::Task<bool> echoRotateKey(Conversation conversation);
    QCoro::Task<bool> setEchoTopics(Conversation conversation, QStringList codes);
    QCoro::Task<bool> fadeEcho(Conversation conversation);
    void sendResonance(const Conversation& conversation, QString text, std::optional<QString> parent = std::nullopt);
    void amplify(const Conversation& conversation, const Message& message);
    // The user's tag in the Echo; empty without an identity.
    QString echoTagFor(const QString& groupId);
    bool echoConsented() const;

    // Loads the opt-out set (the start-up load).
    QCoro::Task<> loadOptOut();
    const QSet<QString>& optOut() const { return m_optOut; }

private:
    // The line, log action and data (the epoch when null) and broadcast op of a change.
    struct EchoChange {
        QString line;
        QString action;
        Json data;
        QString op;
    };
    // The Echo's conversation when the user conducts it; else none, with
    // `refusal` in the group error notice when the user is not its admin.
    Conversation* conducted(const Conversation& conversation, const QString& refusal);
    // A new epoch of the Echo with `echo`, stored, noted, logged and broadcast.
    void changeEcho(Conversation& chat, EchoMeta echo, const EchoChange& change);
    QCoro::Task<> saveOptOut();
    Conversation* conversation(const QString& id) const;
    Conversation* echoConversation(const QString& groupId) const;

    PrivateEchoHooks m_hooks;
    QSet<QString> m_optOut;
    std::map<QString, QString> m_tags;
    const LifeToken m_life;
};

} // namespace velkani
