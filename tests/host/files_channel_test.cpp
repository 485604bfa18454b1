// The files channel as the app calls it, on the clipboard of an X display
// of its own: what "copyFile" puts there and "clipboardFile" takes from it,
// both as another program (xclip) sees them, and which files "open" hands
// to the desktop (through a recorder standing in for xdg-open).
#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/files_channel.h"
#include "host/private_temp.h"

#include "tests/support/await.h"
#include "tests/support/scoped_runtime_dir.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

// Calls the files channel from the app end of a pipe and checks its effects through other
// processes, because a clipboard read inside the owning process would not show what really crosses
// the display. One helper reads the clipboard with xclip while this process keeps serving
// requests; another lets xclip own it, and that process must stay alive for as long as its content
// is needed. The tests cover copying out, pasting in and opening files. Everything written goes to
// temporary folders, and the clipboard is emptied before each test.
class FilesChannelTest : public ::testing::Test {
protected:
    FilesChannelTest() { QGuiApplication::clipboard()->clear(); }
    // Each xclip started as an owner keeps running to serve its content, so it has to be killed
    // here; the wait then reaps it before its QProcess is destroyed.
    ~FilesChannelTest() override
    {
        for (auto& owner : m_owners) {
            owner->kill();
            owner->waitForFinished(5000);
        }
    }

    // What another program reads from the clipboard as `target`; this
    // process serves the request meanwhile.
    static QByteArray xclipRead(const QString& target)
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, target });
        EXPECT_TRUE(xclip.waitForStarted(5000)) << "xclip is missing";
        // Waiting has to run the event loop: when this process owns the clipboard, xclip gets its
        // data only if the request is handled here. A blocking wait would stall both sides until
        // the timeout.
        EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
        return xclip.readAllStandardOutput();
    }

    // Another program takes the clipboard with `data` as `target`.
    void xclipOwn(const QString& target, const QByteArray& data)
    {
        // The list holds pointers, so this reference stays valid when a later owner makes the list
        // grow.
        auto& xclip = *m_owners.emplace_back(std::make_unique<QProcess>());
        // With -quiet xclip stays in the foreground instead of forking away, so the process held
        // here is the one that owns the clipboard and can be killed.
        xclip.start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s, u"-t"_s, target });
        ASSERT_TRUE(xclip.waitForStarted(5000)) << "xclip is missing";
        xclip.write(data);
        // The end of input tells xclip that the content is complete; it takes the clipboard only
        // after that.
        xclip.closeWriteChannel();
        // The change of owner reaches this process as an event. Checking the format as well keeps
        // an earlier xclip, which also counts as a foreign owner, from being taken for the new
        // one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QMimeData* now = QGuiApplication::clipboard()->mimeData();
                return !QGuiApplication::clipboard()->ownsClipboard() && now && now->formats().contains(target);
            },
            10000));
    }

    // For calls that must succeed: an error answer fails the test here, and only the value is
    // handed back.
    EncodableValue call(const QString& method, EncodableValue arguments = {})
    {
        const MethodResult result = test::await(app.call(method, std::move(arguments)));
        EXPECT_TRUE(result.ok());
        return result.value;
    }

    QString file(const QString& name, const QByteArray& content = "words\n")
    {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return out.fileName();
    }

    // The files it makes go with this test's own runtime folder.
    test::ScopedRuntimeDir runtime;
    QTemporaryDir dir;
    QWindow window;
    channels::ChannelPipe pipe;
    channels::MethodChannel app { pipe.appEnd(), u"velkani/files"_s };
    // The window is supplied through a function, so the channel asks for it instead of holding the
    // pointer from the start.
    host::FilesChannel channel { pipe.hostEnd(), [this] { return &window; } };

private:
    std::vector<std::unique_ptr<QProcess>> m_owners;
};

TEST_F(FilesChannelTest, copy_file_places_the_file_and_a_whole_picture)
{
    const QString path = file(u"photo.png"_s);
    // A 2 × 1 picture: red-ish then green-ish, with their alphas.
    const QByteArray rgba("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // The picture is 2 × 1 pixels at 4 bytes each, which is exactly the 8 bytes passed.
    EXPECT_EQ(call(u"copyFile"_s,
                  EncodableMap { { u"path"_s, path }, { u"mime"_s, u"image/png"_s }, { u"rgba"_s, rgba }, { u"w"_s, 2 },
                      { u"h"_s, 1 } }),
        EncodableValue(true));
    EXPECT_EQ(xclipRead(u"text/uri-list"_s).trimmed(), QUrl::fromLocalFile(path).toEncoded());
    const QImage picture = QImage::fromData(xclipRead(u"image/png"_s), "PNG").convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(picture.size(), QSize(2, 1));
    // After the conversion the bytes lie in red, green, blue, alpha order, so they can be compared
    // directly. Low alphas such as 4 also show that the colours were not multiplied by them on the
    // way.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(picture.constBits()), 8), rgba);
}

TEST_F(FilesChannelTest, copy_file_leaves_off_a_picture_it_cannot_take_whole)
{
    const QString path = file(u"photo.png"_s);
    // Each row breaks one rule about size. For 65536 squared the byte count is 2 to the power of
    // 34, whose low 32 bits are 0, so a 32-bit product would seem to fit in 16 bytes. The width
    // 0xFFFFFFFF turns into -1 when cut to 32 bits.
    const struct {
        const char* name;
        EncodableMap extra;
    } rows[] = {
        { "short bytes", { { u"rgba"_s, QByteArray(7, 'x') }, { u"w"_s, 2 }, { u"h"_s, 1 } } },
        { "zero width", { { u"rgba"_s, QByteArray(8, 'x') }, { u"w"_s, 0 }, { u"h"_s, 1 } } },
        { "no height", { { u"rgba"_s, QByteArray(8, 'x') }, { u"w"_s, 2 } } },
        // w × h × 4 overflows 32 bits and the picture is over the pixel bound.
        { "65536 squared", { { u"rgba"_s, QByteArray(16, 'x') }, { u"w"_s, 65536 }, { u"h"_s, 65536 } } },
        { "negative in the low 32 bits",
            { { u"rgba"_s, QByteArray(16, 'x') }, { u"w"_s, std::int64_t(0xFFFFFFFF) }, { u"h"_s, 1 } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EncodableMap arguments = row.extra;
        arguments.set(u"path"_s, path);
        EXPECT_EQ(call(u"copyFile"_s, arguments), EncodableValue(true));
        // A bad picture must not cost the user the file: the address is still placed and the call
        // still answers true.
        EXPECT_EQ(xclipRead(u"text/uri-list"_s).trimmed(), QUrl::fromLocalFile(path).toEncoded());
        // TARGETS lists the formats on offer, so this shows that no picture of any type was put
        // there.
        EXPECT_FALSE(xclipRead(u"TARGETS"_s).contains("image/"));
    }
    // Without a path there is nothing to place, and the answer is false.
    EXPECT_EQ(call(u"copyFile"_s, EncodableMap { { u"mime"_s, u"text/plain"_s } }), EncodableValue(false));
}

TEST_F(FilesChannelTest, a_pasted_picture_becomes_a_fresh_bitmap_in_the_private_folder)
{
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    xclipOwn(u"image/png"_s, png);

    EXPECT_EQ(call(u"clipboardHasFile"_s), EncodableValue(true));
    // Asked twice on the same clipboard content, since every paste must get a file of its own and
    // not overwrite the one before.
    const EncodableValue first = call(u"clipboardFile"_s);
    const EncodableValue second = call(u"clipboardFile"_s);
    ASSERT_NE(first.map(), nullptr);
    ASSERT_NE(second.map(), nullptr);
    const QString path = *first.map()->find(u"path")->get<QString>();
    EXPECT_NE(path, *second.map()->find(u"path")->get<QString>());
    // The clipboard held a PNG, but the file is written as a bitmap and the type must describe the
    // file. The size and colour checked below show that the picture survived the conversion.
    EXPECT_EQ(*first.map()->find(u"mime"), EncodableValue(u"image/bmp"_s));
    EXPECT_EQ(*first.map()->find(u"name"), EncodableValue(QFileInfo(path).fileName()));
    EXPECT_TRUE(path.endsWith(u"_pasted.bmp"_s));
    EXPECT_EQ(QFileInfo(path).absolutePath(), host::privateTempFolder());
    const QImage read(path, "BMP");
    EXPECT_EQ(read.size(), QSize(37, 23));
    EXPECT_EQ(read.pixelColor(5, 5), QColor(Qt::darkCyan));
}

TEST_F(FilesChannelTest, copied_files_give_the_first_and_text_gives_nothing)
{
    const QString one = file(u"one.txt"_s);
    // A list of two files, one address to a line; only the first is expected back.
    xclipOwn(u"text/uri-list"_s,
        QUrl::fromLocalFile(one).toEncoded() + "\r\n" + QUrl::fromLocalFile(file(u"two.txt"_s)).toEncoded() + "\r\n");
    // A copied file is returned under its own path, not as a copy, and its type is left empty.
    EXPECT_EQ(call(u"clipboardFile"_s),
        EncodableValue(EncodableMap { { u"path"_s, one }, { u"mime"_s, QString() }, { u"name"_s, u"one.txt"_s } }));

    xclipOwn(u"text/plain"_s, "only words");
    EXPECT_EQ(call(u"clipboardHasFile"_s), EncodableValue(false));
    EXPECT_TRUE(call(u"clipboardFile"_s).isNull());
}

TEST_F(FilesChannelTest, open_hands_documents_to_the_desktop_and_never_runs_a_program)
{
    // A recorder in place of the desktop's xdg-open.
    QTemporaryDir bin;
    const QString record = bin.filePath(u"opened"_s);
    QFile opener(bin.filePath(u"xdg-open"_s));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // Appends each argument on a line of its own, so a second opened file could not hide behind
    // the first.
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(record) + "'\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Put in front of the old path so that the recorder is found first while the shell tools stay
    // reachable.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);

    const QString text = file(u"notes.txt"_s);
    // Four disguises of a program follow: a script named as text, a desktop entry, a plain file
    // with the execute bit, and an ELF header named as a picture.
    const QString script = file(u"notes2.txt"_s, "#!/bin/sh\necho hi\n");
    const QString entry = file(u"run.desktop"_s, "[Desktop Entry]\nType=Application\nName=x\nExec=sh\n");
    const QString marked = file(u"plain.txt"_s);
    QFile::setPermissions(marked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The literal is split after \x7f because E and F are hex digits too and would be read as part
    // of the escape.
    const QString program = file(u"picture.png"_s,
        QByteArray("\x7f"
                   "ELF\x02\x01\x01",
            7)
            + QByteArray(64, '\0'));

    EXPECT_EQ(call(u"open"_s, EncodableMap { { u"path"_s, text } }), EncodableValue(true));
    // The missing file and the empty path are refused as well, with false rather than an error.
    for (const QString& path : { script, entry, marked, program, dir.filePath(u"missing.txt"_s), QString() }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(call(u"open"_s, EncodableMap { { u"path"_s, path } }), EncodableValue(false));
    }
    QFile opened(record);
    // The opener runs as a separate process and may write its record after the call has answered.
    VELKANI_WAIT_TRUE(opened.exists() && opened.size() > 0);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // The record must hold this one line and nothing more, which shows that none of the refused
    // files reached the desktop. The file is passed as a URL, not as a bare path.
    EXPECT_EQ(opened.readAll(), QUrl::fromLocalFile(text).toEncoded() + '\n');
}

TEST_F(FilesChannelTest, open_with_needs_the_desktop_portal)
{
    // No portal answers on this bus: the chooser cannot be shown.
    EXPECT_EQ(call(u"openWith"_s, EncodableMap { { u"path"_s, file(u"a.txt"_s) } }), EncodableValue(false));
    EXPECT_EQ(call(u"openWith"_s, EncodableMap { { u"path"_s, QString() } }), EncodableValue(false));
}

} // namespace
} // namespace velkani
