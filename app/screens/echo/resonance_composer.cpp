/*
 * Runs the full composer of a public Echo post: it opens the route, gathers pictures as JPEG bytes
 * and sends them with the title and text. pick() starts picking(), which gets a selection from
 * choose(), reads each entry through load() and converts it on a worker. post() starts posting(),
 * which uploads the pictures one by one and then sends the post with their ids. Both share
 * m_pictures and m_busy; while busy, picking, removing and posting are refused. The page can close
 * during any wait, so the coroutines check a QPointer to the controller before they use its
 * members again.
 */
#include "app/screens/echo/resonance_composer.h"

#include "app/diag/event_log.h"
#include "app/kit/labels/think_twice.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/echo/echo_image_prep.h"
#include "app/screens/echo/echo_media.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/social/public_echo_family.h"
#include "app/util/worker.h"

#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

// Chat items from Data, or files of the computer.
struct ResonanceComposerController::Chosen {
    // choose() fills only one of the two lists, and load() reads from paths whenever items is
    // empty.
    QList<DataItem> items;
    QStringList paths;

    int size() const { return int(items.isEmpty() ? paths.size() : items.size()); }
};

// True only when the route closes with a value that converts to true; a route that could not be
// opened counts as not posted.
QCoro::Task<bool> showResonanceComposer(QQuickItem* context, QString echoId, QString text)
{
    QObject* route = openRoute(
        context, echoRouteUrl(u"ResonanceComposer.qml"_s), { { u"echoId"_s, echoId }, { u"text"_s, text } });
    if (!route)
        co_return false;
    auto closing = routeClosed(route);
    const QVariant closed = co_await std::move(closing);
    co_return closed.toBool();
}

QString echoPicturesLabel(qsizetype attached)
{
    return attached == 0 ? tx(u"Pictures"_s)
                         : QString::number(attached) + u'/' + QString::number(ResonanceComposerController::kMaxImages);
}

ResonanceComposerController::ResonanceComposerController(QObject* parent) : QObject(parent)
{
    // Translated texts are built when read, so a language change has to announce the properties as
    // changed for them to be read again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ResonanceComposerController::changed);
}

void ResonanceComposerController::setEchoId(const QString& echoId)
{
    if (echoId == m_echoId)
        return;
    m_echoId = echoId;
    Q_EMIT changed();
}

void ResonanceComposerController::setPage(QQuickItem* page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT changed();
}

void ResonanceComposerController::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void ResonanceComposerController::setBody(const QString& body)
{
    if (body == m_body)
        return;
    m_body = body;
    Q_EMIT changed();
}

// Pictures alone are enough and so is text alone, but a title by itself or a body of only spaces
// is not.
bool ResonanceComposerController::canPost() const
{
    return !m_busy && (!m_body.trimmed().isEmpty() || !m_pictures.empty());
}

// Data URLs let the views show the bytes without a file. Every call encodes all pictures again.
QStringList ResonanceComposerController::thumbs() const
{
    QStringList out;
    for (const QByteArray& jpeg : m_pictures)
        out.append(u"data:image/jpeg;base64,"_s + QString::fromLatin1(jpeg.toBase64()));
    return out;
}

// Counts the untrimmed body in UTF-16 units, while posting() sends it trimmed: "hi " counts as 3
// and goes out as 2.
QString ResonanceComposerController::counter() const
{
    return QString::number(m_body.size()) + u'/' + QString::number(PublicEchoFamily::kMaxBody);
}

QString ResonanceComposerController::note() const
{
    return u"Links are checked against a block-list and open only after a \"leaving Velkani\" notice. Pictures are "
           u"resized here and stripped of location and camera data before they leave this device; a clip ("_s
        + QString::number(kClipMaxSec)
        + u" s at most) is transcoded to 720p here first. A first post that carries a link waits for the Conductor."_s;
}

AppState* ResonanceComposerController::state()
{
    return AppScope::maybeOf(this, &ResonanceComposerController::rebuild);
}

// The status is replaced on every call, so setBusy(false) also clears away the last progress text.
void ResonanceComposerController::setBusy(bool busy, QString status)
{
    m_busy = busy;
    m_status = std::move(status);
    Q_EMIT changed();
}

// Without a page there is nowhere to show the text, and it is dropped.
void ResonanceComposerController::notice(const QString& text)
{
    if (m_page)
        showVelkaniSnack(m_page, { .text = text, .kind = u"error"_s });
}

void ResonanceComposerController::removePicture(int index)
{
    // While busy the list must hold still: picking() has already worked out how many places are
    // free.
    if (m_busy || index < 0 || index >= pictureCount())
        return;
    m_pictures.erase(m_pictures.begin() + index);
    Q_EMIT changed();
}

void ResonanceComposerController::pick()
{
    if (m_busy || pictureCount() >= kMaxImages)
        return;
    picking();
}

// Nothing chosen, a dismissed dialog and a missing state all come back as nullopt, on which
// picking() ends without a notice.
QCoro::Task<std::optional<ResonanceComposerController::Chosen>> ResonanceComposerController::choose()
{
    QPointer<ResonanceComposerController> self = this;
    auto asking = askPickSource(m_page, u"Photos"_s, u"Add pictures"_s);
    const std::optional<PickSource> source = co_await std::move(asking);
    if (!self || !source)
        co_return std::nullopt;
    Chosen chosen;
    if (*source == PickSource::data) {
        AppState* s = state();
        if (!s)
            co_return std::nullopt;
        auto pickingData = pickFromData(m_page, *s, { DataTab::media }, std::nullopt, MediaKind::image);
        const std::optional<QList<DataItem>> items = co_await std::move(pickingData);
        if (!items)
            co_return std::nullopt;
        chosen.items = *items;
    } else {
        // The system's dialog takes no upper limit: the count is kept below.
        auto pickingFiles = pickFilesFromComputer(m_page, true);
        const QList<PickedFile> files = co_await std::move(pickingFiles);
        for (const PickedFile& file : files)
            chosen.paths.append(file.path);
    }
    if (!self || chosen.size() == 0)
        co_return std::nullopt;
    co_return chosen;
}

// Chosen is taken by value so that the coroutine owns the entry it refers to across the wait. The
// index must be below chosen.size(). An unreadable file gives nullopt, which picking() counts as a
// failure.
QCoro::Task<std::optional<QByteArray>> ResonanceComposerController::load(Chosen chosen, int index)
{
    if (chosen.items.isEmpty()) {
        QFile file(chosen.paths[index]);
        if (!file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return file.readAll();
    }
    AppState* s = state();
    if (!s)
        co_return std::nullopt;
    const DataItem& item = chosen.items[index];
    auto loading = s->media().ensureMediaBytes(item.convo, item.message);
    std::optional<QByteArray> bytes = co_await std::move(loading);
    co_return bytes;
}

QCoro::Task<> ResonanceComposerController::picking()
{
    QPointer<ResonanceComposerController> self = this;
    try {
        auto choosing = choose();
        const std::optional<Chosen> chosen = co_await std::move(choosing);
        if (!chosen || !self)
            co_return;
        // Busy begins only once there is something to load, so a dismissed dialog leaves the
        // composer as it was.
        setBusy(true, tx(u"Preparing pictures…"_s));
        // Choices beyond the free places are dropped without a word.
        const int take = std::min(chosen->size(), kMaxImages - pictureCount());
        int failures = 0;
        // With two places free and five chosen, take is 2 and the first two are loaded. They go
        // one after another, which keeps the chosen order, and one failure does not stop the rest.
        for (int i = 0; i < take; ++i) {
            auto loading = load(*chosen, i);
            const std::optional<QByteArray> bytes = co_await std::move(loading);
            if (!self)
                co_return;
            std::optional<QByteArray> jpeg;
            if (bytes) {
                // The worker gets its own copy of the bytes and no pointer to the controller, so
                // it can finish even if the page closes meanwhile.
                auto preparing = runOnWorker([raw = *bytes] { return echoImageToJpeg(raw); });
                jpeg = co_await std::move(preparing);
                if (!self)
                    co_return;
            }
            if (jpeg)
                m_pictures.push_back(std::move(*jpeg));
            else
                ++failures;
        }
        setBusy(false);
        if (failures == 1)
            notice(tx(u"1 picture could not be used."_s));
        else if (failures > 1)
            notice(QString::number(failures) + tx(u" pictures could not be used."_s));
    } catch (const std::exception& error) {
        // Pictures added before the exception stay attached. Busy must be cleared here, or
        // picking, removing and posting would stay refused.
        EventLog::instance().logError(u"echo_pictures_open", error);
        if (self) {
            setBusy(false);
            notice(tx(u"Could not open those pictures."_s));
        }
    }
}

void ResonanceComposerController::post()
{
    if (!canPost())
        return;
    posting();
}

QCoro::Task<> ResonanceComposerController::posting()
{
    QPointer<ResonanceComposerController> self = this;
    // Held weakly, as the state may go away during the question or an upload.
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    // Taken before the question is asked, so the text that was checked is the text that is sent,
    // even if the fields change meanwhile.
    const QString body = m_body.trimmed();
    const QString title = m_title.trimmed();
    QStringList checked;
    for (const QString& part : { title, body })
        if (!part.isEmpty())
            checked.append(part);
    // Empty parts are left out: a title "Tide" without a body is checked as just "Tide", and a
    // post of pictures alone skips the question.
    if (!checked.isEmpty()) {
        auto asking = thinkTwice(m_page, *s, checked.join(u'\n'), u"echo_post"_s);
        const bool go = co_await std::move(asking);
        if (!go)
            co_return;
    }
    // Busy is not set while the question is open, so another run may have started by now.
    if (!self || !s || m_busy)
        co_return;
    setBusy(true);
    // A copy: the list stays attached, whatever the uploads answer.
    const std::vector<QByteArray> pictures = m_pictures;
    QStringList media;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // The number shown starts at one: with three pictures, i = 0 reads "Uploading picture 1 of
        // 3…".
        setBusy(true,
            tx(u"Uploading picture "_s) + QString::number(i + 1) + tx(u" of "_s) + QString::number(pictures.size())
                + u'…');
        auto uploading = s->publicEchoes().uploadPublicMedia(m_echoId, pictures[i]);
        const EchoUpload upload = co_await std::move(uploading);
        if (!self || !s)
            co_return;
        // One failed upload ends the attempt before anything is posted. The pictures stay
        // attached, and a new attempt uploads them all again from the first.
        if (!upload.id) {
            setBusy(false);
            notice(upload.err.value_or(tx(u"Could not upload a picture."_s)));
            co_return;
        }
        // Ids are appended in upload order, so the post's media follow the order of the
        // thumbnails.
        media.append(*upload.id);
    }
    setBusy(true, tx(u"Posting…"_s));
    auto sending = s->publicEchoes().postPublic(m_echoId, body, media, std::nullopt, title);
    // A value here is the error text to show; an empty optional means the post went through.
    const std::optional<QString> failed = co_await std::move(sending);
    // Only the controller is checked, since the state is not used after this.
    if (!self)
        co_return;
    setBusy(false);
    if (failed) {
        notice(*failed);
        co_return;
    }
    Q_EMIT posted();
}

} // namespace velkani
