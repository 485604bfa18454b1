#pragma once

// The PIN reset wait cover's logic behind PinResetWaitCover.qml: while this
// device waits out a seven-day PIN reset it says when the new PIN can be
// chosen, follows the app's clock once a minute and asks the relay about
// the reset when it opens and every fifth minute; from the due time on it
// lets the user choose the new PIN on the PIN page, which finishes the
// reset at the relay. The PIN page stands on the cover's own navigator.

#include "app/net/transport/pending.h"
#include "app/state/account/pin_ask.h"
#include "app/util/clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PinResetWaitCoverController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool due READ due NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int ticks READ ticks NOTIFY changed)
public:
    static constexpr std::chrono::minutes kTick { 1 };
    // The relay is asked again on every this many ticks.
    static constexpr int kCheckEvery = 5;

    explicit PinResetWaitCoverController(QObject* parent = nullptr);
    ~PinResetWaitCoverController() override;

    // The reset is due when the state holds no due time or it has come.
    bool due() const;
    bool busy() const { return m_busy; }
    QString title() const;
    QString text() const;
    int ticks() const { return m_ticks; }

    // The cover is shown over `context`: asks the relay and starts the ticker.
    Q_INVOKABLE void start(QQuickItem* context);
    // "Choose your new PIN".
    Q_INVOKABLE void choose();
    // The PIN page asked for by `pinPageWanted` closed ("" for a cancel).
    Q_INVOKABLE void pinPageClosed(const QString& answer, const QString& pin);

Q_SIGNALS:
    void changed();
    // Show the PIN page for this request on the cover's navigator.
    void pinPageWanted(const QVariantMap& ask);

private:
    void tick();
    QCoro::Task<> check();
    QCoro::Task<> runChoose();
    QCoro::Task<PinAnswer> askPage(PinAsk ask);

    QPointer<QQuickItem> m_context;
    std::unique_ptr<ScheduledCall> m_ticker;
    std::unique_ptr<ScheduledCall> m_spent;
    int m_ticks = 0;
    bool m_busy = false;
    std::shared_ptr<Pending<PinAnswer>> m_page;
};

} // namespace velkani
