#pragma once

// ComposerLinkCard: the link card above the composer. It watches the
// composer text; 600 ms after the last change that brought a new link it
// fetches that link's card once (the card shows its spinner and host while
// the page is read), lets the user close it for that link until the next
// send, and at send time gives the card or waits for the running fetch.
// The countdown runs on the app's clock and stops with the composer.

#include "app/kit/clock_timer.h"
#include "app/models/link_preview.h"
#include "app/state/send/link_cards.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class ComposerLinkCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The composer owns its link card")
    // The card shows while a link is pending.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // No preview yet: spinner and "Building preview on this device…".
    Q_PROPERTY(bool building READ building NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)
    // The preview's host, else the pending link's.
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // The preview's thumbnail; empty without one.
    Q_PROPERTY(QByteArray image READ image NOTIFY changed)
public:
    static constexpr int kDebounceMs = 600;

    // `state` gives the state the card is fetched through; null: none.
    ComposerLinkCard(std::function<AppState*()> state, QObject* parent);

    bool shown() const { return m_pending.has_value(); }
    bool building() const { return shown() && !m_preview; }
    QString link() const { return m_pending.value_or(QString()); }
    QString host() const;
    QString title() const { return m_preview ? m_preview->title() : QString(); }
    QString description() const { return m_preview ? m_preview->description() : QString(); }
    QByteArray image() const { return m_preview ? m_preview->image().value_or(QByteArray()) : QByteArray(); }
    const std::optional<LinkPreview>& preview() const { return m_preview; }
    const std::optional<QString>& dismissed() const { return m_dismissed; }

    // After every change of the composer text; `allowed` while previews
    // may be built (setting on, not duress, not view-once).
    void watch(const QString& text, bool allowed);
    // The card to send with `text`: the finished one at once, else the
    // pending fetch of its link (started now when there is none), waited
    // for at most `limit`; none when cards are not allowed or it was closed.
    QCoro::Task<std::optional<LinkPreview>> cardForSend(QString text, bool allowed, std::chrono::milliseconds limit);
    // The fetch still under way for the text's link, to follow the text.
    std::optional<PendingCard> lateFetch(const QString& text, bool allowed) const;
    // After every text send: the card, the fetch and the closed link go.
    void clearAfterSend();
    // The close button: this link gets no card until the next send.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    static std::optional<QString> linkOf(const QString& text, bool allowed);
    QCoro::Task<> build(QString link);
    PendingCard startFetch(const QString& link);

    std::function<AppState*()> m_state;
    ClockTimer m_debounce;
    std::optional<QString> m_candidate;
    std::optional<LinkPreview> m_preview;
    std::optional<QString> m_pending;
    std::optional<QString> m_dismissed;
    std::optional<PendingCard> m_pendingFetch;
    bool m_fetching = false;
};

} // namespace velkani
