#pragma once

// The Experience hub's rows that read the state: the add-ons door, photo
// quality, the interface language, the chat-list swipes, the encryption
// notice, call audio and the call tools, the transcript language, the
// battery rows, and the ways to get to know the app. The battery row asks
// for a fresh reading when the last is missing or older than 30 s.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class ExperienceHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString addOnsSubtitle READ addOnsSubtitle NOTIFY changed)
    Q_PROPERTY(bool addOnsDot READ addOnsDot NOTIFY changed)
    Q_PROPERTY(bool sendFullQuality READ sendFullQuality NOTIFY changed)
    Q_PROPERTY(QString fullQualitySubtitle READ fullQualitySubtitle NOTIFY changed)
    Q_PROPERTY(QString photoSizeLine READ photoSizeLine CONSTANT)
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(bool calmMode READ calmMode NOTIFY changed)
    Q_PROPERTY(bool swipeArchive READ swipeArchive NOTIFY changed)
    Q_PROPERTY(bool swipeDelete READ swipeDelete NOTIFY changed)
    Q_PROPERTY(bool e2eBanner READ e2eBanner NOTIFY changed)
    Q_PROPERTY(bool noiseCancellation READ noiseCancellation NOTIFY changed)
    // [{key, title, icon, subtitle, on}] in the order notes, transcribe, summarize.
    Q_PROPERTY(QVariantList callTools READ callTools NOTIFY changed)
    Q_PROPERTY(QString transcriptSubtitle READ transcriptSubtitle NOTIFY changed)
    Q_PROPERTY(QString batterySubtitle READ batterySubtitle NOTIFY changed)
    Q_PROPERTY(bool thermalWarning READ thermalWarning NOTIFY changed)
    Q_PROPERTY(bool lowPower READ lowPower NOTIFY changed)
    Q_PROPERTY(QString batterySaverSubtitle READ batterySaverSubtitle NOTIFY changed)
public:
    // A reading older than this is asked for again when the page is built.
    static constexpr qint64 kPowerFreshMs = 30'000;

    explicit ExperienceHubController(QObject* parent = nullptr);

    QString addOnsSubtitle() const { return m_addOnsSubtitle; }
    bool addOnsDot() const { return m_addOnsDot; }
    bool sendFullQuality() const { return m_sendFullQuality; }
    QString fullQualitySubtitle() const;
    QString photoSizeLine() const;
    QString languageName() const { return m_languageName; }
    bool calmMode() const { return m_calmMode; }
    bool swipeArchive() const { return m_swipeArchive; }
    bool swipeDelete() const { return m_swipeDelete; }
    bool e2eBanner() const { return m_e2eBanner; }
    bool noiseCancellation() const { return m_noiseCancellation; }
    QVariantList callTools() const { return m_callTools; }
    QString transcriptSubtitle() const { return m_transcriptSubtitle; }
    QString batterySubtitle() const { return m_batterySubtitle; }
    bool thermalWarning() const { return m_thermalWarning; }
    bool lowPower() const { return m_lowPower; }
    QString batterySaverSubtitle() const { return m_batterySaverSubtitle; }

    Q_INVOKABLE void setSendFullQuality(bool on);
    Q_INVOKABLE void setCalmMode(bool on);
    Q_INVOKABLE void setSwipeArchive(bool on);
    Q_INVOKABLE void setSwipeDelete(bool on);
    Q_INVOKABLE void setE2eBanner(bool on);
    Q_INVOKABLE void setNoiseCancellation(bool on);
    Q_INVOKABLE void setCallTool(const QString& key, bool on);
    Q_INVOKABLE void setLowPower(bool on);
    // Starts the published language index's refresh without waiting for it.
    Q_INVOKABLE void refreshLanguageIndex();
    // The battery row's refresh button: a fresh reading every time.
    Q_INVOKABLE void refreshPower();
    Q_INVOKABLE void replayTour();
    Q_INVOKABLE void confirmDemoChats(QQuickItem* from);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    // After the current frame, asks for a reading once when the last one is
    // missing or stale.
    void askPowerWhenStale(qint64 readAt);
    static QCoro::Task<> runDemoConfirm(QPointer<QQuickItem> from);

    QString m_addOnsSubtitle;
    bool m_addOnsDot = false;
    bool m_sendFullQuality = true;
    QString m_languageName;
    bool m_calmMode = false;
    bool m_swipeArchive = true;
    bool m_swipeDelete = true;
    bool m_e2eBanner = true;
    bool m_noiseCancellation = true;
    QVariantList m_callTools;
    QString m_transcriptSubtitle;
    QString m_batterySubtitle;
    bool m_thermalWarning = false;
    bool m_lowPower = false;
    QString m_batterySaverSubtitle;
    bool m_powerAskPending = false;
};

} // namespace velkani
