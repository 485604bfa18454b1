#pragma once

// The new device's side of linking to an identity another device holds
// (`LinkDeviceController`, behind LinkDeviceScreen.qml): it asks the state
// for the link request, shows its QR text and confirmation digits, polls the
// relay every 2 s on the app's clock until the other device has answered,
// and then finishes onboarding so the home screen replaces everything. The
// 45th poll (about 90 s) adds the long-wait hint and "Regenerate code";
// a failed poll stops polling until a regenerate. The window's capture
// protection holds while the page lives; leaving forgets the request in
// memory, so reopening resumes the same code.

#include "app/platform/screen_security.h"
#include "app/util/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class LinkDeviceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Empty until the request is there.
    Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
    // The six digits; empty without a request.
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // "error", "stale" or "waiting": which status line shows.
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "Session <tag>  ·  checked <n>×", empty without a request.
    Q_PROPERTY(QString sessionLine READ sessionLine NOTIFY changed)
    // The state's link status, empty when there is none or an error shows.
    Q_PROPERTY(QString linkStatus READ linkStatus NOTIFY changed)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(int pollCount READ pollCount NOTIFY changed)
public:
    static constexpr int kStalePolls = 45;
    static constexpr std::chrono::seconds kPollEvery { 2 };

    explicit LinkDeviceController(QObject* parent = nullptr);
    ~LinkDeviceController() override;

    QString qrText() const { return m_qrText; }
    QString code() const;
    QString statusKind() const;
    QString statusText() const;
    QString sessionLine() const;
    QString linkStatus() const;
    bool canRegenerate() const { return m_stale || !m_error.isEmpty(); }
    int pollCount() const { return m_polls; }

    // The first frame is drawn: the request is resumed or made.
    Q_INVOKABLE void start();
    // "Regenerate code": forgets the request and makes a new one.
    Q_INVOKABLE void regenerate();

Q_SIGNALS:
    void changed();
    // Onboarding is complete: the home screen is the only route now.
    void linked();

private:
    QCoro::Task<> begin(bool fresh);
    QCoro::Task<> tick();
    void schedulePoll();
    void stopPolling();

    std::unique_ptr<SecureScreenState> m_secure;
    std::unique_ptr<ScheduledCall> m_timer;
    QString m_qrText;
    QString m_error;
    int m_polls = 0;
    bool m_polling = false;
    bool m_stale = false;
    // Each start counts up; a begin that returns after a newer start is dropped.
    int m_generation = 0;
};

} // namespace velkani
