// The duress switch behind the state's facade (duress_switch.h).

#include "app/state/app_state.h"
#include "app/state/own_account/duress_switch.h"

namespace velkani {

// The same object must serve all these calls: the switch holds the recording, the sliding tap
// window and the cached salt and check value between them, so a new one per call would never
// gather a pattern.
DuressSwitch& AppState::duressSwitch()
{
    if (!m_duress)
        m_duress = std::make_unique<DuressSwitch>(*this);
    return *m_duress;
}

QCoro::Task<bool> AppState::_unlockDecoy()
{
    return duressSwitch().unlockDecoy();
}

// No text means the secret was taken or, in the decoy session, quietly ignored; a text is the
// reason it was refused.
QCoro::Task<std::optional<QString>> AppState::setDuressSecret(QString secret)
{
    return duressSwitch().setSecret(std::move(secret));
}

QCoro::Task<> AppState::setDuressContact(std::optional<QString> contactId)
{
    return duressSwitch().setContact(std::move(contactId));
}

QCoro::Task<> AppState::setDuressVisible(QString contactId, bool visible)
{
    return duressSwitch().setVisible(std::move(contactId), visible);
}

void AppState::duressStartRecording()
{
    duressSwitch().startRecording();
}

void AppState::duressStopRecording()
{
    duressSwitch().stopRecording();
}

void AppState::duressResetRecording()
{
    duressSwitch().resetRecording();
}

void AppState::duressTouch(int column, int row)
{
    duressSwitch().touch(column, row);
}

QCoro::Task<> AppState::switchDuress()
{
    return duressSwitch().switchDuress();
}

QCoro::Task<> AppState::_evalPattern(QString secret)
{
    return duressSwitch().evalPattern(std::move(secret));
}

} // namespace velkani
