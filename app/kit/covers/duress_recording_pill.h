#pragma once

// The counter of the pill shown while a duress pattern is recorded.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// The English counter for `taps` recorded taps on `spots` distinct steps;
// shown through the translator.
QString duressPillCounter(int taps, int spots);

// `DuressPillText.counter(taps, spots)` for the pill's QML.
class DuressPillText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString counter(int taps, int spots) const { return duressPillCounter(taps, spots); }
};

} // namespace velkani
