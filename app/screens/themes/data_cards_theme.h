#pragma once

// The data-card colours editor: one colour per kind of Data tab card
// (voice, Pings, links) over the data-card preferences, which the Data tab
// and the preview read through CardTint.

#include "app/state/appearance/card_prefs.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class DataCardsThemeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{kind, label, icon, code (null: none), colour (invalid: none)}] in
    // the kinds' order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    explicit DataCardsThemeController(QObject* parent = nullptr);

    QVariantList rows() const { return m_rows; }

    // Null or a code naming no colour removes the kind's colour.
    Q_INVOKABLE void setColour(const QString& kind, const QVariant& code);
    // Removes every kind's colour; the hidden voice-card actions stay.
    Q_INVOKABLE void reset();

    static QString kindName(DataCardKind kind);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    QVariantList m_rows;
};

} // namespace velkani
