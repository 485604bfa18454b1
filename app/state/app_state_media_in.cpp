// The state's side of incoming media: the fetch, posters and temporary
// copies (least form until the media-in family lands).
#include "app/state/app_state.h"

namespace velkani {

QCoro::Task<std::optional<QByteArray>> AppState::_writePosterBytes(QString, QString, QString)
{
    co_return std::nullopt;
}

QString AppState::_extOf(const QString&)
{
    return {};
}

} // namespace velkani
