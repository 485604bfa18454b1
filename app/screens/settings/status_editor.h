#pragma once

// The status ("Aham") editor's sheet: my earlier statuses (blank ones left
// out), the ready-made suggestions not already among them, whether a status
// is set, and saving or clearing through the state with its notice.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class StatusEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The status as it stands when the sheet opens; empty when none.
    Q_PROPERTY(QString current READ current CONSTANT)
    Q_PROPERTY(bool hasStatus READ hasStatus CONSTANT)
    Q_PROPERTY(QStringList earlier READ earlier CONSTANT)
    Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
public:
    explicit StatusEditorController(QObject* parent = nullptr);

    QString current() const { return m_current; }
    bool hasStatus() const { return m_hasStatus; }
    QStringList earlier() const { return m_earlier; }
    QStringList suggestions() const { return m_suggestions; }
    static int maxLength();

    // The history without blank entries, in its order.
    static QStringList earlierOf(const QStringList& history);
    // The eight suggestions less those equal to an earlier status.
    static QStringList suggestionsBeside(const QStringList& earlier);

    // Stores the typed text (an empty one clears) and says "Aham updated".
    Q_INVOKABLE void save(QQuickItem* context, const QString& text);
    // Clears the status and says "Aham cleared".
    Q_INVOKABLE void clear(QQuickItem* context);

private:
    static QCoro::Task<> store(QPointer<QQuickItem> context, std::optional<QString> text, QString notice, QString kind);

    QString m_current;
    bool m_hasStatus = false;
    QStringList m_earlier;
    QStringList m_suggestions;
};

} // namespace velkani
