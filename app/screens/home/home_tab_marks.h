#pragma once

// The attention marks of the home tabs, for the rail and the bottom bar: a
// dot on Calls for an unseen missed call, a dot on Settings for a recovery
// phrase still to be confirmed (once onboarded) or a newer build, and the
// bottom bar's count on Echoes.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class UpdateService;

class HomeTabMarks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool callsDot READ callsDot NOTIFY changed)
    Q_PROPERTY(bool settingsDot READ settingsDot NOTIFY changed)
    // The Echo count as the pill shows it; empty for no pill.
    Q_PROPERTY(QString echoPill READ echoPill NOTIFY changed)
public:
    explicit HomeTabMarks(QObject* parent = nullptr);

    // The service whose newer build marks Settings; the app's by default.
    void setUpdates(UpdateService* updates);

    bool callsDot() const;
    bool settingsDot() const;
    QString echoPill() const;

    // "" at 0 and below, the count up to 99, "99+" from 100.
    static QString echoPillText(int activity);

Q_SIGNALS:
    void changed();

private:
    void refresh() { Q_EMIT changed(); }

    QPointer<UpdateService> m_updates;
};

} // namespace velkani
