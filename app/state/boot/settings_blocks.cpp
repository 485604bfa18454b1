/*
 * Turns stored settings into typed blocks, one coroutine per group of settings. Where a base is
 * passed in, it comes by value, is overwritten field by field and is handed back whole, so a read
 * that throws midway leaves the caller's own values as they were. Two merging styles are used:
 * some fields take whatever the store answers, with a default for a missing value, while others
 * change only when the stored text decodes to something usable. A maintainer adding a field has to
 * choose between the two.
 */
#include "app/state/boot/settings_blocks.h"

#include "app/data/app_pin.h"
#include "app/models/sound_choice.h"
#include "app/state/appearance/appearance_prefs.h"
#include "app/state/common/stored_maps.h"
#include "app/state/prefs/settings_decoding.h"

#include <QFileInfo>

namespace velkani {

namespace {

using D = SettingsDecoding;

// When idSet answers nothing, the set keeps what the base held instead of being emptied. When it
// answers a set, that replaces the old one completely; the two are not merged.
void setIfList(QSet<QString>& into, const std::optional<QString>& text)
{
    if (auto ids = D::idSet(text))
        into = std::move(*ids);
}

std::optional<qint64> integerOf(const std::optional<QString>& text)
{
    return setting_kind::parseInt(text);
}

} // namespace

QCoro::Task<FirstBlock> SettingsBlocks::first(Store store, FirstBlock v)
{
    v.shell.themeMode = DisplayPrefs::themeModeFromString(co_await store->readThemeMode());
    // A missing skin becomes an empty string and so overrides the base, unlike the swipe setting
    // below, whose current value is passed in to decode over.
    v.shell.chatSkin = (co_await store->readChatSkin()).value_or(QString());
    v.shell.surfaceSkin = (co_await store->readSurfaceSkin()).value_or(QString());
    v.display.chatLine2 = DisplayPrefs::parseChatLine2(co_await store->readChatLine2());
    v.display.swipe = DisplayPrefs::applyChatSwipe(co_await store->readChatSwipe(), v.display.swipe);
    v.shell.themeId = AppearancePrefs::knownThemeId(co_await store->readThemeId());
    v.shell.eulaAccepted = co_await store->readEulaAccepted();
    v.shell.appLock = co_await store->readAppLock();
    const std::optional<QString> pin = co_await store->readAppPin();
    // A PIN counts as set only if its record decodes; text that does not decode is treated like no
    // PIN at all. The digit count is worked out separately from the same text and falls back to 6.
    v.account.appPinSet = AppPin::decodeRecord(pin).has_value();
    v.account.appPinDigits = AppPin::digitsOf(pin).value_or(6);
    const qint64 resetDue = co_await store->readPinResetDue();
    // Only 1 and above is a due time: a stored 0 or a negative number becomes no due time, so
    // callers can test for presence alone.
    v.account.pinResetDueAt = resetDue >= 1 ? std::optional<qint64>(resetDue) : std::nullopt;
    v.pinMustChange = co_await store->readPinMustChange();
    v.account.pinLimiterRecord = co_await store->readAppPinFail();
    v.accountId = co_await store->readAccountId();
    v.account.handle = co_await store->readHandle();
    v.phrase = co_await store->readMnemonic();
    v.shell.onboarded = co_await store->readOnboarded();
    // Cleared first, because the read below is skipped for an onboarded user and for a memory-only
    // store, and the base value must not survive in those cases.
    v.account.freshStartNotice = false;
    // The installation's global keys are read from the platform itself,
    // which a memory-only store found unresponsive.
    if (!v.shell.onboarded && !store->memoryOnly())
        v.account.freshStartNotice = setting_kind::isOne(co_await SecureStore::readGlobal(kFreshStartNoticeSetting));
    v.account.bioRecovery = co_await store->readBioRecovery();
    v.account.passkeyCred = co_await store->readPasskeyCred();
    co_return v;
}

QCoro::Task<LanguageBlock> SettingsBlocks::language(Store store)
{
    LanguageBlock v;
    // With nothing stored, connected mode and automatic pack updates are both on; a stored false
    // is kept. The locale stays absent, so the caller can tell no choice from a chosen language.
    v.connected = (co_await store->readConnected()).value_or(true);
    v.locale = co_await store->readLocale();
    v.packsAuto = (co_await store->readPacksAuto()).value_or(true);
    co_return v;
}

QCoro::Task<StoredCollections> SettingsBlocks::peerSets(Store store, StoredCollections v)
{
    setIfList(v.peerPqPinned, co_await store->readPeerPqPinned());
    // Same rule as setIfList, spelled out because the decoder is a different one: no answer keeps
    // the base.
    if (auto announced = D::sealedAnnounced(co_await store->readSealAnnounced()))
        v.sealedAnnouncedTo = std::move(*announced);
    setIfList(v.muted, co_await store->readMuted());
    setIfList(v.echoOptOut, co_await store->readEchoOptOut());
    co_return v;
}

QCoro::Task<PrivacySettings> SettingsBlocks::previews(Store store, PrivacySettings v)
{
    v.presShare = co_await store->readPresShare();
    v.richPreviews = co_await store->readRichPreviews();
    v.linkPreviews = co_await store->readLinkPreviews();
    v.previewSeed = co_await store->readNpk();
    co_return v;
}

QCoro::Task<OrganisationBlock> SettingsBlocks::organisation(Store store, OrganisationBlock v)
{
    // Overwritten even when nothing usable is stored, so the base's time does not survive here,
    // whereas the sets that follow keep theirs.
    v.recoveryCodeAt = integerOf(co_await store->readRecoveryCodeAt());
    setIfList(v.collections.legacyNoSave, co_await store->readNoSave());
    setIfList(v.collections.requests, co_await store->readRequests());
    setIfList(v.collections.verified, co_await store->readVerified());
    setIfList(v.collections.blocked, co_await store->readBlocked());
    setIfList(v.collections.keepOriginals, co_await store->readKeepOriginals());
    setIfList(v.collections.peersKeepOriginals, co_await store->readPeersKeepOriginals());
    setIfList(v.collections.archived, co_await store->readArchived());
    v.privacy.protectDefault = co_await store->readProtectDefault();
    setIfList(v.collections.faceAudience, co_await store->readFaceAudience());
    // Goes to the privacy settings, next to the default it belongs with, and not to the
    // collections like the sets around it.
    setIfList(v.privacy.protectOverridden, co_await store->readProtectOverridden());
    setIfList(v.collections.protectedByMe, co_await store->readProtectedByMe());
    setIfList(v.collections.protectedByPeer, co_await store->readProtectedByPeer());
    co_return v;
}

QCoro::Task<CallsBlock> SettingsBlocks::callsAndMedia(Store store, CallsBlock v)
{
    v.calls.hideMyId = co_await store->readCallHideMyId();
    v.calls.noiseCancel = co_await store->readNoiseCancel();
    v.media.autoDownloadMetered = co_await store->readAutoDownloadCellular();
    v.media.sendFullQuality = co_await store->readSendFullQuality();
    v.privacy.switcherPrivacy = co_await store->readSwitcherPrivacy();
    co_return v;
}

QCoro::Task<CallsTail> SettingsBlocks::callsTail(Store store, CallsTail v)
{
    v.restoreOfferDue = co_await store->readRestoreOfferDue();
    if (auto renamed = D::idSet(co_await store->readRenamedContacts()))
        v.renamedContacts = std::move(*renamed);
    v.calls.hidePeerId = co_await store->readCallHidePeerId();
    // Merged per contact: stored tunes replace those of the same contact, and contacts the text
    // does not name keep the base's tune. An empty tune is skipped, so a stored pair of A with ""
    // and B with "x" changes B and leaves A as it was.
    for (auto& [contact, tune] : D::textMembers(co_await store->readContactRingtones())) {
        if (!tune.isEmpty())
            v.sounds.contactRingtones[contact] = tune;
    }
    // A missing or invalid ringtone leaves the one in the base.
    if (const auto ringtone = co_await store->readRingtone(); ringtone && SoundChoice::isValid(*ringtone))
        v.sounds.ringtone = *ringtone;
    // Stricter than the ringtone: a choice that is a file is refused here as well, even though it
    // is valid for ringtones.
    if (const auto sound = co_await store->readNotifySound();
        sound && SoundChoice::isValid(*sound) && !SoundChoice::isFile(*sound))
        v.sounds.notifySound = *sound;
    co_return v;
}

QCoro::Task<InterfaceBlock> SettingsBlocks::interface(Store store, InterfaceBlock v)
{
    v.calls.answerNoUnlock = co_await store->readAnswerNoUnlock();
    v.calls.blockRecording = co_await store->readBlockCallRec();
    v.ui.testingTools = co_await store->readTestingTools();
    v.ui.postRestoreNotice = co_await store->readPostRestoreNotice();
    v.shell.tourSeen = SettingDefaults::flag(co_await store->readTourSeenRaw(), true);
    v.ui.phrasePendingSince = co_await store->readPhrasePending();
    v.ui.phraseNudgeOff = co_await store->readPhraseNudgeOff();
    v.shell.calmMode = co_await store->readCalmMode();
    v.display.e2eBanner = co_await store->readE2eBanner();
    v.display.messageOrder = DisplayPrefs::parseMessageOrder(co_await store->readMessageOrder());
    v.ui.lowPower = co_await store->readLowPower();
    // The set is rebuilt from the list each time, so an empty list clears what the base held. The
    // same goes for the call tools below.
    const QStringList menuOff = D::commaList(co_await store->readMessageMenuOff());
    v.chat.messageMenuOff = QSet<QString>(menuOff.begin(), menuOff.end());
    const QStringList toolsOff = D::commaList(co_await store->readCallToolsOff());
    v.calls.toolsOff = QSet<QString>(toolsOff.begin(), toolsOff.end());
    v.media.mediaMaxBytes = co_await store->readMediaMaxBytes();
    // Empty text stands for no language chosen, both here and for the translation target.
    v.calls.transcriptLang = (co_await store->readTranscriptLang()).value_or(QString());
    v.calls.transcriptTranslate = (co_await store->readTranscriptTranslateTo()).value_or(QString());
    v.chat.quickActions = D::quickActions(co_await store->readQuickActions());
    v.chat.doubleTap = D::doubleTap(co_await store->readDoubleTapAction());
    v.notify.messagePreviews = co_await store->readMsgPreviews();
    v.privacy.viewOnceRevealSec = co_await store->readViewOnceRevealSec();
    v.notify.avatars = co_await store->readNotifAvatars();
    v.notify.policy = co_await store->readNotifyPolicy();
    co_return v;
}

QCoro::Task<ProfileHead> SettingsBlocks::profileHead(Store store, MediaPaths paths)
{
    ProfileHead v;
    v.avatarKeys = co_await store->readAvatarKeys();
    // The value kept is the resolved path, not the stored text, and the existence test is made on
    // that resolved path. Without a stored picture the field stays unset.
    if (const auto stored = co_await store->readSelfAvatar()) {
        const QString path = paths.resolve(*stored);
        if (QFileInfo::exists(path))
            v.selfAvatar = path;
    }
    v.myStatus = co_await store->readMyStatus();
    co_return v;
}

QCoro::Task<ProfileTail> SettingsBlocks::profileTail(Store store, ProfileTail v, MediaPaths paths)
{
    v.myStatusPast = D::textList(co_await store->readMyStatusPast());
    // A reference into v, so everything written through c is part of the answer.
    StoredCollections& c = v.collections;
    for (auto& [id, pack] : D::objectMap(co_await store->readStickerPacks(), true)) {
        // Gives a pack that lacks "n" an empty one, so that member is present in each pack added
        // here.
        if (!pack.contains("n"))
            pack["n"] = "";
        // Stored packs are laid over the base by id: the same id is replaced, other ids stay.
        // Circles and picture views below work the same way.
        c.stickerPacks[id] = std::move(pack);
    }
    for (auto& [id, circle] : D::objectMap(co_await store->readCircles(), true))
        c.circles[id] = std::move(circle);
    // The reader takes plain text, so a missing setting is handed over as an empty string.
    StoredMapsReader::textMap((co_await store->readCircleOf()).value_or(QString()), c.circleOf);
    setIfList(c.starred, co_await store->readStarred());
    for (const auto& [id, views] : D::counts(co_await store->readPfpViews()))
        c.pfpViews[id] = views;
    // Only pack sounds are accepted as caller tunes, for the user here and for peers below; other
    // choices are passed over and the base value stands.
    if (const auto tune = co_await store->readCallerTune(); tune && SoundChoice::isPack(*tune))
        v.callerTune = *tune;
    for (auto& [peer, tune] : D::textMembers(co_await store->readPeerCallerTunes())) {
        if (SoundChoice::isPack(tune))
            c.peerCallerTunes[peer] = tune;
    }
    StoredMapsReader::textMap((co_await store->readPeerStatuses()).value_or(QString()), c.peerStatuses);
    // Mapped like the user's own picture, but with no existence check, so an entry may name a file
    // that is absent.
    for (const auto& [peer, path] : D::textMembers(co_await store->readPeerAvatars()))
        c.peerAvatars[peer] = paths.resolve(path);
    for (const auto& [peer, path] : D::textMembers(co_await store->readPeerFaceCards()))
        c.peerFaceCards[peer] = paths.resolve(path);
    co_return v;
}

QCoro::Task<DiscoverySettings> SettingsBlocks::discovery(Store store, DiscoverySettings v)
{
    v.numbers = co_await store->readDiscNumbers();
    v.asked = co_await store->readDiscAsked();
    v.fsiAskedAt = co_await store->readFsiAskedAt();
    co_return v;
}

QCoro::Task<StoredCollections> SettingsBlocks::peers(Store store, StoredCollections v)
{
    StoredMapsReader::textMap((co_await store->readPeerHandles()).value_or(QString()), v.peerHandles);
    // A stored device list replaces that peer's list as a whole; devices are not merged one by
    // one. Peers without a stored list keep what the base has.
    for (auto& [peer, devices] : D::deviceLists(co_await store->readPeerDevices()))
        v.peerDevices[peer] = std::move(devices);
    for (auto& [peer, devices] : D::deviceLists(co_await store->readPeerSignedDevices()))
        v.peerSignedDevices[peer] = std::move(devices);
    for (auto& [peer, keys] : D::objectMap(co_await store->readPeerDeviceSpk(), true))
        v.peerDeviceSpk[peer] = std::move(keys);
    co_return v;
}

QCoro::Task<SafetyBlock> SettingsBlocks::safety(Store store, SafetyBlock v)
{
    // Blur and nudge are on unless the store holds an explicit false; the base's values are not
    // consulted.
    v.safety.blur = (co_await store->readSafetyBlur()).value_or(true);
    v.safety.nudge = (co_await store->readSafetyNudge()).value_or(true);
    const QStringList muted = D::commaList(co_await store->readSafetyMuted());
    // An empty list leaves the base's muted chats alone, unlike the menu and tool sets in
    // interface, which an empty list clears.
    if (!muted.isEmpty())
        v.safety.mutedChats = QSet<QString>(muted.begin(), muted.end());
    // Taken as read, so no stored token answers none whatever the base held.
    v.token = co_await store->readToken();
    co_return v;
}

} // namespace velkani
