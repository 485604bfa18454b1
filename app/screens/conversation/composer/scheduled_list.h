#pragma once

// ScheduledList: the sheet of one chat's pending scheduled texts. It holds
// nothing of its own: its rows are read from the state's entries of the
// chat, in list order, every time the chat changes, so a cancelled or sent
// entry leaves the list while the sheet stays open.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ConversationController;

class ScheduledList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the schedule flow")
    // [{id, text, when}]: the text as listed, the due time in the list format.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    // The longest text listed whole.
    static constexpr int kListedChars = 60;

    explicit ScheduledList(ConversationController* chat, QObject* parent = nullptr);

    QVariantList rows() const;
    // The text whole up to 60 characters, else its first 60 and "…".
    static QString listedText(const QString& text);

    // Cancels the entry; the rows follow.
    Q_INVOKABLE void cancel(const QString& id);
    QCoro::Task<> cancelEntry(QString id);

Q_SIGNALS:
    void changed();

private:
    QPointer<ConversationController> m_chat;
};

} // namespace velkani
