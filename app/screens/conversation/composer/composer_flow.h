#pragma once

// ComposerFlow: what the composer's structured-send flows share: the chat
// they run in, whether the screen is still open on that chat after a wait,
// the page their sheets open over, and their notices. The notice is a hook
// so tests read what a flow said.

#include "app/screens/conversation/composer/composer_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;
class Conversation;
class ConversationController;

// A sheet of the conversation folder that closes with a number: that number,
// none when it was dismissed.
QCoro::Task<std::optional<int>> awaitNumberRoute(QQuickItem* over, QString file, QVariantMap properties);

class ComposerFlow : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ComposerController* composer READ composer WRITE setComposer NOTIFY composerChanged)
public:
    // How long a failure of these flows stays on screen.
    static constexpr int kFailureMs = 1400;

    explicit ComposerFlow(QObject* parent = nullptr);
    ~ComposerFlow() override;

    ComposerController* composer() const { return m_composer; }
    void setComposer(ComposerController* composer);

    // Shows the notice; the page's notice by default.
    std::function<void(QString text, QString kind, int durationMs)> notice;

Q_SIGNALS:
    void composerChanged();

protected:
    ConversationController* chat() const;
    AppState* state() const;
    const Conversation* conversation() const;
    QString contactId() const;
    // The screen is still open on the chat `contactId` the flow began in.
    bool alive(const QString& contactId) const;
    // The conversation page the flow's sheets open over; null without one.
    QQuickItem* page() const;
    void show(const QString& text, const QString& kind, int durationMs) const;
    // An error notice of the default duration.
    void showError(const QString& text) const;

private:
    QPointer<ComposerController> m_composer;
};

} // namespace velkani
