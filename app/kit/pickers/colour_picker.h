#pragma once

// The colour picker's state: the colour in HSV, the hex field's text and its
// bad-hex flag. The starting colour is taken until the picker is complete;
// every accepted change is reported opaque through `picked`.

#include "app/kit/pickers/hsv_colour.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ColourPicker : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The starting colour, read when the picker is complete; later writes
    // do not move the picker.
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY colourChanged)
    Q_PROPERTY(QColor current READ current NOTIFY stateChanged)
    Q_PROPERTY(double hue READ hue NOTIFY stateChanged)
    Q_PROPERTY(double saturation READ saturation NOTIFY stateChanged)
    Q_PROPERTY(double value READ value NOTIFY stateChanged)
    // The hex field's text; the picker rewrites it only while the field
    // does not have the keyboard focus.
    Q_PROPERTY(QString hexText READ hexText NOTIFY hexTextChanged)
    Q_PROPERTY(bool hexFocused MEMBER m_hexFocused)
    Q_PROPERTY(bool badHex READ badHex NOTIFY stateChanged)
    Q_PROPERTY(QVariantList hueStops READ hueStops CONSTANT)
    Q_PROPERTY(QVariantList saturationStops READ saturationStops NOTIFY stateChanged)
    Q_PROPERTY(QVariantList valueStops READ valueStops NOTIFY stateChanged)
public:
    explicit ColourPicker(QObject* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    QColor current() const;
    double hue() const { return m_hsv.hue; }
    double saturation() const { return m_hsv.saturation; }
    double value() const { return m_hsv.value; }
    QString hexText() const { return m_hex; }
    bool badHex() const { return m_badHex; }
    QVariantList hueStops() const;
    QVariantList saturationStops() const;
    QVariantList valueStops() const;

    // The bars: a change at position p (0..1).
    Q_INVOKABLE void setHueAt(double position);
    Q_INVOKABLE void setSaturationAt(double position);
    Q_INVOKABLE void setValueAt(double position);
    // Every edit of the hex field and Enter.
    Q_INVOKABLE void typed(const QString& text);
    // The hex field's input filter: only "#", 0-9, a-f and A-F, then at most
    // 7 characters.
    Q_INVOKABLE static QString filterHex(const QString& text);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void colourChanged();
    void stateChanged();
    void hexTextChanged();
    // An accepted change, always opaque.
    void picked(const QColor& colour);

private:
    // The state from `m_colour`, opaque.
    void start();
    void set(HsvColour hsv);

    QColor m_colour = Qt::white;
    // Complete: the starting colour is taken.
    bool m_started = false;
    HsvColour m_hsv;
    QString m_hex;
    bool m_hexFocused = false;
    bool m_badHex = false;
};

} // namespace velkani
