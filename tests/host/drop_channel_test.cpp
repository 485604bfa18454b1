// The drop channel under the drag events the window system sends, on a
// screen scaled by 1.5: what the app is told, and what the drag is answered.
#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/drop_channel.h"

#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// Sends synthetic drag events to a window and compares two results: the messages the app end
// receives, and whether each event comes back accepted as a copy. The channel under test watches
// the window and reports over an in-process pipe, and the app's handler stores each call as one of
// these records in order of arrival. Messages have to be waited for before the records are read,
// while the answer to the drag is known as soon as the event has been sent.
struct Told {
    QString method;
    EncodableValue arguments;
};

class DropChannelTest : public ::testing::Test {
protected:
    // The handler stores the call before it replies. It captures the fixture itself, so it uses
    // the record list only once the constructor body runs and all members exist.
    DropChannelTest()
    {
        window.resize(400, 300);
        app.setHandler([this](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
            told.push_back({ call.method, call.arguments });
            reply(channels::MethodResult::success());
        });
    }

    // Sends one drag event to the window; whether the drag may drop here.
    bool drag(QEvent::Type type, QPointF at, const QMimeData& data, Qt::DropActions actions = Qt::CopyAction)
    {
        // Leaving carries no position or data and has nothing to accept, so the answer is a plain
        // false that callers ignore.
        if (type == QEvent::DragLeave) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(&window, &leave);
            return false;
        }
        if (type == QEvent::Drop) {
            QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &drop);
            // Being accepted is not enough: the action must also be a copy, or the source could be
            // told that its files were moved.
            return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
        }
        if (type == QEvent::DragEnter) {
            QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &enter);
            return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
        }
        QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        return move.isAccepted() && move.dropAction() == Qt::CopyAction;
    }

    QStringList methods() const
    {
        QStringList names;
        for (const Told& t : told)
            names.append(t.method);
        return names;
    }

    QWindow window;
    channels::ChannelPipe pipe;
    channels::MethodChannel app { pipe.appEnd(), u"velkani/drop"_s };
    // Comes after the window and the pipe because it is built from both, and is destroyed before
    // them.
    host::DropChannel channel { pipe.hostEnd(), &window };
    std::vector<Told> told;
};

TEST_F(DropChannelTest, two_files_and_a_folder_are_dropped_in_device_pixels_without_exited)
{
    QTemporaryDir dir;
    const QString one = dir.filePath(u"one.txt"_s);
    const QString two = dir.filePath(u"two words.png"_s);
    const QString folder = dir.filePath(u"folder"_s);
    for (const QString& file : { one, two }) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkdir(folder));
    QMimeData data;
    // Files and folder are interleaved, and the last address names nothing on disk. The drop must
    // sort them into two lists in their given order and leave the missing one out.
    data.setUrls({ QUrl::fromLocalFile(one), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(two),
        QUrl::fromLocalFile(dir.filePath(u"gone"_s)) });

    EXPECT_TRUE(drag(QEvent::DragEnter, QPointF(100, 20), data));
    EXPECT_TRUE(drag(QEvent::DragMove, QPointF(110, 30), data));
    EXPECT_TRUE(drag(QEvent::Drop, QPointF(120, 40), data));
    // Three events must give exactly three messages, so a drop that was followed by "exited" would
    // show up in the list of methods.
    VELKANI_WAIT_EQ(told.size(), 3u);

    EXPECT_EQ(methods(), (QStringList { u"entered"_s, u"updated"_s, u"dropped"_s }));
    // 1.5 device pixels to the logical one.
    EXPECT_EQ(told[0].arguments, (EncodableList { 150.0, 30.0 }));
    EXPECT_EQ(told[1].arguments, (EncodableList { 165.0, 45.0 }));
    // The drop point is scaled like the others: 120 × 1.5 is 180 and 40 × 1.5 is 60.
    EXPECT_EQ(told[2].arguments,
        (EncodableMap { { u"x"_s, 180.0 }, { u"y"_s, 60.0 }, { u"paths"_s, EncodableList { one, two } },
            { u"dirs"_s, EncodableList { folder } } }));
}

TEST_F(DropChannelTest, a_drag_without_files_tells_nothing_and_cannot_drop)
{
    QMimeData data;
    data.setText(u"just words"_s);
    EXPECT_FALSE(drag(QEvent::DragEnter, QPointF(10, 10), data));
    EXPECT_FALSE(drag(QEvent::DragMove, QPointF(20, 20), data));
    drag(QEvent::DragLeave, QPointF(), data);
    // Gives any message still on its way a chance to arrive; without this the empty list would
    // prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.empty());
}

TEST_F(DropChannelTest, a_move_only_drag_is_told_but_refused_and_leaving_says_exited)
{
    QTemporaryDir dir;
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(dir.path()) });
    // The source offers only a move, so the answer is a refusal although the app still hears of
    // the drag and can follow it.
    EXPECT_FALSE(drag(QEvent::DragEnter, QPointF(10, 10), data, Qt::MoveAction));
    EXPECT_FALSE(drag(QEvent::DragMove, QPointF(20, 20), data, Qt::MoveAction));
    drag(QEvent::DragLeave, QPointF(), data);
    VELKANI_WAIT_EQ(told.size(), 3u);
    EXPECT_EQ(methods(), (QStringList { u"entered"_s, u"updated"_s, u"exited"_s }));
    // Leaving has no position, so the message carries null rather than an empty list.
    EXPECT_TRUE(told[2].arguments.isNull());
}

} // namespace
} // namespace velkani
