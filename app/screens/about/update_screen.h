#pragma once

// The update layer's logic behind UpdateScreen.qml. Covering the app (the
// relay demanded the upgrade) it cannot be dismissed and leads to the new
// build; along the top it announces a newer build while the app stays
// usable. This host updates through the download page only: the button
// opens it in the browser. The release notes of the pending build follow
// the update service by themselves.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

enum class UpdateRoute;

class UpdateScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Set once, before the layer is complete: the relay demanded this update.
    Q_PROPERTY(bool relay READ relay WRITE setRelay NOTIFY changed)
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The progress bar's value (NaN: no bar, negative: sweeping) and caption.
    Q_PROPERTY(qreal progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressCaption READ progressCaption NOTIFY changed)
    // The band's line along the top: the message's first sentence.
    Q_PROPERTY(QString announcement READ announcement NOTIFY changed)
    // The pending build's notes: build, title, lines; empty when there are none.
    Q_PROPERTY(QVariantMap notes READ notes NOTIFY changed)
public:
    enum class Phase { ready, checking, downloading, needsPermission, installerOpen, opened, failed };

    explicit UpdateScreenController(QObject* parent = nullptr);

    bool relay() const { return m_relay; }
    void setRelay(bool relay);
    QString phaseName() const;
    QString bodyText() const;
    QString buttonLabel() const { return buttonLabelFor(m_phase); }
    bool busy() const { return m_phase == Phase::checking || m_phase == Phase::downloading; }
    qreal progressValue() const;
    QString progressCaption() const;
    QString announcement() const { return readySentence(m_pending); }
    QVariantMap notes() const { return m_notes; }

    // "A newer build is ready (you have 397)." without a pending number,
    // else "Build <n> is ready (you have 397).".
    static QString readySentence(std::optional<int> pending);
    // The ready sentence, why it is needed and how this host installs it.
    static QString message(std::optional<int> pending);
    static QString bodyTextFor(Phase phase, const QString& error, const QString& message);
    static QString buttonLabelFor(Phase phase);
    // The download's caption: connecting at 0, the percent of the download
    // below 0.9, checking from 0.9.
    static QString progressLabel(double progress, const QString& host);
    // The sentence when the route's page did not open.
    static QString notOpenedSentence(UpdateRoute route, const QString& host);
    // The route's name as the update events carry it, e.g. "downloadPage".
    static QString routeName(UpdateRoute route);

    // The button: opens the route's page.
    Q_INVOKABLE void press();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void follow();
    void openExternal(UpdateRoute route);
    void set(Phase phase, QString error = {});

    bool m_relay = false;
    Phase m_phase = Phase::ready;
    double m_progress = 0;
    QString m_error;
    std::optional<int> m_pending;
    QVariantMap m_notes;
};

} // namespace velkani
