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
#include <QVariantMap>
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
    // [{key, title, icon, subtitle}] in the order notes, transcribe, summarize.
    Q_PROPERTY(QVariantList callTools READ callTools NOTIFY changed)
    // key -> whether the call tool is on.
    Q_PROPERTY(QVariantMap callToolsOn READ callToolsOn NOTIFY changed)
    Q_PROPERTY(QString transcriptSubtitle READ transcriptSubtitle NOTIFY changed)
    Q_PROPERTY(QString batterySubtitle READ batterySubtitle NOTIFY changed)
    Q_PROPERTY(bool thermalWarning READ thermalWarning NOTIFY changed)
    Q_PROPERTY(bool lowPower READ lowPower NOTIFY changed)
    Q_PROPERTY(QString batterySaverSubtitle READ batterySaverSubtitle NOTIFY changed)
public:
    // A reading older than this is asked for again when the page is built.
    static constexpr qint64 kPowerFreshMs = 30'000;

    explicit ExperienceHubController(QObject* parent = nullptr);

    QString addOnsSubtitle() const { return m_rows.addOnsSubtitle; }
    bool addOnsDot() const { return m_rows.addOnsDot; }
    bool sendFullQuality() const { return m_rows.sendFullQuality; }
    QString fullQualitySubtitle() const;
    QString photoSizeLine() const;
    QString languageName() const { return m_rows.languageName; }
    bool calmMode() const { return m_rows.calmMode; }
    bool swipeArchive() const { return m_rows.swipeArchive; }
    bool swipeDelete() const { return m_rows.swipeDelete; }
    bool e2eBanner() const { return m_rows.e2eBanner; }
    bool noiseCancellation() const { return m_rows.noiseCancellation; }
    QVariantList callTools() const { return m_rows.callTools; }
    QVariantMap callToolsOn() const { return m_rows.callToolsOn; }
    QString transcriptSubtitle() const { return m_rows.transcriptSubtitle; }
    QString batterySubtitle() const { return m_rows.batterySubtitle; }
    bool thermalWarning() const { return m_rows.thermalWarning; }
    bool lowPower() const { return m_rows.lowPower; }
    QString batterySaverSubtitle() const { return m_rows.batterySaverSubtitle; }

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

    // What the rows show, compared whole so an unchanged state notifies nothing.
    struct Rows {
        QString addOnsSubtitle;
        bool addOnsDot = false;
        bool sendFullQuality = true;
        QString languageName;
        bool calmMode = false;
        bool swipeArchive = true;
        bool swipeDelete = true;
        bool e2eBanner = true;
        bool noiseCancellation = true;
        QVariantList callTools;
        QVariantMap callToolsOn;
        QString transcriptSubtitle;
        QString batterySubtitle;
        bool thermalWarning = false;
        bool lowPower = false;
        QString batterySaverSubtitle;
        bool operator==(const Rows&) const = default;
    };
    Rows m_rows;
    bool m_powerAskPending = false;
};

} // namespace velkani
