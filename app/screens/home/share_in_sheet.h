#pragma once

// The "Send to" sheet's own logic beside the chat picker: a fresh look at
// the queued items on every change of the state (their summary and
// number), whether the chats are loaded, and the discard, which asks first
// and then removes every queued item for good.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ShareInSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    Q_PROPERTY(bool dataReady READ dataReady NOTIFY changed)
public:
    explicit ShareInSheetController(QObject* parent = nullptr);

    const QString& summary() const { return m_summary; }
    int itemCount() const { return m_itemCount; }
    bool dataReady() const { return m_dataReady; }

    // Asks, then discards and closes `sheet`'s route while it is there.
    Q_INVOKABLE void discard(QQuickItem* sheet);

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    QCoro::Task<> runDiscard(QPointer<QQuickItem> sheet, int shown);

    QString m_summary;
    int m_itemCount = 0;
    bool m_dataReady = false;
};

} // namespace velkani
