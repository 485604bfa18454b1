#pragma once

// Video cuts and still frames made by the host over the channel "velkani/video".

#include "channels/method_channel.h"

#include <QStringList>

#include <optional>

namespace velkani {

class VideoTrim {
public:
    // `messenger` must outlive the object.
    explicit VideoTrim(channels::BinaryMessenger& messenger);

    // The path of the cut video; none on failure.
    QCoro::Task<std::optional<QString>> trim(QString path, qint64 startMs, qint64 endMs);
    // The paths of `count` still pictures; empty on failure.
    QCoro::Task<QStringList> frames(QString path, int count);

private:
    channels::MethodChannel m_channel;
};

} // namespace velkani
