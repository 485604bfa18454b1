// A picture read from its sealed file in a real window: the proportions
// learned first, the picture drawn with its fit, and the error view for
// every way of getting no picture.
#include "app/media/view/sealed_picture.h"
#include "tests/media/media_view_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QJSValue>
#include <QSignalSpy>

namespace velkani::test {
namespace {

// Seals bytes through the storage, loads a QML window holding one SealedImage on the resulting
// path and key, and checks what it reports and draws. Each onLoaded call lands in a QML array that
// the tests read back, and colours are read from a grab of the window. Reading and decoding finish
// later than the property changes that start them, so the tests wait for a property, a report or a
// pixel before they compare.
class SealedImageTest : public MediaViewTest {
protected:
    // A solid picture sealed in "media".
    SealedFile sealedPicture(const QString& name, QSize size, QColor colour)
    {
        QImage picture(size, QImage::Format_RGB32);
        // One flat colour in a lossless format lets the tests compare grabbed pixels exactly,
        // wherever inside the picture they fall.
        picture.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return sealed(name, png);
    }
    SealedFile sealed(const QString& name, const QByteArray& plain)
    {
        auto written = await(VelkaniStorage::instance().sealAndWrite(QStringLiteral("media"), name, plain));
        // A failed write is recorded without ending the test; the empty SealedFile below then
        // keeps the caller from reading an empty result.
        EXPECT_TRUE(written);
        return written.value_or(SealedFile {});
    }

    // A 400 by 400 sealed image fitting its picture inside, counting its
    // proportion reports in `reports`.
    void show(const SealedFile& file, int cacheWidth = 0)
    {
        const QByteArray qml = "import QtQuick\nimport Velkani.Media\n"
                               "Window { width: 400; height: 400; color: 'white'\n"
                               "  property var reports: []\n"
                               "  SealedImage { objectName: 'image'; anchors.fill: parent; cacheWidth: "
            + QByteArray::number(cacheWidth) + "\n    path: '" + file.path.toUtf8() + "'; mediaKey: '"
            + file.keyB64.toUtf8() + "'\n    onLoaded: (w, h) => reports.push([w, h]) } }";
        load(qml.constData());
    }
    // A QML `var` array reaches C++ as a QJSValue, so it is unwrapped before it can be compared as
    // a list of [w, h] lists.
    QVariantList reports() const { return m_window->property("reports").value<QJSValue>().toVariant().toList(); }
    QColor pixel(int x, int y) const { return m_window->grabWindow().pixelColor(x, y); }
    int status() const { return find("image")->property("status").toInt(); }
};

TEST_F(SealedImageTest, proportions_come_from_a_small_decode_and_the_picture_fits_inside)
{
    show(sealedPicture(QStringLiteral("wide"), QSize(400, 300), Qt::red), 200);
    QQuickItem* image = find("image");
    VELKANI_WAIT_TRUE(image->property("hasPicture").toBool());
    // The report does not follow the cache width of 200: the width comes out as 100 and the height
    // as 300 * 100 / 400 = 75.
    EXPECT_EQ(reports(), (QVariantList { QVariantList { 100, 75 } }));
    EXPECT_EQ(image->implicitWidth(), 200) << "decoded at the cache width";
    EXPECT_EQ(image->implicitHeight(), 150);
    EXPECT_FALSE(find("sealed-image-error"));
    // The placeholder has to be gone before pixels are grabbed, or it could be what gets compared.
    VELKANI_WAIT_TRUE(!find("sealed-image-placeholder"));
    settle();
    // Contained: 400 by 300 in the middle of the 400 by 400 box.
    EXPECT_EQ(pixel(200, 200), QColor(Qt::red));
    // The picture leaves (400 - 300) / 2 = 50 white rows above and below it, so y = 20 and y = 380
    // show the window's colour.
    EXPECT_EQ(pixel(200, 20), QColor(Qt::white));
    EXPECT_EQ(pixel(200, 380), QColor(Qt::white));

    // A new path reads and reports again.
    const SealedFile tall = sealedPicture(QStringLiteral("tall"), QSize(300, 600), Qt::blue);
    // Key and path change with no event loop turn between them, so no read can see the new path
    // with the old key.
    image->setProperty("mediaKey", tall.keyB64);
    image->setProperty("path", tall.path);
    VELKANI_WAIT_EQ(reports().size(), 2);
    EXPECT_EQ(reports()[1], (QVariantList { 100, 200 }));
    // 300 by 600 fits the box as 200 by 400, which leaves 100 white columns on each side; x = 20
    // lies in the left one.
    VELKANI_WAIT_TRUE(pixel(200, 200) == QColor(Qt::blue));
    EXPECT_EQ(pixel(20, 200), QColor(Qt::white));
}

TEST_F(SealedImageTest, a_new_size_or_fit_reads_nothing_again_and_a_new_path_shows_the_placeholder_meanwhile)
{
    show(sealedPicture(QStringLiteral("first"), QSize(400, 300), Qt::red));
    QQuickItem* image = find("image");
    VELKANI_WAIT_TRUE(image->property("hasPicture").toBool());
    VELKANI_WAIT_EQ(status(), int(SealedPicture::Status::Ready));
    // Created only after Ready, so the first load's own status changes are not counted.
    QSignalSpy statuses(image, SIGNAL(statusChanged()));

    m_window->resize(200, 100);
    // Covering 200 by 100 scales 400 by 300 to 200 by 150 and crops the height, so the centre
    // stays red.
    image->setProperty("fit", int(SealedPicture::Fit::Cover));
    drainEvents();
    settle();
    EXPECT_EQ(statuses.size(), 0) << "a read again would pass through loading";
    EXPECT_EQ(reports().size(), 1);
    EXPECT_EQ(pixel(100, 50), QColor(Qt::red));

    const SealedFile second = sealedPicture(QStringLiteral("second"), QSize(400, 300), Qt::blue);
    image->setProperty("mediaKey", second.keyB64);
    image->setProperty("path", second.path);
    // No event loop turn has passed since the setters, so Loading must already be set when they
    // return.
    EXPECT_EQ(status(), int(SealedPicture::Status::Loading));
    EXPECT_TRUE(find("sealed-image-placeholder")) << "shown from the moment the path changed";
    VELKANI_WAIT_EQ(status(), int(SealedPicture::Status::Ready));
    EXPECT_EQ(reports().size(), 2) << "one read for the path and key set together";
    VELKANI_WAIT_TRUE(!find("sealed-image-placeholder"));
    VELKANI_WAIT_TRUE(pixel(100, 50) == QColor(Qt::blue));
}

TEST_F(SealedImageTest, no_bytes_or_no_picture_shows_the_error_view_and_reports_nothing)
{
    const SealedFile good = sealedPicture(QStringLiteral("good"), QSize(40, 30), Qt::red);
    const SealedFile other = sealedPicture(QStringLiteral("other"), QSize(40, 30), Qt::red);
    // Sealed properly and used with its own key, so this case gets past the reading and fails only
    // at the decoding.
    const SealedFile text = sealed(QStringLiteral("text"), QByteArrayLiteral("not a picture at all"));
    const struct {
        const char* name;
        SealedFile file;
    } cases[] = {
        { "missing file", { good.keyB64, good.path + QStringLiteral(".gone") } },
        { "another file's key", { other.keyB64, good.path } },
        { "no key", { QString(), good.path } },
        { "bytes that do not decode", text },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.file);
        VELKANI_WAIT_TRUE(find("sealed-image-error") && !find("sealed-image-placeholder"));
        EXPECT_FALSE(find("image")->property("hasPicture").toBool());
        // Gives a late onLoaded the chance to arrive; without it an empty report list would prove
        // little.
        drainEvents();
        EXPECT_TRUE(reports().isEmpty());
    }
}

} // namespace
} // namespace velkani::test
