#pragma once

// Protocol links for the app: the link that launched it (the first
// command-line argument with a scheme other than a file path) and the links
// that arrive while it runs. Process-wide, main thread only.

#include "app/data/invites.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace velkani {

class DeepLinks : public QObject {
    Q_OBJECT
public:
    static DeepLinks& instance();

    // Remembers the launch link from the arguments the host handed over.
    void setLaunchArguments(const QStringList& arguments);
    std::optional<QUrl> launchLink() const { return m_launch; }
    // A link that reached the running app.
    void deliver(const QUrl& link) { Q_EMIT linkArrived(link); }

Q_SIGNALS:
    void linkArrived(const QUrl& link);

private:
    std::optional<QUrl> m_launch;
};

// What the link handling needs of an invite link: the invited account and its handle.
struct InviteLink {
    QString accountId;
    std::optional<QString> handle;
};

// The parsers behind link handling, answering none for text that is not such a link.
struct LinkParsers {
    static inline std::function<std::optional<InviteLink>(const QString&)> invite =
        [](const QString& text) -> std::optional<InviteLink> {
        const auto parsed = VelkaniInvite::tryParse(text);
        if (!parsed)
            return std::nullopt;
        return InviteLink{parsed->accountId, parsed->handle};
    };
    // True when the text holds a complete private Echo key.
    static inline std::function<bool(const QString&)> echoKey = [](const QString&) { return false; };
};

} // namespace velkani
