#pragma once

// The Experience hub's choice cards: the theme mode, the chat list's second
// line, the order of messages, the double-tap action, the quick actions
// beside bubbles and the message menu's items, each read from the state and
// handed to its setter on every tap (also a tap on the chosen row); and the
// voice-card actions over the data-card preferences. They keep nothing of
// their own.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ChoiceCardsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(QString chatLine2 READ chatLine2 NOTIFY changed)
    Q_PROPERTY(QString messageOrder READ messageOrder NOTIFY changed)
    Q_PROPERTY(QString messageOrderNote READ messageOrderNote NOTIFY changed)
    Q_PROPERTY(QString doubleTap READ doubleTap NOTIFY changed)
    // key -> whether the quick action is switched on.
    Q_PROPERTY(QVariantMap quickActions READ quickActions NOTIFY changed)
    // [{key, label, icon}] in the message menu's own order.
    Q_PROPERTY(QVariantList menuItems READ menuItems CONSTANT)
    // key -> whether the menu item shows.
    Q_PROPERTY(QVariantMap menuShown READ menuShown NOTIFY changed)
public:
    explicit ChoiceCardsController(QObject* parent = nullptr);

    QString themeMode() const { return m_themeMode; }
    QString chatLine2() const { return m_chatLine2; }
    QString messageOrder() const { return m_messageOrder; }
    QString messageOrderNote() const { return m_messageOrderNote; }
    QString doubleTap() const { return m_doubleTap; }
    QVariantMap quickActions() const { return m_quickActions; }
    QVariantList menuItems() const;
    QVariantMap menuShown() const { return m_menuShown; }

    // The quick-actions list after switching `key`: appended when on, its
    // first occurrence removed when off.
    static QStringList toggledQuickActions(QStringList current, const QString& key, bool on);

    Q_INVOKABLE void setThemeMode(const QString& mode);
    Q_INVOKABLE void setChatLine2(const QString& line);
    Q_INVOKABLE void setMessageOrder(const QString& order);
    Q_INVOKABLE void setDoubleTap(const QString& action);
    Q_INVOKABLE void setQuickAction(const QString& key, bool on);
    Q_INVOKABLE void setMenuItem(const QString& key, bool on);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    QString m_themeMode;
    QString m_chatLine2;
    QString m_messageOrder;
    QString m_messageOrderNote;
    QString m_doubleTap;
    QVariantMap m_quickActions;
    QVariantMap m_menuShown;
};

// The voice-note cards' actions the user hides, keyed "voice-<action>".
class VoiceCardActionsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // key -> whether the action shows on the cards.
    Q_PROPERTY(QVariantMap shown READ shown NOTIFY changed)
public:
    explicit VoiceCardActionsController(QObject* parent = nullptr);

    QVariantMap shown() const { return m_shown; }
    Q_INVOKABLE void setShown(const QString& key, bool on);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QVariantMap m_shown;
};

} // namespace velkani
