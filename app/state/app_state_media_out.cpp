// The state's side of outgoing media: photos, videos and files (least form
// until the media-out family lands).
#include "app/state/app_state.h"

namespace velkani {

// The parameters are unnamed because the body reads none of them. The co_return makes this a
// coroutine; without it the function would have to build and return a task object itself.
QCoro::Task<> AppState::sendImage(Conversation, QByteArray, QString, QString, MediaSendOptions)
{
    co_return;
}

QCoro::Task<> AppState::sendVideo(Conversation, QString, QString, MediaSendOptions)
{
    co_return;
}

QCoro::Task<> AppState::sendFile(Conversation, QByteArray, QString, QString, MediaSendOptions)
{
    co_return;
}

QCoro::Task<std::optional<PreparedMedia>> AppState::_prepareImage(
    Conversation, QByteArray, QString, QString, MediaPrepareOptions)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<PreparedMedia>> AppState::_prepareVideo(Conversation, QString, QString, MediaPrepareOptions)
{
    co_return std::nullopt;
}

// The false is the task's result and not an exception, so a caller learns of it only by awaiting
// the task and looking at the value.
QCoro::Task<bool> AppState::_uploadPrepared(
    Conversation, Message, std::optional<QByteArray>, qint64, std::function<QString()>)
{
    co_return false;
}

QCoro::Task<> AppState::_announceMedia(Conversation, Message, Json, QString)
{
    co_return;
}

} // namespace velkani
