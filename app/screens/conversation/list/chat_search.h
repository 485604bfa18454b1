#pragma once

// ChatSearchController: the search sheet of one open chat. It loads the
// chat's labels when it gets the screen's hits, keeps the mode (text or
// labels), the chosen label, the note and the busy flag, and runs the
// on-device search; results close the sheet and become the screen's hits,
// newest first.

#include "app/screens/conversation/list/chat_hits.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ChatSearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velkani::ChatHits* hits READ hits WRITE setHits NOTIFY hitsChanged)
    Q_PROPERTY(bool labelsMode READ labelsMode WRITE setLabelsMode NOTIFY changed)
    Q_PROPERTY(QStringList labels READ labels NOTIFY changed)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit ChatSearchController(QObject* parent = nullptr);

    ChatHits* hits() const { return m_hits; }
    void setHits(ChatHits* hits);
    bool labelsMode() const { return m_labelsMode; }
    // Switching modes clears a shown note.
    void setLabelsMode(bool on);
    const QStringList& labels() const { return m_labels; }
    const QString& label() const { return m_label; }
    // An empty choice means none; clears a shown note.
    void setLabel(const QString& label);
    const QString& note() const { return m_note; }
    bool busy() const { return m_busy; }

    // Typing in the field clears a shown note.
    Q_INVOKABLE void clearNote();
    // "Search" and the field's submit; `text` plays no part in labels mode.
    Q_INVOKABLE void run(const QString& text);
    QCoro::Task<> search(QString text);
    // The sheet is going; a search still running ends quietly.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void hitsChanged();
    void changed();
    // The search found something: the sheet closes.
    void found();

private:
    QCoro::Task<> loadLabels();
    void setNote(const QString& note);

    QPointer<ChatHits> m_hits;
    bool m_labelsMode = false;
    QStringList m_labels;
    QString m_label;
    QString m_note;
    bool m_busy = false;
    bool m_closed = false;
};

} // namespace velkani
