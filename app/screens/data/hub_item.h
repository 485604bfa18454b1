#pragma once

// One item of the Data tab's lists: a message with the partner of the chat
// that holds it.

#include "app/models/contact.h"
#include "app/models/message.h"

namespace velkani {

struct HubItem {
    Message message;
    Contact contact;
};

} // namespace velkani
