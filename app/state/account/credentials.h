#pragma once

// What every sign-in step gives: the relay account id and its bearer token.

#include <QString>

namespace velkani {

struct Credentials {
    QString accountId;
    QString token;
};

} // namespace velkani
