// Posting in a public Echo: Resonances and Reverbs with their limits,
// picture uploads and the Amplify toggle.

#include "app/l10n/lang.h"
#include "app/social/echo/echo_public_crypto.h"
#include "app/state/common/state_log.h"
#include "app/state/social/public_echo_family.h"

#include <algorithm>
#include <exception>

namespace velkani {

namespace {

// Used before anything is sent, when the raw picture exceeds kMaxPictureBytes. The service's own
// "too_big" has a different sentence in uploadRefusal.
QString pictureTooLarge()
{
    return tx(QStringLiteral("That picture is too large after resizing — try another."));
}

// The sentence for a refused post, by the service's code.
QString postRefusal(const QString& code)
{
    // The table holds the source sentences, and tx() runs at each call, so the static table does
    // not fix a language. The sentences contain characters outside ASCII and must be read as
    // UTF-8.
    static const std::pair<const char16_t*, const char*> kSentences[] = {
        { u"muted", "The Conductor has muted you in this Echo." },
        { u"closed", "This Echo is closed." },
        { u"ceiling", "This Echo has reached today's post ceiling." },
        { u"rate_limited", "Slow down — try again in a little while." },
        { u"pow", "Could not prove the send — try again." },
        { u"echoes_closed", "Public Echoes are switched off on this rail right now." },
        { u"bad_parent", "That Reverb is still waiting for review — answer it once it is live." },
        { u"link_blocked", "A link in this post points somewhere Velkani does not allow." },
        { u"link_unverified", "Could not check a link in this post — try again in a moment, or post without it." },
        { u"bad_media", "One of the pictures did not upload cleanly — remove it and try again." },
        { u"bad_body", "Too long — 20,000 characters at most." },
    };
    for (const auto& [known, sentence] : kSentences)
        if (code == known)
            return tx(QString::fromUtf8(sentence));
    // A code missing from the table is shown in brackets, so a code the service adds later still
    // yields a readable answer.
    return tx(QStringLiteral("Could not post (%1).")).arg(code);
}

// The sentence for a refused picture upload, by the service's code.
QString uploadRefusal(const QString& code)
{
    // "bad_id", which uploadPublicMedia passes in itself, is not listed and so ends in the general
    // sentence below.
    static const std::pair<const char16_t*, const char*> kSentences[] = {
        { u"too_big", "That picture is too large — try another." },
        { u"bad_image", "That file is not a picture we can use." },
        { u"muted", "The Conductor has muted you in this Echo." },
        { u"closed", "This Echo is closed." },
        { u"rate_limited", "Slow down — too many pictures in an hour." },
        { u"pow", "Could not prove the upload — try again." },
        { u"echoes_closed", "Public Echoes are switched off on this rail right now." },
    };
    for (const auto& [known, sentence] : kSentences)
        if (code == known)
            return tx(QString::fromUtf8(sentence));
    return tx(QStringLiteral("Could not upload the picture (%1).")).arg(code);
}

} // namespace

// Finds a post in the loaded list, or null if the Echo or the post is not loaded. The pointer goes
// into a vector that addPost grows and a refresh replaces, so look the post up again after an
// await instead of keeping it.
EchoPost* PublicEchoFamily::loadedPost(const QString& echoId, const QString& postId)
{
    const auto it = m_posts.find(echoId);
    if (it == m_posts.end())
        return nullptr;
    const auto post
        = std::find_if(it->second.begin(), it->second.end(), [&](const EchoPost& p) { return p.id == postId; });
    return post == it->second.end() ? nullptr : &*post;
}

// Adds a freshly sent post to the loaded list, creating that list if needed. A pending post is
// also recorded in m_state.pending, which is what _syncMyPending later asks about.
void PublicEchoFamily::addPost(const QString& echoId, const EchoPost& post)
{
    std::vector<EchoPost>& posts = m_posts[echoId];
    posts.push_back(post);
    if (post.pending()) {
        std::vector<EchoPost> mine;
        if (const std::vector<EchoPost>* kept = m_state.pending.find(echoId))
            mine = *kept;
        mine.push_back(post);
        m_state.pending.put(echoId, std::move(mine));
        // A Reverb that still waits for review does not raise its parent's count, so the count
        // covers live answers only.
        return;
    }
    // If the parent is not among the loaded posts, no count is changed.
    if (post.parent)
        for (EchoPost& loaded : posts)
            if (loaded.id == *post.parent)
                ++loaded.reverbs;
}

// Cleans and checks the input, signs it, gets a proof of work if one is wanted, and sends it with
// an attune token. An empty answer means success, but also that there was nothing to post; a
// sentence means the post was refused or failed.
QCoro::Task<std::optional<QString>> PublicEchoFamily::postPublic(
    QString echoId, QString body, QStringList media, std::optional<QString> parent, QString title)
{
    // An empty parent id counts as none, so the rest of the method can use the optional alone to
    // tell a Reverb from a Resonance.
    if (parent && parent->isEmpty())
        parent.reset();
    body = body.trimmed();
    title = title.trimmed();
    // Reverbs carry no pictures, and a Resonance keeps the first kMaxPictures without complaint
    // about the rest. This runs before the emptiness check, so a Reverb made of pictures alone
    // ends there without being sent.
    media = parent ? QStringList() : media.mid(0, kMaxPictures);
    if (body.isEmpty() && media.isEmpty())
        co_return std::nullopt;
    // Counts code points, so an emoji outside the basic plane is one character here, although it
    // takes two units in QString::size(), which the body check uses.
    if (title.toUcs4().size() > kMaxTitle)
        co_return tx(QStringLiteral("The title is too long — 120 characters at most."));
    if (body.size() > kMaxBody)
        co_return tx(QStringLiteral("Too long — 20,000 characters at most."));
    // Ids go into the signed text and, later, into picture addresses.
    if (!std::all_of(media.begin(), media.end(), [](const QString& id) { return EchoApi::isSafeId(id); })
        || (parent && !EchoApi::isSafeId(*parent)))
        co_return postRefusal(QStringLiteral("bad_media"));
    const LifeToken::Watch life = m_life.watch();
    const Ed25519KeyPair* pair = _pnPair(echoId);
    if (!pair)
        co_return offlineSentence();
    // The id is made here rather than by the service because the signature covers it.
    const QString postId = EchoPublicCrypto::newId();
    // Title and pictures are sent for Resonances only. A Resonance with a title and no pictures
    // gets a "title" key and no "media" key; plain text gets neither.
    const bool secondForm = !parent && (!title.isEmpty() || !media.isEmpty());
    Json request { { "id", postId }, { "pn", EchoPublicCrypto::pubB64(*pair) },
        { "sig",
            EchoPublicCrypto::sign(
                *pair, EchoPublicCrypto::postMessageFor(echoId, postId, parent, body, title, media)) },
        { "body", body } };
    if (parent)
        request["parent"] = *parent;
    if (secondForm && !title.isEmpty())
        request["title"] = title;
    if (secondForm && !media.isEmpty())
        request["media"] = Json(std::vector<QString>(media.begin(), media.end()));
    try {
        // The proof is fetched after signing and is not part of the signed text. It must be in the
        // request before the lambda below copies it, or it would not be sent.
        auto proving = m_hooks.pow();
        const std::optional<Json> pow = co_await std::move(proving);
        life.check();
        if (pow)
            request["pow"] = *pow;
        const EchoApi api = _echoApi();
        auto sending = _withAttune<Json>(echoId,
            [api, echoId, request](QString token) { return api.createPost(echoId, std::move(token), request); });
        const Json answered = co_await std::move(sending);
        life.check();
        const std::optional<EchoPost> post = EchoPost::fromJson(answered);
        // Caught by the general handler below, so an unreadable answer is reported like a failed
        // connection and nothing is added to the list.
        if (!post || !EchoApi::isSafeId(post->id))
            throw std::runtime_error("echo post answer unreadable");
        addPost(echoId, *post);
        if (post->pending()) {
            // Only a pending post changes the stored state, through addPost; a live one comes back
            // with the next fetch.
            auto saving = _saveEchoPublic();
            co_await std::move(saving);
            life.check();
            logState(u"echo", u"public_pending");
        }
        // Written for pending posts too, so such a post leaves two log entries.
        logState(u"echo", parent ? u"public_reverb" : u"public_resonance");
        // A post that went live at once also clears the notice left by an earlier pending one.
        m_postNotice = post->pending()
            ? std::optional<QString>(tx(QStringLiteral("Sent — waiting for the Conductor to review it.")))
            : std::nullopt;
        m_hooks.notify();
        co_return std::nullopt;
    } catch (const StateGone&) {
        throw;
    } catch (const EchoApiError& error) {
        co_return postRefusal(error.code());
    } catch (const std::exception&) {
    }
    co_return unreachableSentence();
}

// Uploads one picture and answers with either a sentence or the id that postPublic takes in its
// media list, not both. The signature covers the raw bytes, while the request carries them as
// unpadded base64url.
QCoro::Task<EchoUpload> PublicEchoFamily::uploadPublicMedia(QString echoId, QByteArray picture)
{
    const LifeToken::Watch life = m_life.watch();
    const Ed25519KeyPair* pair = _pnPair(echoId);
    if (!pair)
        co_return EchoUpload { offlineSentence(), std::nullopt };
    if (picture.size() > kMaxPictureBytes)
        co_return EchoUpload { pictureTooLarge(), std::nullopt };
    const Json request { { "b64",
                             QString::fromLatin1(
                                 picture.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) },
        { "pn", EchoPublicCrypto::pubB64(*pair) },
        { "sig", EchoPublicCrypto::sign(*pair, EchoPublicCrypto::mediaMessage(echoId, picture)) } };
    try {
        auto proving = m_hooks.pow();
        const std::optional<Json> pow = co_await std::move(proving);
        life.check();
        // A copy, so that the proof can be added and the lambda below captures the complete
        // request.
        Json sent = request;
        if (pow)
            sent["pow"] = *pow;
        const EchoApi api = _echoApi();
        auto sending = _withAttune<QString>(
            echoId, [api, echoId, sent](QString token) { return api.uploadMedia(echoId, std::move(token), sent); });
        const QString id = co_await std::move(sending);
        life.check();
        // The id goes into the signed post and into picture addresses.
        if (!EchoApi::isSafeId(id))
            co_return EchoUpload { uploadRefusal(QStringLiteral("bad_id")), std::nullopt };
        // Whole kilobytes, rounded down: 1,536 bytes are logged as 1.
        logState(u"echo", u"media_up", Json { { "kb", picture.size() / 1024 } });
        co_return EchoUpload { std::nullopt, id };
    } catch (const StateGone&) {
        throw;
    } catch (const EchoApiError& error) {
        co_return EchoUpload { uploadRefusal(error.code()), std::nullopt };
    } catch (const std::exception&) {
    }
    co_return EchoUpload { unreachableSentence(), std::nullopt };
}

// Clips cannot be posted here, so the answer is this sentence whatever is passed; the progress
// callback is not called.
EchoUpload PublicEchoFamily::uploadPublicVideo(const QString&, const QString&, const std::function<void(double)>&) const
{
    return EchoUpload { tx(QStringLiteral("Clips can be posted from the phone or Mac app.")), std::nullopt };
}

// Toggles the user's Amplify and shows the result before the service answers. With a count of 4,
// not yet amplified, the post shows 5 at once; an answer of 7 then sets 7, and a failure puts back
// 4 and the old mark.
QCoro::Task<> PublicEchoFamily::amplifyPublic(QString echoId, EchoPost given)
{
    const LifeToken::Watch life = m_life.watch();
    const Ed25519KeyPair* pair = _pnPair(echoId);
    // Used only up to the first await. The lambda below looks the post up again each time, because
    // the list may have been replaced in between.
    EchoPost* post = loadedPost(echoId, given.id);
    if (!pair || given.removed || (post && post->removed))
        co_return;
    // The loaded post takes precedence over the caller's copy, which may be older.
    const bool was = post ? post->amplifiedByMe : given.amplifiedByMe;
    const qint64 oldCount = post ? post->amp : given.amp;
    // Captures this, so each call made after an await needs a life check first.
    const auto apply = [this, echoId, postId = given.id](bool on, qint64 count) {
        if (EchoPost* loaded = loadedPost(echoId, postId)) {
            loaded->amplifiedByMe = on;
            // Keeps the count from going below zero: taking back an Amplify when the known count
            // is 0 would give -1.
            loaded->amp = std::max<qint64>(0, count);
        }
        // The mark is kept by post id apart from the post itself, so it is recorded even when the
        // post is not loaded.
        if (on)
            m_amplified[echoId].insert(postId);
        else
            m_amplified[echoId].erase(postId);
        m_hooks.notify();
    };
    apply(!was, oldCount + (was ? -1 : 1));
    try {
        const EchoApi api = _echoApi();
        const QString postId = given.id;
        // The vote is a token derived from the key pair and the post id; the public key is not
        // among the arguments of the call.
        const QString vote = EchoPublicCrypto::blindToken(*pair, postId);
        auto sending = _withAttune<qint64>(echoId, [api, echoId, postId, vote, was](QString token) {
            return api.amplify(echoId, postId, std::move(token), vote, was);
        });
        const qint64 count = co_await std::move(sending);
        life.check();
        apply(!was, count);
        co_return;
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
    }
    // The failure may have arrived after the state went away, so this check comes before the old
    // values are put back.
    life.check();
    apply(was, oldCount);
}

} // namespace velkani
