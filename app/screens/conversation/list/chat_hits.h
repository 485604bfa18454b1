#pragma once

// ChatHits: the found messages of one open chat. A search, a label chip or
// opening the chat at a message hands it a list; it keeps the list oldest
// first, starts at the newest hit (or at the bubble the search came from),
// outlines every hit, blinks the current one every 550 ms through the
// screen's highlight, and walks the list to it, loading older pages when the
// hit lies beyond what is loaded. The bar above the list steps and clears.

#include "app/models/message.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ConversationController;
class ScheduledCall;

class ChatHits : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the conversation controller")
    Q_PROPERTY(bool shown READ shown NOTIFY hitsChanged)
    Q_PROPERTY(int count READ count NOTIFY hitsChanged)
    Q_PROPERTY(int current READ current NOTIFY hitsChanged)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY hitsChanged)
    Q_PROPERTY(bool canNext READ canNext NOTIFY hitsChanged)
    Q_PROPERTY(bool blink READ blink NOTIFY blinkChanged)
    Q_PROPERTY(QStringList hitIds READ hitIds NOTIFY hitsChanged)
public:
    static constexpr int kBlinkMs = 550;
    static constexpr int kMaxPages = 60;
    // The rebuilt list lays its rows out before the jump looks for one.
    static constexpr int kSettleMs = 60;

    explicit ChatHits(ConversationController& controller);
    ~ChatHits() override;

    bool shown() const { return !m_hits.isEmpty(); }
    int count() const { return int(m_hits.size()); }
    // Always clamped into the list.
    int current() const;
    bool canPrevious() const { return shown() && current() > 0; }
    bool canNext() const { return shown() && current() < count() - 1; }
    bool blink() const { return m_blink; }
    QStringList hitIds() const { return QStringList(m_ids.begin(), m_ids.end()); }
    Q_INVOKABLE bool isHit(const QString& messageId) const { return m_ids.contains(messageId); }
    // Oldest first by the state's order time.
    const QList<Message>& hits() const { return m_hits; }
    ConversationController& screen() const { return m_controller; }

    // False for an empty list, which changes nothing. Otherwise replaces
    // the hits, restarts the blink and walks to the current hit.
    bool showHits(QList<Message> hits, std::optional<QString> fromId = std::nullopt);
    // Brings the current hit into view; the task ends after the jump.
    QCoro::Task<> goToHit();
    // -1 the next older hit, +1 the next newer one.
    Q_INVOKABLE void stepHit(int delta);
    Q_INVOKABLE void clearHits();
    // A bubble's label chip: every message with the label, from that bubble.
    Q_INVOKABLE void searchLabelFrom(const QString& label, const QString& fromId);

Q_SIGNALS:
    void hitsChanged();
    void blinkChanged();

private:
    void tick();
    void scheduleTick();
    QCoro::Task<> searchLabel(QString label, QString fromId);

    ConversationController& m_controller;
    QList<Message> m_hits;
    QSet<QString> m_ids;
    int m_current = 0;
    bool m_blink = false;
    std::unique_ptr<ScheduledCall> m_blinkCall;
};

} // namespace velkani
