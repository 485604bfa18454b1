/*
 * Every lookup here starts at the guarded composer pointer and goes through its controller to the
 * state, conversation, contact and page. Once the composer is gone they all give null or an empty
 * id. A contact id taken before a wait is what alive compares with the current one afterwards.
 * Notices pass through show, which picks the hook or the page.
 */
#include "app/screens/conversation/composer/composer_flow.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<int>> awaitNumberRoute(QQuickItem* over, QString file, QVariantMap properties)
{
    auto closing = awaitRoute(over, std::move(file), std::move(properties));
    const QVariant value = co_await std::move(closing);
    // An invalid value, or one whose type has no conversion to int, counts as no number, so 0
    // stays a real answer.
    if (!value.isValid() || !value.canConvert<int>())
        co_return std::nullopt;
    co_return value.toInt();
}

ComposerFlow::ComposerFlow(QObject* parent) : QObject(parent)
{
}

ComposerFlow::~ComposerFlow() = default;

void ComposerFlow::setComposer(ComposerController* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT composerChanged();
}

ConversationController* ComposerFlow::chat() const
{
    return m_composer ? m_composer->controller() : nullptr;
}

AppState* ComposerFlow::state() const
{
    ConversationController* c = chat();
    return c ? c->state() : nullptr;
}

const Conversation* ComposerFlow::conversation() const
{
    ConversationController* c = chat();
    return c ? c->conversation() : nullptr;
}

QString ComposerFlow::contactId() const
{
    ConversationController* c = chat();
    return c ? c->contactId() : QString();
}

bool ComposerFlow::alive(const QString& contactId) const
{
    // An empty id is refused, since two empty ids would otherwise compare equal. A flow begun for
    // chat a fails once the controller is on chat b.
    return state() && conversation() && !contactId.isEmpty() && this->contactId() == contactId;
}

QQuickItem* ComposerFlow::page() const
{
    // The page item holds the conversation's controller.
    ConversationController* c = chat();
    return c ? qobject_cast<QQuickItem*>(c->parent()) : nullptr;
}

void ComposerFlow::show(const QString& text, const QString& kind, int durationMs) const
{
    // A set hook takes the notice alone; with neither hook nor page the notice is dropped.
    if (notice) {
        notice(text, kind, durationMs);
        return;
    }
    if (QQuickItem* p = page())
        showVelkaniSnack(p, NoticeArgs { .text = text, .kind = kind, .durationMs = durationMs });
}

void ComposerFlow::showError(const QString& text) const
{
    show(text, u"error"_s, NoticeSlot::kDefaultDurationMs);
}

} // namespace velkani
