#pragma once

// LocationShareFlow: the attach row's location. With location services on
// and access granted (asked once more when refused), the sheet chooses one
// pin or a live share of 5, 15, 30 or 60 minutes; then the current
// position goes: the pin with the armed reply, a live share without one.
// Any failure on the way says "Could not get your location". Each run asks
// a fresh source, so a service turned on meanwhile is found.

#include "app/screens/conversation/attach/location_access.h"
#include "app/screens/conversation/composer/composer_flow.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class LocationShareFlow : public ComposerFlow {
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString kServicesOff = QStringLiteral("Turn on location services to share your location");
    static inline const QString kRefused = QStringLiteral("Location permission is needed to share your location");
    static inline const QString kFailed = QStringLiteral("Could not get your location");

    // A row of the sheet: its value is 0 for one pin, else the minutes.
    struct Choice {
        QString title;
        QString subtitle;
        QString icon;
        int minutes;
    };
    static const QList<Choice>& choices();

    explicit LocationShareFlow(QObject* parent = nullptr);

    Q_INVOKABLE void start() { attachLocation(); }
    QCoro::Task<> attachLocation();

    // The sheet's choice: 0 for one pin, else a live share's minutes; none
    // when dismissed.
    std::function<QCoro::Task<std::optional<int>>()> chooseShare;
    // Where positions come from: the host's default source unless replaced.
    LocationAccess::SourceFactory positionSource = &LocationAccess::systemSource;

private:
    QCoro::Task<> run(QString contactId);
};

} // namespace velkani
