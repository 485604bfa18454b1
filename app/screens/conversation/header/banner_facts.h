#pragma once

// BannerFacts: what the bands above the message list show for the chat on
// screen, read from the state on every notification of the screen's
// controller: the partner's status (Aham), the encryption banner, the relay
// connection banner and the two pin strips.

#include "app/screens/conversation/conversation_follower.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;

class BannerFacts : public ConversationFollower {
    Q_OBJECT
    QML_ELEMENT

    // The status the partner shares; empty when there is none or in a group.
    Q_PROPERTY(QString aham READ aham NOTIFY changed)
    Q_PROPERTY(bool e2eShown READ e2eShown NOTIFY changed)
    Q_PROPERTY(QString e2eText READ e2eText NOTIFY changed)
    Q_PROPERTY(bool connectionShown READ connectionShown NOTIFY changed)
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY changed)
    // A strip shows while its text is not empty; `...More` is "+N" or empty.
    Q_PROPERTY(QString groupPinText READ groupPinText NOTIFY changed)
    Q_PROPERTY(QString groupPinMore READ groupPinMore NOTIFY changed)
    Q_PROPERTY(QString personalPinText READ personalPinText NOTIFY changed)
    Q_PROPERTY(QString personalPinMore READ personalPinMore NOTIFY changed)
public:
    explicit BannerFacts(QObject* parent = nullptr);

    const QString& aham() const { return m_aham; }
    bool e2eShown() const { return m_e2eShown; }
    const QString& e2eText() const { return m_e2eText; }
    bool connectionShown() const { return m_connectionShown; }
    const QString& connectionText() const { return m_connectionText; }
    const QString& groupPinText() const { return m_groupPinText; }
    const QString& groupPinMore() const { return m_groupPinMore; }
    const QString& personalPinText() const { return m_personalPinText; }
    const QString& personalPinMore() const { return m_personalPinMore; }

    // The connection banner's first frame: asks the state to diagnose.
    Q_INVOKABLE void diagnose();
    // The blocked bar's action.
    Q_INVOKABLE void unblock();
    // The personal strip's tap: the pinned sheet.
    Q_INVOKABLE void openPinned(QQuickItem* from);

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;
    void readPins(const AppState& state, const Conversation& conversation);

    QString m_aham;
    bool m_e2eShown = false;
    QString m_e2eText;
    bool m_connectionShown = false;
    QString m_connectionText;
    QString m_groupPinText;
    QString m_groupPinMore;
    QString m_personalPinText;
    QString m_personalPinMore;
};

} // namespace velkani
