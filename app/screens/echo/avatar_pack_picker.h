#pragma once

// The sheet in which a poster picks their mark from the pack: a colour
// swatch row, a search over the pack and the grid of glyphs in the chosen
// colour, the current mark ringed.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The picked code, the empty text to go back to the drawn wave mark (offered
// only when a current code is given), or none when the sheet was dismissed.
QCoro::Task<std::optional<QString>> showAvatarPackPicker(QQuickItem* context, std::optional<QString> current);

// The picker's state: the selected colour (the current code's, else 0) and
// the search text, and the grid they give.
class AvatarPackPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(int colour READ colour WRITE setColour NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    // [{key, code, ringed}] in pack order.
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
public:
    explicit AvatarPackPickerModel(QObject* parent = nullptr);

    const QString& current() const { return m_current; }
    void setCurrent(const QString& current);
    int colour() const { return m_colour; }
    void setColour(int colour);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const QVariantList& results() const { return m_results; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_current;
    int m_colour = 0;
    QString m_query;
    QVariantList m_results;
};

} // namespace velkani
