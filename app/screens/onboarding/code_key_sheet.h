#pragma once

// The key sheet of a recovery code pasted as text on the restore page: the
// seven words that open that one code, counted as they are typed, with the
// words that are no recovery words named.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class CodeKeyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The field's text, set by the sheet on every edit.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // "<n> of 7 words".
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    // Empty when every word is a recovery word.
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(bool unlockEnabled READ unlockEnabled NOTIFY changed)
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString& text);
    QString counter() const;
    QString warning() const { return warningFor(m_text); }
    bool unlockEnabled() const { return !wordsOf(m_text).isEmpty(); }

    // The runs of a-z after lower-casing.
    static QStringList wordsOf(const QString& text);
    static QString warningFor(const QString& text);

    // The clipboard's trimmed plain text, or empty.
    Q_INVOKABLE static QString clipboardText();

Q_SIGNALS:
    void changed();

private:
    QString m_text;
};

// Opens the key sheet for `code` over `context`'s window: the key trimmed,
// or none when it was cancelled, closed or left empty.
QCoro::Task<std::optional<QString>> askCodeKey(QQuickItem* context, QString code);

} // namespace velkani
