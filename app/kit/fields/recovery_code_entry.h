#pragma once

// The recovery code entry: a sheet in which the user pastes or types the
// text form of a printed recovery code instead of scanning it. The sheet
// answers the trimmed code, or nothing when the user closed it.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class QQuickItem;

namespace velkani {

// The entry's rules, beside RecoveryCodeEntry.qml.
class RecoveryCodeEntryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The field's text as the buttons last set it.
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // The sentence shown under the field; empty: none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    using QObject::QObject;

    const QString& text() const { return m_text; }
    const QString& error() const { return m_error; }

    // Puts the clipboard's trimmed plain text in the field; "Nothing to
    // paste." when there is none.
    Q_INVOKABLE void paste();
    // The trimmed `fieldText` when it is a recovery code; otherwise an
    // empty text, with "That is not a Velkani recovery code." as the error.
    Q_INVOKABLE QString accept(const QString& fieldText);

Q_SIGNALS:
    void textChanged();
    void errorChanged();

private:
    void setError(const QString& error);

    QString m_text;
    QString m_error;
};

// Opens the entry as a sheet over `context`'s window.
QCoro::Task<std::optional<QString>> askRecoveryCodeText(QQuickItem* context);

} // namespace velkani
