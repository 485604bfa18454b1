#pragma once

// The Notifications hub's delivery health card: whether messages and calls
// can reach this PC while the window is closed, one row per known fact of
// the delivery snapshot (notifications, running in the notification area,
// full-screen calls when the snapshot knows of them).

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

struct DeliverySnapshot;

class DeliveryHealthCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per row: key, title, subtitle, known, on, tappable.
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
public:
    explicit DeliveryHealthCardController(QObject* parent = nullptr);

    QVariantList rows() const { return m_rows; }

    static QVariantList rowsFor(const DeliverySnapshot& snapshot);

    // A row's tap: whether a settings page opened (never on this desktop; logged).
    Q_INVOKABLE bool open(const QString& key);

private:
    QVariantList m_rows;
};

} // namespace velkani
