#pragma once

// The user's own profile: the picture and the status line, which travel to
// every unblocked contact with an account as an end-to-end profile message
// while connected mode is on, and the face card, which goes later to each
// contact that lacks it. Also the once-per-run report that a contact's
// picture was viewed and the photo pickers' limits. A picture or card that
// cannot be sealed changes nothing. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class AccountFamily;
class SendFamily;
struct OwnAccountHooks;

class OwnProfile {
public:
    static constexpr int kStatusLength = 140;
    static constexpr int kStatusHistory = 12;
    // The pickers' edge and JPEG quality without and with full quality.
    static constexpr double kReducedEdge = 1600.0;
    static constexpr int kReducedQuality = 82;
    static constexpr double kFullEdge = 4096.0;
    static constexpr int kFullQuality = 100;

    // The hooks and families outlive the profile.
    OwnProfile(const OwnAccountHooks& hooks, AccountFamily& account, SendFamily& send)
        : m_hooks(hooks), m_account(account), m_send(send)
    {
    }

    QCoro::Task<> setMyAvatar(QByteArray jpeg);
    QCoro::Task<> removeMyAvatar();
    // The profile to each unblocked contact with an account, one after the other.
    QCoro::Task<> broadcastAvatarToConnected();
    // As if no contact had the current profile: each is sent it again.
    QCoro::Task<> resendToConnected();
    void notifyAvatarViewed(const Conversation& conversation);
    QCoro::Task<> setMyStatus(std::optional<QString> text);
    QCoro::Task<> setMyFaceCard(QByteArray bytes);

    // The status as stored: trimmed, cut to kStatusLength, none when empty.
    static std::optional<QString> normalStatus(const std::optional<QString>& text);
    // The pickers' longest edge and JPEG quality for the full-quality setting.
    static std::pair<double, int> photoPickerLimits(bool fullQuality);

private:
    // "<prefix>_<ms>.jpg" sealed into the profile folder; none on failure.
    QCoro::Task<std::optional<QString>> seal(QString prefix, QByteArray bytes);
    void forgetWhoHasProfile();

    const OwnAccountHooks& m_hooks;
    AccountFamily& m_account;
    SendFamily& m_send;
    QSet<QString> m_viewsSent;
    const LifeToken m_life;
};

} // namespace velkani
