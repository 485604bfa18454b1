#pragma once

// An attach flow over the composer on the send road, its sheets and pages
// answered by hooks that record what was asked, in order: "caption 2",
// "caption 1 video preview", "review <prefix> <name>" for the review of the
// scratch copy "<prefix>_<ms>_<name>", and each notice with its duration.

#include "app/data/velkani_storage.h"
#include "app/screens/conversation/attach/attach_flow.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/support/await.h"

#include <memory>

namespace velkani::test {

class AttachRoadFixture : public ComposerRoadFixture {
protected:
    // SendRoadTest::SetUp must have run.
    void openAttach()
    {
        openChat();
        m_attach = std::make_unique<AttachFlow>();
        m_attach->setComposer(m_composer.get());
        m_attach->captionSheet = [this](int count, bool isVideo, std::optional<QByteArray> preview,
                                     QString) -> QCoro::Task<std::optional<QString>> {
            m_steps.append(QStringLiteral("caption ") + QString::number(count)
                + (isVideo ? QStringLiteral(" video") : QString())
                + (preview ? QStringLiteral(" preview") : QString()));
            if (count == m_cancelCount && !isVideo)
                co_return std::nullopt;
            // As a const copy: QCoro's co_return moves a non-const lvalue of another type out.
            co_return std::as_const(m_caption);
        };
        m_attach->review = [this](QString path) -> QCoro::Task<std::optional<QVariantMap>> {
            const QString file = path.section(u'/', -1);
            m_steps.append(QStringLiteral("review ") + file.section(u'_', 0, 0) + u' ' + file.section(u'_', 2));
            m_reviewed = path;
            co_return QVariantMap { { QStringLiteral("path"), path }, { QStringLiteral("isVideo"), true },
                { QStringLiteral("viewOnce"), false } };
        };
        m_attach->notice = [this](QString text, QString, int ms) {
            m_notices.append(text + QStringLiteral(" (") + QString::number(ms) + u')');
        };
        m_attach->thinkTwice = [](QString) -> QCoro::Task<bool> { co_return true; };
    }
    ~AttachRoadFixture() override { m_attach.reset(); }

    // The plain bytes of a message's sealed file.
    static QByteArray plainOf(const Message& m)
    {
        return await(VelkaniStorage::instance().readSealed(*m.mediaPath(), m.mediaKey())).value_or(QByteArray());
    }

    std::unique_ptr<AttachFlow> m_attach;
    QString m_caption = QStringLiteral("again");
    // A caption sheet for this many photos or files is cancelled.
    int m_cancelCount = -1;
    QStringList m_steps;
    QStringList m_notices;
    QString m_reviewed;
};

} // namespace velkani::test
