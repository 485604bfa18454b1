#pragma once

// ExpressiveTray: what the reactions tray shows over the state's loaded
// reaction packs: one bubble per character (by id, in pack order), the kind
// (Reactions or Stickers), the search, the notice for packs from before the
// moods, the hits for the chosen character and the reaction in preview. The
// characters' faces load from the pack cache once the tray is open; the tray
// only refers to them and changes nothing in the state.

#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_index.h"
#include "app/expressive/mm_pack.h"
#include "app/expressive/mm_ref.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class AppState;

class ExpressiveTray : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // "loop" (Reactions) or "sticker" (Stickers).
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    // The chosen character's id; empty until the tray is open.
    Q_PROPERTY(QString identity READ identity NOTIFY changed)
    Q_PROPERTY(bool hasPacks READ hasPacks NOTIFY changed)
    // [{id, name, initial}], one per distinct character.
    Q_PROPERTY(QVariantList characters READ characters NOTIFY changed)
    // [{pack, tmpl, name}] in the search's order.
    Q_PROPERTY(QVariantList hits READ hits NOTIFY changed)
    // "" (none), "update" (tappable) or "old" (not tappable).
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool previewing READ previewing NOTIFY changed)
    Q_PROPERTY(QString previewPack READ previewPack NOTIFY changed)
    Q_PROPERTY(QString previewTemplate READ previewTemplate NOTIFY changed)
    Q_PROPERTY(QString previewName READ previewName NOTIFY changed)
    // The translated sentences that carry the device word.
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString footNote READ footNote CONSTANT)
public:
    struct Character {
        QString id;
        QString name;
        bool operator==(const Character&) const = default;
    };

    explicit ExpressiveTray(QObject* parent = nullptr);

    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    MmKind kind() const { return m_kind; }
    QString kindName() const;
    const QString& identity() const { return m_identity; }
    bool hasPacks() const;
    QVariantList characters() const;
    QVariantList hits() const;
    QString notice() const;
    bool previewing() const { return m_preview.has_value(); }
    QString previewPack() const { return m_preview ? m_preview->first : QString(); }
    QString previewTemplate() const { return m_preview ? m_preview->second : QString(); }
    QString previewName() const;
    static QString searchHint();
    static QString emptyTitle();
    static QString footNote();

    // Once the tray shows: the first character of the first pack is chosen
    // and every character's face is asked of the pack cache.
    Q_INVOKABLE void initIdentity();
    Q_INVOKABLE void pickIdentity(const QString& id);
    Q_INVOKABLE void pickKind(const QString& kind);
    Q_INVOKABLE void open(const QString& pack, const QString& tmpl);
    Q_INVOKABLE void back();
    // The reference "Send" closes with, as its stored text; empty without a preview.
    Q_INVOKABLE QString sendText() const;

    // The distinct characters of `packs`, in pack order, first meeting kept.
    static std::vector<Character> charactersOf(const std::vector<MmPack>& packs);
    // The search's hits of `kind` whose character is `identity` (every hit
    // when it is empty).
    static std::vector<MmIndexHit> hitsOf(
        const std::vector<MmPack>& packs, const QString& search, MmKind kind, const QString& identity);
    // The reference of a template: its character unless the pack has the chosen one.
    MmRef refFor(const MmPack& pack, const MmTemplate& tmpl) const;

    // For the tray's views: the loaded pack, the cache, the face of a
    // bubble's character (the first pack's that has loaded) and of a tile.
    const MmPack* pack(const QString& id) const;
    std::shared_ptr<MmAssets> assets() const;
    std::shared_ptr<const MmIdentity> characterFace(const QString& character) const;
    std::shared_ptr<const MmIdentity> tileFace(const MmPack& pack, const MmTemplate& tmpl) const;

Q_SIGNALS:
    void changed();
    // A character's face arrived.
    void facesChanged();

private:
    const std::vector<MmPack>& packs() const;
    void followState();

    AppState* m_state = nullptr;
    QString m_search;
    MmKind m_kind = MmKind::loop;
    QString m_identity;
    bool m_initialised = false;
    // "<pack>/<character>" to the face of that pack's character.
    std::map<QString, std::shared_ptr<const MmIdentity>> m_faces;
    std::optional<std::pair<QString, QString>> m_preview;
};

} // namespace velkani
