#pragma once

// Screens acting on sealed media of the real encrypted store: a throwaway
// home whose Downloads folder takes the copies, the host's files channel
// over a channel pipe (its default program a recording handler), the kit's
// share panel as the app installs it, and every notice recorded in order.

#include "app/data/velkani_storage.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/share_panel.h"
#include "app/platform/file_bridge.h"
#include "app/platform/share_sheet.h"
#include "app/screens/media/media_viewer.h"
#include "host/files_channel.h"
#include "tests/screens/recording_opener.h"
#include "tests/screens/screen_store_fixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

namespace velkani::test {

struct ShownNotice {
    QString text;
    QString kind;
    bool operator==(const ShownNotice&) const = default;
};

inline void PrintTo(const ShownNotice& notice, std::ostream* out)
{
    *out << notice.kind.toStdString() << ": " << notice.text.toStdString();
}

class MediaActionsTest : public ScreenStoreTest {
protected:
    MediaActionsTest()
        : m_savedHome(qgetenv("HOME")), m_savedConfig(qgetenv("XDG_CONFIG_HOME")),
          m_files(m_pipe.hostEnd(), [] { return nullptr; }), m_bridge(m_pipe.appEnd())
    {
        // Downloads is $HOME/Downloads while no user-dirs file names another.
        qputenv("HOME", m_userHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_userHome.path() + QStringLiteral("/config")).toUtf8());
        setMediaFileBridge(&m_bridge);
        m_sheetBefore = ShareSheet::setCurrent(&SharePanelSheet::instance());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
        QObject::connect(NoticeSlot::instance(), &NoticeSlot::currentChanged, &m_opener, [this] {
            if (QQuickItem* notice = NoticeSlot::instance()->current())
                m_notices.append({ notice->property("english").toString(), notice->property("kind").toString() });
        });
    }
    ~MediaActionsTest() override
    {
        QObject::disconnect(NoticeSlot::instance(), nullptr, &m_opener, nullptr);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        ShareSheet::setCurrent(m_sheetBefore);
        setMediaFileBridge(nullptr);
        qputenv("HOME", m_savedHome);
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    // Opens the store with the file store beside it.
    void openFiles()
    {
        openStore();
        VelkaniStorage::instance().init(false);
    }
    // `message` with `plain` sealed in the file store as its media.
    static Message sealed(Message message, const QByteArray& plain)
    {
        const std::optional<SealedFile> file = await(VelkaniStorage::instance().sealAndWrite(
            QStringLiteral("files"), message.id() + QStringLiteral(".enc"), plain));
        EXPECT_TRUE(file);
        if (file) {
            message.setMediaPath(file->path);
            message.setMediaKey(file->keyB64);
        }
        return message;
    }
    // The chat with its messages, written to the store and loaded.
    void storeChat(const Conversation& conversation)
    {
        await(state().messageStore().seedAll({ conversation }));
        addChat(conversation);
    }

    QString downloads() const { return m_userHome.path() + QStringLiteral("/Downloads"); }
    QStringList downloaded() const { return QDir(downloads()).entryList(QDir::Files, QDir::Name); }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The text the share panel on show offers; none while none is shown.
    std::optional<QString> sharePanelText() const
    {
        QQuickItem* text = visibleNamed(QStringLiteral("share-text"));
        return text ? std::optional<QString>(text->property("english").toString()) : std::nullopt;
    }

    QTemporaryDir m_userHome;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
    channels::ChannelPipe m_pipe;
    host::FilesChannel m_files;
    FileBridge m_bridge;
    RecordingOpener m_opener;
    ShareSheet* m_sheetBefore = nullptr;
    QList<ShownNotice> m_notices;
};

} // namespace velkani::test
