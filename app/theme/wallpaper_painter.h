#pragma once

// The chat wallpaper patterns: the area is filled with the background
// colour and the pattern drawn over it in readable ink at a low alpha.

#include "app/theme/chat_skin.h"

#include <QPainterPath>
#include <QSizeF>

#include <vector>

class QPainter;

namespace velkani {

struct WallpaperStroke {
    QPainterPath path;
    bool filled = false; // filled in ink instead of stroked
    double width = 1.2;
    bool roundCap = false;
};

struct WallpaperPainter {
    Wallpaper wallpaper = Wallpaper::none;
    Argb colour = 0;
    double opacity = 0.07;

    // The pattern's strokes on an area of `size` (same on every call).
    std::vector<WallpaperStroke> strokes(QSizeF size) const;
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const WallpaperPainter& old) const
    {
        return wallpaper != old.wallpaper || colour != old.colour || opacity != old.opacity;
    }
};

} // namespace velkani
