#pragma once

// The logic of the add-place page, behind AddPlaceScreen.qml: whether the
// account may still add its Velkani Cloud place and under which region's
// name, and the synced folders found on this computer when it is built.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AddPlaceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // No cloud place yet, on or off.
    Q_PROPERTY(bool cloudOffered READ cloudOffered NOTIFY changed)
    Q_PROPERTY(QString cloudTitle READ cloudTitle NOTIFY changed)
    // [{kind, label, path, icon}] in the order found.
    Q_PROPERTY(QVariantList synced READ synced CONSTANT)
public:
    explicit AddPlaceController(QObject* parent = nullptr);

    bool cloudOffered() const { return m_cloudOffered; }
    const QString& cloudTitle() const { return m_cloudTitle; }
    const QVariantList& synced() const { return m_synced; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    bool m_cloudOffered = false;
    QString m_cloudTitle;
    QVariantList m_synced;
};

} // namespace velkani
