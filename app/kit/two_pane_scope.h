#pragma once

// The home shell's desktop two-pane layout as the screens below it see it:
// the conversation shown in the right pane, and the ways to show another
// one or to empty the pane. The shell owns one and publishes it (through
// `velkaniTwoPane`, see KitScopes) only while its layout is wide; a screen
// that finds none pushes the conversation as a page instead.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class TwoPaneScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The contact id of the conversation in the pane; empty for none. The
    // only change that tells the screens to look again.
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedIdChanged)
public:
    using QObject::QObject;

    QString selectedId() const { return m_selectedId; }

    // Shows the conversation of `contactId` in the pane, answering
    // `replyTo` when one is given.
    Q_INVOKABLE void open(const QString& contactId, const QString& replyTo = {});
    // Empties the pane.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void selectedIdChanged();
    // Every `open`, also of the conversation already shown: the shell hands
    // the reply target to the pane's conversation screen.
    void opened(const QString& contactId, const QString& replyTo);

private:
    void select(const QString& contactId);

    QString m_selectedId;
};

} // namespace velkani
