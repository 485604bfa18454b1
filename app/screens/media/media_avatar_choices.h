#pragma once

// The header button of a full-screen photo that reuses it: as the user's own
// profile picture ("mine"), as the photo of a group the user administers
// ("group", offered only while there is one) or posted as a Flash ("flash").
// It shows only for a photo that may be reused, and follows the state.

#include "app/screens/conversation/bubble/message_follower.h"

#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class MediaAvatarChoices : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    // The viewer's own copy of a message that is not among the loaded ones.
    Q_PROPERTY(QVariant heldMessage READ heldMessage WRITE setHeldMessage NOTIFY inputsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The entries' values in the menu's order; empty while not shown.
    Q_PROPERTY(QStringList entries READ entries NOTIFY changed)
public:
    explicit MediaAvatarChoices(QObject* parent = nullptr);

    const QVariant& heldMessage() const { return m_held; }
    void setHeldMessage(const QVariant& message);
    bool shown() const { return !m_entries.isEmpty(); }
    const QStringList& entries() const { return m_entries; }

    // Runs the entry's flow over `from`.
    Q_INVOKABLE void choose(QQuickItem* from, const QString& value);
    // "My Avatar", "Group Avatar" or "Flash it", translated.
    Q_INVOKABLE static QString label(const QString& value);

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;
    std::optional<Message> message(const Found& found) const;

    QVariant m_held;
    QStringList m_entries;
};

} // namespace velkani
