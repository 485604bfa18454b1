/*
 * Renders a sample QML page for two themes in both modes, saves each picture as a PNG and compares
 * a few of its pixels with the palette. The shared ThemeQml instance is set before each view loads
 * the page, so the page starts out with the colours under test. That instance outlives the test,
 * which is why it is put back to the dark Velkani theme at the end; an assertion that fails
 * earlier skips this step.
 */
#include "app/l10n/lang_qml.h"
#include "app/theme/theme_qml.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velkani;

namespace {

// Rendered pixels may carry the wallpaper's faint ink or rounding.
void expectNear(QRgb got, Argb want, int tolerance, const char* where)
{
    // The tolerance is held against the worst single channel, not the sum, and alpha is ignored:
    // #101010 and #121110 are 2 apart.
    const int dr = std::abs(qRed(got) - colour::red(want));
    const int dg = std::abs(qGreen(got) - colour::green(want));
    const int db = std::abs(qBlue(got) - colour::blue(want));
    EXPECT_LE(std::max({ dr, dg, db }), tolerance) << where << ": got " << QColor::fromRgba(got).name().toStdString()
                                                   << " want " << QColor::fromRgba(want).name().toStdString();
}

} // namespace

TEST(Screenshot, sample_page_draws_the_palette_of_two_themes_light_and_dark)
{
    // The graphics API has to be chosen before the first Qt Quick window is created. The software
    // renderer works without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerL10nQmlTypes();
    registerThemeQmlTypes();
    const QString outDir = qEnvironmentVariable("VELKANI_BINARY_DIR") + QStringLiteral("/tests/theme/screenshots");
    QDir().mkpath(outDir);

    ThemeQml& theme = *ThemeQml::instance();
    for (const char* id : { "velkani", "forest" }) {
        for (bool dark : { false, true }) {
            const QString name = QString::fromUtf8(id) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            SCOPED_TRACE(name.toStdString());
            theme.setThemeId(QString::fromUtf8(id));
            theme.setDark(dark);

            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            view.setSource(QUrl::fromLocalFile(
                qEnvironmentVariable("VELKANI_SOURCE_DIR") + QStringLiteral("/tests/theme/SamplePage.qml")));
            // A local file is loaded within setSource, so an error in the page shows up here
            // already.
            ASSERT_EQ(view.status(), QQuickView::Ready);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            const QImage shot = view.grabWindow();
            ASSERT_FALSE(shot.isNull());
            const QString path = outDir + u'/' + name + QStringLiteral(".png");
            ASSERT_TRUE(shot.save(path));
            std::printf("screenshot: %s\n", qPrintable(path));

            const ThemePalette& p
                = dark ? themeById(QString::fromUtf8(id)).dark : themeById(QString::fromUtf8(id)).light;
            // The points below are logical coordinates, but the picture is in device pixels: at a
            // ratio of 2, the point (4, 230) is read at (8, 460).
            const qreal s = shot.devicePixelRatio();
            auto at = [&](int x, int y) { return shot.pixel(int(x * s), int(y * s)); };
            expectNear(at(4, 230), p.page, 0, "page");
            expectNear(at(30, 70), p.surface, 0, "card");
            expectNear(at(30, 130), p.brand, 0, "brand");
            expectNear(at(230, 56), p.inBubble, 0, "incoming bubble");
            expectNear(at(300, 118), p.outBubble, 0, "outgoing bubble");
            // The wallpaper is drawn over the backdrop and may tint this pixel, while the flat
            // areas above must match exactly.
            expectNear(at(183, 200), p.chatBackground, 20, "chat backdrop");
        }
    }
    theme.setThemeId(QStringLiteral("velkani"));
    theme.setDark(true);
}
