#pragma once

// The wallpaper row's texts and the wallpaper sheet: the line saying what is
// in use, the eleven cards (the theme's own, then the ten patterns) in
// three columns, four from 520 px on, and a picture of the user's own from
// the computer (scaled to 2048 px at quality 88) or from the chats' images
// (kept as ".jpg" whatever their format). A picture is kept sealed in the
// profile folder by the state; the sheet hears its path through `kept`.

#include "app/screens/themes/theme_choice_view.h"
#include "app/theme/chat_skin.h"
#include "app/theme/theme_palette.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

struct WallpaperChoice {
    // The gallery picture's longest side and JPEG quality.
    static constexpr int kGallerySide = 2048;
    static constexpr int kGalleryQuality = 88;

    // "Honeycomb" for hex, "None" for none, and so on.
    static QString shownName(Wallpaper wallpaper);
    // "Your picture", "The theme's own · Dots" or the chosen pattern's name.
    static QString rowSubtitle(const ChatSkin& skin, const ThemePalette& palette);
    // "In use: your picture", "In use: the theme's own (Dots)" or "In use: Grid".
    static QString inUseLine(const ChatSkin& skin, const ThemePalette& palette);
    // Four columns from 520 px of width on, else three.
    static int columns(double available);
    static double cardWidth(double available);
};

class WallpaperSheetController : public ThemeChoiceView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString inUse READ inUse NOTIFY changed)
    // [{key ("theme" or a wallpaper's name), label, wallpaper (the pattern
    // drawn), chosen, accessible}].
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY changed)
public:
    explicit WallpaperSheetController(QObject* parent = nullptr);

    QString inUse() const { return m_inUse; }
    QVariantList cards() const { return m_cards; }
    QColor backdrop() const { return m_backdrop; }

    Q_INVOKABLE static int columnsFor(double available) { return WallpaperChoice::columns(available); }
    Q_INVOKABLE static double cardWidthFor(double available) { return WallpaperChoice::cardWidth(available); }
    // The system image picker, then the chosen file kept; `kept` when it is.
    Q_INVOKABLE void fromGallery(QQuickItem* sheet);
    // The Data picker's images, then the chosen one kept; `kept` when it is.
    Q_INVOKABLE void fromMedia(QQuickItem* sheet);

Q_SIGNALS:
    void changed();
    void kept(const QString& path);

protected:
    void refresh() override;

private:
    QCoro::Task<> pickFromGallery(QPointer<QQuickItem> sheet);
    QCoro::Task<> pickFromMedia(QPointer<QQuickItem> sheet);
    // Keeps the picture and hands its path on while the sheet is open; a
    // picture kept for a sheet that has gone is dropped again.
    QCoro::Task<> keep(QPointer<QQuickItem> sheet, QByteArray bytes, QString extension);

    QString m_inUse;
    QVariantList m_cards;
    QColor m_backdrop;
};

} // namespace velkani
