#pragma once

// The About hub's version card: the app's name and version, the build
// attestation (copied on a tap), the legal pages and the licence page.
// Seven quick taps on the version switch the testing tools on; the count
// lives only as long as the card.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace velkani {

class AboutCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString attestationSubtitle READ attestationSubtitle CONSTANT)
    // The version text the licence page names.
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
public:
    // Taps further apart than this start a new series.
    static constexpr std::chrono::microseconds kTapGap { 2'000'000 };
    static constexpr int kTapsToUnlock = 7;

    using QObject::QObject;

    static QString versionTitle();
    static QString attestationSubtitle();
    static QString versionText();

    // One tap on the version row; its notice shows over `context`.
    Q_INVOKABLE void versionTap(QQuickItem* context);
    Q_INVOKABLE void copyAttestation(QQuickItem* context);

private:
    int m_taps = 0;
    std::optional<std::chrono::microseconds> m_lastTap;
};

} // namespace velkani
