#include "app/state/messages/message_labels.h"

#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/weak_state.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

MessageLabels::MessageLabels(AppState& state) : m_state(state)
{
}

QString MessageLabels::normalize(const QString& text)
{
    return text.simplified().toLower().left(kMaxLabelLength);
}

QStringList MessageLabels::sorted(const QSet<QString>& vocabulary)
{
    QStringList list(vocabulary.begin(), vocabulary.end());
    std::sort(list.begin(), list.end());
    return list;
}

QCoro::Task<bool> MessageLabels::setLabels(Conversation conversation, Message message, QStringList labels)
{
    if (message.viewOnce() || message.deleted())
        co_return false;
    QStringList cleaned;
    for (const QString& label : std::as_const(labels)) {
        const QString normal = normalize(label);
        if (!normal.isEmpty() && !cleaned.contains(normal))
            cleaned.append(normal);
    }
    AppState& state = m_state;
    const QString chatId = conversation.contact().id();
    if (Message* loaded = state.loadedMessage(chatId, message.id()))
        loaded->labels() = cleaned;

    QPointer<AppState> weak(&state);
    auto storing = state.messageStore().setLabels(chatId, message.id(), cleaned);
    co_await std::move(storing);
    AppState& now = alive(weak);
    QSet<QString>& vocabulary = now.m_backed.labelVocabulary;
    const bool anyNew
        = std::any_of(cleaned.begin(), cleaned.end(), [&](const QString& l) { return !vocabulary.contains(l); });
    if (anyNew) {
        for (const QString& label : std::as_const(cleaned))
            vocabulary.insert(label);
    } else {
        // A label this message dropped may have had its last use here.
        auto reloading = reloadVocabulary();
        co_await std::move(reloading);
    }
    AppState& after = alive(weak);
    after._log(u"msg"_s, u"label_set"_s, Json { { "n", int(cleaned.size()) } });
    after.notifyListeners();
    co_return true;
}

QCoro::Task<> MessageLabels::reloadVocabulary()
{
    QPointer<AppState> weak(&m_state);
    auto reading = m_state.messageStore().labelVocabulary();
    QSet<QString> labels = co_await std::move(reading);
    alive(weak).m_backed.labelVocabulary = std::move(labels);
}

} // namespace velkani
