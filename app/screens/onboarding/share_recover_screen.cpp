/*
 * Collects pasted recovery pieces until the first piece's threshold is reached, then tries to
 * rebuild the words. add() accepts a piece only if it decodes, shares its `fp` with the first and
 * has a new number, so the first piece decides which key is being collected. recoverFromShares()
 * opens the page and hands its closing value to the restore page.
 */
#include "share_recover_screen.h"

#include "app/crypto/identity/share_recovery.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

// Before the first piece need() answers 2, so the counter starts at "0 of 2 pieces". A first piece
// with t = 3 turns it into "1 of 3 pieces".
QString ShareRecoverController::counter() const
{
    return QString::number(m_pieces.size()) + tx(u" of "_s) + QString::number(need()) + tx(u" pieces"_s);
}

QVariantList ShareRecoverController::chips() const
{
    QVariantList out;
    for (const RecoveryShare& piece : m_pieces)
        out.append(QVariantMap {
            { u"label"_s, tx(u"Piece "_s) + QString::number(piece.i) + tx(u" of "_s) + QString::number(piece.n) } });
    return out;
}

// Only the error changes; the pieces already held stay.
void ShareRecoverController::refuse(const QString& sentence)
{
    m_error = sentence;
    Q_EMIT changed();
}

bool ShareRecoverController::add(const QString& text)
{
    const std::optional<RecoveryShare> piece = RecoveryShare::decode(text);
    if (!piece) {
        refuse(tx(u"That is not a Velkani recovery piece."_s));
        return false;
    }
    if (!m_pieces.empty() && piece->fp != m_pieces.front().fp) {
        refuse(tx(u"That piece belongs to a different key than the ones you already added."_s));
        return false;
    }
    for (const RecoveryShare& held : m_pieces)
        if (held.i == piece->i) {
            refuse(tx(u"You already added piece "_s) + QString::number(piece->i) + u"."_s);
            return false;
        }
    m_pieces.push_back(*piece);
    m_error.reset();
    Q_EMIT changed();
    // Below the threshold there is nothing to rebuild yet. From there on, each further piece taken
    // tries again with all that are held.
    if (int(m_pieces.size()) < need())
        return true;
    if (const std::optional<QString> phrase = mnemonicFromShares(m_pieces))
        Q_EMIT rebuilt(*phrase);
    else
        refuse(tx(u"These pieces do not add up to a key. Check that they all come from the same person and try "
                  u"again."_s));
    // True even when the rebuild failed, because the piece was taken and remains in the list.
    return true;
}

void ShareRecoverController::pasteClip()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    if (text.isEmpty())
        refuse(tx(u"Nothing to paste."_s));
    else
        add(text);
}

// `index` is the place in the list, not the piece's own number. Once the last piece is gone,
// need() is 2 again and a piece of another key can be the first.
void ShareRecoverController::remove(int index)
{
    if (index < 0 || index >= int(m_pieces.size()))
        return;
    m_pieces.erase(m_pieces.begin() + index);
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> recoverFromShares(QQuickItem* context)
{
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/onboarding/ShareRecoverScreen.qml"_s), {});
    const QVariant value = co_await routeClosed(route);
    // Any closing value that is not a string, such as an invalid one, means no words came back.
    if (value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return value.toString();
}

} // namespace velkani
