#pragma once

// What a peer program does for the face-set requests of its test: setting
// its own face set (sealed and kept for contacts as the profile does),
// showing its own face to a contact (what sending a reaction with its own
// face does: the contact joins the face audience and gets the face set when
// it has not got this one yet), and reading the face set it keeps for a
// contact as the faces are drawn from it, and sending a face reaction that
// plays on its own face, and loading a reaction pack from a folder. Main
// thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerFaceOps {
public:
    explicit PeerFaceOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // The answer to a face request on `chat`.
    QCoro::Task<Json> answer(Json request, Conversation chat);

private:
    // {"ok"} once the bytes ("hex") are the user's own face set.
    QCoro::Task<Json> setFace(QByteArray bytes);
    // {"ok"} once the reaction pack in `folder` (its manifest and pictures)
    // is installed in the profile's stickers folder and loaded, as the
    // start-up load loads an installed one.
    Json loadPack(const QString& folder);
    // {"ok"}: the contact gets the face set unless it has it already.
    Json showFace(const Conversation& chat);
    // {"sent": bool}: a reaction of pack "pack" and template "tmpl" on the
    // user's own face, sent as the conversation sends one.
    QCoro::Task<Json> ownFaceReaction(Conversation chat, QString pack, QString tmpl);
    // {"kept": false} without a face set of the contact; otherwise {"kept":
    // true, "set": {"style", "cards": [{"mood", "encoded": hex}]} or null
    // when the kept bytes read as no set}.
    QCoro::Task<Json> peerFace(Conversation chat);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
