#pragma once

// ContactCardFlow: the attach row's contact card. With no connection to
// pass on it says so; otherwise the sheet picks some, and each goes as its
// own card (its account id and its card label), in candidate order, the
// armed reply with the first only. A failing send stops the cards after it.

#include "app/screens/conversation/composer/composer_flow.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ContactCardPicker;

class ContactCardFlow : public ComposerFlow {
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString kNoCandidates = QStringLiteral("No other connected :Handles to share yet.");

    using ComposerFlow::ComposerFlow;

    Q_INVOKABLE void start() { attachContact(); }
    QCoro::Task<> attachContact();

    // The sheet over the picker: true when the user shared the picks.
    std::function<QCoro::Task<bool>(ContactCardPicker* picker)> chooseContacts;
};

} // namespace velkani
