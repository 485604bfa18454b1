// Avatars over real sealed files of the media file store in a throw-away
// home: one read per photo however many avatars show it, the bounded cache,
// the retries of a photo without its key, and the outline and online dot
// against an independent NumPy evaluation.
#include "app/data/velkani_storage.h"
#include "app/kit/avatars/avatar_photo.h"
#include "app/kit/avatars/avatar_photo_cache.h"
#include "app/kit/avatars/scallop_shape.h"
#include "app/theme/scallop_path.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <malloc.h>

using namespace velkani;
using namespace std::chrono_literals;

namespace {

// The allocator's heap in use, in KiB.
double heapInUseKiB()
{
    // Small blocks are counted in uordblks, while blocks large enough to get a mapping of their
    // own are counted only in hblkhd, so both are added. With uordblks alone, a big path buffer
    // could escape the measurement.
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / 1024;
}

// A PNG of one colour, so a shown photo can be told from the plate.
QByteArray pngOf(QColor colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright because a QBuffer has no file suffix to take it from.
    image.save(&buffer, "PNG");
    return bytes;
}

// The fixture puts a counting reader between the photo cache and the store. Tests seal files with
// sealed(), show or load them by path, and then compare m_reads with the number of reads they
// expect. The cache and the store are singletons that outlive each fixture, so whatever SetUp()
// installs in them has to be taken out again in TearDown().
class AvatarTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedData = qgetenv("XDG_DATA_HOME");
        // The data home and the secure backend are both in place before init(), so the store
        // starts up on the temporary directory and the in-memory backend, not on those of the
        // person running the tests.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        SecureBackend::setInstance(&m_backend);
        storage().init();
        // Every read of the store is counted by path; while held, reads wait
        // for the gate, as a slow decryption would.
        m_gate.setSingleShot(true);
        // The path is taken by value, so the coroutine frame owns its copy while the read is
        // suspended at the gate or in the store.
        AvatarPhotoCache::instance().setReader([this](QString path) -> QCoro::Task<std::optional<QByteArray>> {
            // Counted before the gate, so a read that is still waiting already shows in m_reads.
            ++m_reads[path];
            if (m_holdReads)
                co_await qCoro(&m_gate, &QTimer::timeout);
            // The key is looked up anew on each read. An unknown key goes to the store as an empty
            // optional, so a photo without its key still costs one counted read per attempt.
            std::optional<QString> key = storage().avatarKeyFor(path);
            auto read = storage().readSealed(path, std::move(key));
            std::optional<QByteArray> bytes = co_await std::move(read);
            co_return bytes;
        });
    }
    void TearDown() override
    {
        // The window goes first, so its avatars are gone before the reader and the store they draw
        // on are taken away.
        m_window.reset();
        // The reader captures this fixture, which is destroyed after TearDown(), while the cache
        // lives on. Left installed, it would reach into a dead object on the next load.
        AvatarPhotoCache::instance().setReader(nullptr);
        storage().avatarKeys.clear();
        storage().reset();
        SecureBackend::setInstance(nullptr);
        qputenv("XDG_DATA_HOME", m_savedData);
    }

    static VelkaniStorage& storage() { return VelkaniStorage::instance(); }

    // A sealed avatar file under a name unique to the test; with `keyed`
    // its key is known to the store.
    QString sealed(const QString& name, const QByteArray& bytes, bool keyed = true)
    {
        // In the first test, "shared" becomes
        // "fifty_avatars_of_one_sealed_photo_read_it_once-shared.enc".
        const QString unique = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) + u'-'
            + name + QStringLiteral(".enc");
        auto written = test::await(storage().sealAndWrite(QStringLiteral("profile"), unique, bytes));
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void. A failed write is recorded here and the caller gets an empty path.
        EXPECT_TRUE(written);
        if (!written)
            return {};
        // The key is filed under the bare file name, while callers get the full path. The reader
        // goes from one to the other through avatarKeyFor().
        if (keyed)
            storage().avatarKeys.insert(unique, written->keyB64);
        return written->path;
    }

    // Removed from disk when the fixture is destroyed, which is after TearDown() has reset the
    // store.
    QTemporaryDir m_home;
    QByteArray m_savedData;
    test::MemorySecureBackend m_backend;
    // Reads started per path. A path that was never read counts as 0.
    QHash<QString, int> m_reads;
    // Looked at when a read starts, so it must be set before the avatars are loaded.
    bool m_holdReads = false;
    // Single shot: one timeout lets go every read waiting at that moment, and a read that arrives
    // later waits for another start().
    QTimer m_gate;
};

} // namespace

// Holding the reads makes all fifty avatars ask while the first read is still unfinished. The
// single count then shows that requests in flight are shared, and not merely that a finished photo
// is found in the cache.
TEST_F(AvatarTest, fifty_avatars_of_one_sealed_photo_read_it_once)
{
    const QString path = sealed(QStringLiteral("shared"), pngOf(Qt::red));
    m_engine.rootContext()->setContextProperty(QStringLiteral("photoPath"), path);
    m_holdReads = true;
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 500; height: 500
            Flow {
                anchors.fill: parent
                Repeater {
                    model: 50
                    InitialsAvatar { size: 44; avatarPath: photoPath }
                }
            }
        })");
    const QList<AvatarPhoto*> photos = all<AvatarPhoto>();
    ASSERT_EQ(photos.size(), 50);
    test::drainEvents();
    // Started only after the events are drained, when the read is already waiting at the gate. A
    // timeout fired earlier would be missed, and the read would hang.
    m_gate.start(0);
    VELKANI_WAIT_TRUE(std::all_of(photos.begin(), photos.end(), [](AvatarPhoto* p) { return p->showing(); }));
    EXPECT_EQ(m_reads.value(path), 1);

    // A photo already in the cache shows in the avatar's first frame.
    auto* late = new AvatarPhoto(m_window->contentItem());
    // No event loop runs between setPath() and the check, so the cached bytes must be taken up
    // synchronously. Going through a queued load would leave the first frame on the fallback.
    late->setPath(path);
    EXPECT_TRUE(late->showing());
    EXPECT_EQ(m_reads.value(path), 1);
}

// The files are loaded in order, one more than the cache holds, so exactly the first should be
// dropped. Both ends of what remains are checked, as well as the cost of asking again.
TEST_F(AvatarTest, the_cache_evicts_the_oldest_photo_at_its_limit)
{
    QStringList paths;
    // The bound is inclusive and gives kLimit + 1 files. File i holds the digits of i as its
    // bytes, so paths[1] must come back as "1" and a mixed-up entry would show.
    for (int i = 0; i <= AvatarPhotoCache::kLimit; ++i)
        paths.append(sealed(QString::number(i), QByteArray::number(i)));
    AvatarPhotoCache& cache = AvatarPhotoCache::instance();
    int loaded = 0;
    // The callbacks hold a reference to the local counter, so the test has to wait for all of them
    // before it ends. Only results with bytes are counted, which makes the wait below also a check
    // that every file was opened.
    for (const QString& path : paths)
        cache.load(path, [&](const AvatarPhotoCache::Result& r) { loaded += r.bytes ? 1 : 0; });
    VELKANI_WAIT_EQ(loaded, int(paths.size()));

    EXPECT_FALSE(cache.cached(paths.first()));
    EXPECT_EQ(cache.cached(paths[1]), QByteArray("1"));
    EXPECT_EQ(cache.cached(paths.last()), QByteArray::number(AvatarPhotoCache::kLimit));

    // Shown again, the evicted photo is read again; the others are not.
    cache.load(paths.first(), [&](const AvatarPhotoCache::Result&) { ++loaded; });
    cache.load(paths.last(), [&](const AvatarPhotoCache::Result&) { ++loaded; });
    // These two callbacks count whatever the result, one for the fresh read and one for the cached
    // photo, hence the 2 on top of the first round.
    VELKANI_WAIT_EQ(loaded, int(paths.size()) + 2);
    EXPECT_EQ(m_reads.value(paths.first()), 2);
    EXPECT_EQ(m_reads.value(paths.last()), 1);
}

TEST_F(AvatarTest, a_photo_without_its_key_retries_at_the_delays_then_stays_on_the_fallback)
{
    // Declared before the photo and so destroyed after it. The retry delays pass only when the
    // test advances this clock.
    test::ManualClock clock;
    const QString path = sealed(QStringLiteral("keyless"), pngOf(Qt::blue), false);
    AvatarPhoto photo;
    photo.setPath(path);
    // The first read has failed and the first retry is scheduled: retries() is 1 while only one
    // read has been made. The clock must not be advanced before this point, or there would be no
    // retry waiting for it.
    VELKANI_WAIT_EQ(photo.retries(), 1);
    EXPECT_EQ(m_reads.value(path), 1);

    // Each retry waits its own delay after the failure before it.
    for (int retry = 0; retry < 4; ++retry) {
        SCOPED_TRACE(retry);
        const auto delay = AvatarPhoto::kRetryDelays[size_t(retry)];
        // Stops one millisecond short to show that the retry isn't early. In the first round the
        // count stays at 1 here and becomes 2 after the last millisecond; in the fourth it goes
        // from 4 to 5.
        clock.advance(delay - 1ms);
        test::drainEvents();
        EXPECT_EQ(m_reads.value(path), retry + 1);
        clock.advance(1ms);
        VELKANI_WAIT_EQ(m_reads.value(path), retry + 2);
        // After the first three retries the next one must be scheduled before the clock moves
        // again, so retries() is awaited at 2, 3 and 4. The fourth failure schedules nothing and
        // ends in failed() instead.
        if (retry < 3)
            VELKANI_WAIT_EQ(photo.retries(), retry + 2);
    }
    VELKANI_WAIT_TRUE(photo.failed());
    EXPECT_FALSE(photo.showing());
    clock.advance(60s);
    test::drainEvents();
    // The first read and four retries make 5. A further minute adds none, and with no timer
    // pending on the clock none can follow.
    EXPECT_EQ(m_reads.value(path), 5);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(AvatarTest, a_new_path_cancels_the_pending_retry_of_the_old_one)
{
    test::ManualClock clock;
    const QString keyless = sealed(QStringLiteral("keyless"), pngOf(Qt::blue), false);
    const QString keyed = sealed(QStringLiteral("keyed"), pngOf(Qt::green));
    AvatarPhoto photo;
    photo.setPath(keyless);
    // Makes sure that a retry really is pending before the path changes; otherwise there would be
    // nothing to cancel.
    VELKANI_WAIT_EQ(photo.retries(), 1);
    photo.setPath(keyed);
    VELKANI_WAIT_TRUE(photo.showing());
    // Had the old retry come due in these 20 s, the keyless path would stand at 2 reads. The retry
    // count is back at 0 because it belongs to the path and not to the avatar.
    clock.advance(20s);
    test::drainEvents();
    EXPECT_EQ(m_reads.value(keyless), 1);
    EXPECT_EQ(photo.retries(), 0);
}

TEST_F(AvatarTest, outline_and_online_dot_match_numpy)
{
    const std::vector<double> sizes = { 20, 34, 44, 62 };
    // One run of the script covers all sizes. Its "avatars" list follows the order of `sizes`, so
    // index 2 is the 44 px avatar, which is used again for the drawn one below.
    const test::OracleRun run
        = test::runPythonOracle(QStringLiteral("tests/kit/oracle/scallop_oracle.py"), { { "sizes", sizes } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // A rectangle comes from the script as four numbers: x, y, width and height.
    auto rect = [](const Json& r) {
        return QRectF(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double size = sizes[i];
        SCOPED_TRACE(size);
        const Json& want = run.output["avatars"][i];
        // Two paths per size: the clip fills the whole box, while the outline runs in the box that
        // outlineBox() gives for its stroke.
        const QPainterPath clip = Scallop::path(QRectF(0, 0, size, size));
        const QPainterPath outline = Scallop::path(Scallop::outlineBox(size));
        // Fatal, since the loop below indexes 721 points and would run off a shorter list.
        ASSERT_EQ(want["points"].size(), 721u);
        // 721 points and the closing line back to the first.
        ASSERT_GE(clip.elementCount(), 721);
        for (int p = 0; p < 721; ++p) {
            EXPECT_NEAR(clip.elementAt(p).x, want["points"][p][0].get<double>(), 1e-9);
            EXPECT_NEAR(clip.elementAt(p).y, want["points"][p][1].get<double>(), 1e-9);
            EXPECT_NEAR(outline.elementAt(p).x, want["outline_points"][p][0].get<double>(), 1e-9);
            EXPECT_NEAR(outline.elementAt(p).y, want["outline_points"][p][1].get<double>(), 1e-9);
        }
        EXPECT_DOUBLE_EQ(Scallop::outlineWidth(size), want["stroke"].get<double>());
        EXPECT_EQ(Scallop::onlineDot(size), rect(want["dot"]));
    }

    // The drawn avatar places its dot and sizes its stroke the same way.
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 100; height: 100
            InitialsAvatar { size: 44; online: true }
        })");
    QQuickItem* dot = find("avatar-online-dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->isVisible());
    const QRectF want = rect(run.output["avatars"][2]["dot"]);
    EXPECT_NEAR(dot->x(), want.x(), 1e-9);
    EXPECT_NEAR(dot->y(), want.y(), 1e-9);
    // The width is also held to a written-out number, 12.32 for a size of 44, so the check doesn't
    // rest on the script alone.
    EXPECT_NEAR(dot->width(), 12.32, 1e-9);
    EXPECT_NEAR(find<QObject>("avatar-outline")->property("strokeWidth").toDouble(),
        run.output["avatars"][2]["stroke"].get<double>(), 1e-12);
}

// The shapes sit in an inactive Loader, so the window and its first frame are already paid for
// when the heap is first measured. Activating the Loader then charges the growth to the sixty
// shapes. The second half checks that the pictures are still right pixel by pixel.
TEST_F(AvatarTest, sixty_drawn_scallops_match_their_path_and_keep_no_painter_buffers)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 480; height: 480; color: "white"
            Loader {
                objectName: "avatars"
                active: false
                anchors.fill: parent
                sourceComponent: Flow {
                    Repeater {
                        model: 60
                        ScallopShape {
                            width: 44; height: 44
                            outline: index % 2 === 0
                            strokeColor: "#203040"
                            fillColor: "#c04060"
                        }
                    }
                }
            }
        })");
    settle();
    test::drainEvents();
    const double before = heapInUseKiB();
    find<QObject>("avatars")->setProperty("active", true);
    settle();
    test::drainEvents();
    // An average over the sixty shapes, so the limit of 40 KiB below allows 2400 KiB of growth in
    // total.
    const double perAvatar = (heapInUseKiB() - before) / 60;
    // The items and their 44 x 44 pictures take a few KiB each; a painter
    // kept on each picture held about a hundred KiB of path buffers more.
    EXPECT_LT(perAvatar, 40) << perAvatar << " KiB per drawn avatar";

    // Drawn as the path says: a plate and an outline against the same
    // shapes painted straight onto the page's white.
    const QImage shot = m_window->grabWindow().convertToFormat(QImage::Format_ARGB32);
    const QList<ScallopShape*> shapes = all<ScallopShape>();
    ASSERT_EQ(shapes.size(), 60);
    // Odd and even indexes alternate between plate and outline, so the first two shapes cover one
    // of each.
    for (int i : { 0, 1 }) {
        SCOPED_TRACE(i);
        // The shape's place in the window, which is then used directly as pixels of the grab. This
        // needs a window drawn at a scale of 1.
        const QPoint at = shapes[i]->mapToScene(QPointF(0, 0)).toPoint();
        QImage want(44, 44, QImage::Format_ARGB32);
        want.fill(Qt::white);
        QPainter painter(&want);
        painter.setRenderHint(QPainter::Antialiasing);
        // The reference is chosen by what the shape itself reports. A QColor made from a bare
        // 0xRRGGBB number is opaque, because that constructor ignores the alpha byte.
        if (shapes[i]->outline())
            painter.strokePath(
                Scallop::path(Scallop::outlineBox(44)), QPen(QColor(0x203040), Scallop::outlineWidth(44)));
        else
            painter.fillPath(Scallop::path(QRectF(0, 0, 44, 44)), QColor(0xc04060));
        // Painting has to be finished before the pixels of the reference are read.
        painter.end();
        int differing = 0;
        for (int y = 0; y < 44; ++y) {
            for (int x = 0; x < 44; ++x) {
                const QRgb got = shot.pixel(at.x() + x, at.y() + y);
                const QRgb ref = want.pixel(x, y);
                const int off = std::max({ std::abs(qRed(got) - qRed(ref)), std::abs(qGreen(got) - qGreen(ref)),
                    std::abs(qBlue(got) - qBlue(ref)) });
                // The worst of the three channels decides, with 2 steps of 255 allowed for
                // rounding: 64 against 62 passes, 64 against 61 counts as differing. Corners
                // outside the scallop are compared too and must be the page's white.
                differing += off > 2 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}
