#pragma once

// VuvaruZovuFacts: what the body of a face-reaction message shows: the
// reaction of an installed pack (180 px for a loop, 153 px for a sticker,
// playing only with at least 2 frames at 1 fps or more), or a placeholder:
// "A reaction this build cannot read" for text that is no reference, else
// the tappable sentence naming the pack that is missing or lacks the
// template.

#include "app/expressive/mm_pack.h"
#include "app/expressive/mm_ref.h"
#include "app/screens/conversation/bubble/message_follower.h"

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class VuvaruZovuFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    // "reaction", "unreadable", "missing" or "" while the message is not found.
    Q_PROPERTY(QString shown READ shown NOTIFY changed)
    Q_PROPERTY(QString packId READ packId NOTIFY changed)
    // The placeholder's sentence, translated.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(int side READ side NOTIFY changed)
    Q_PROPERTY(bool play READ play NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius NOTIFY changed)
public:
    static constexpr int kLoopSide = 180;
    static constexpr int kStickerSide = 153;

    // What the reaction view draws.
    struct Reaction {
        MmRef ref;
        bool mine = false;
        std::optional<QString> sender;
        bool operator==(const Reaction&) const = default;
    };

    explicit VuvaruZovuFacts(QObject* parent = nullptr);

    // At least 2 frames at 1 fps or more.
    static bool plays(const MmTemplate& tmpl) { return tmpl.n >= 2 && tmpl.fps >= 1; }

    const QString& shown() const { return m_shown.shown; }
    const QString& packId() const { return m_shown.packId; }
    QString placeholder() const;
    int side() const { return m_shown.side; }
    bool play() const { return m_shown.play; }
    qreal radius() const { return m_shown.radius; }
    const std::optional<Reaction>& reaction() const { return m_shown.reaction; }
    AppState* state() const { return m_state; }

    // Opens the reaction-pack page that gets the missing pack at once.
    Q_INVOKABLE void getPack(QQuickItem* from) const;

Q_SIGNALS:
    void changed();

private:
    struct Shown {
        QString shown;
        QString packId;
        int side = kLoopSide;
        bool play = false;
        qreal radius = 0;
        std::optional<Reaction> reaction;
        bool operator==(const Shown&) const = default;
    };

    void rebuild() override;
    static Shown shownFor(const AppState& state, const Conversation& conversation, const Message& message);

    Shown m_shown;
    AppState* m_state = nullptr;
};

} // namespace velkani
