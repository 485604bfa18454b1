/*
 * Runs one transcription at a time on a worker thread and reports its progress as events. start()
 * claims m_busy and launches transcribe(), which finds a model, opens the recording, makes a
 * decoder and feeds it block by block. Every way out of transcribe() goes through finish(), which
 * posts the closing event and then clears m_busy. The two threads share the atomics m_busy and
 * m_cancel and the relay; m_channel itself is not called from the worker.
 */
#include "host/transcriber_channel.h"
#include "host/channel_arguments.h"

#include "app/util/platform_constants.h"
#include "host/pocketsphinx_library.h"
#include "host/speech_models.h"
#include "host/wav_reader.h"

#include <memory>
#include <system_error>

using namespace Qt::StringLiterals;

namespace velkani::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

namespace {

// The recogniser's name in the "done" event.
constexpr char16_t recogniserMode[] = u"pocketsphinx";

// Only made once the library is loaded.
struct DecoderFree {
    void operator()(ps_decoder_t* decoder) const { pocketsphinx()->free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;

// A decoder of `model`; none when the recogniser's library is missing.
Decoder makeDecoder(const SpeechModel& model)
{
    const Pocketsphinx* ps = pocketsphinx();
    // A missing library and a failed set-up both come back as an empty decoder, which transcribe()
    // reports as one error.
    if (!ps)
        return nullptr;
    const QByteArray acoustic = model.acoustic.toLocal8Bit();
    const QByteArray languageModel = model.languageModel.toLocal8Bit();
    const QByteArray dictionary = model.dictionary.toLocal8Bit();
    // The options are a variable argument list of name and value pairs, so the closing nullptr is
    // what ends it. The log goes to /dev/null to keep the library's output off the host's.
    cmd_ln_t* config = ps->configInit(nullptr, ps->args(), TRUE, "-hmm", acoustic.constData(), "-lm",
        languageModel.constData(), "-dict", dictionary.constData(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return nullptr;
    Decoder decoder(ps->init(config));
    // Released whether or not init gave a decoder, so a failed start does not leak the
    // configuration.
    ps->configFree(config);
    return decoder;
}

QString hypothesis(ps_decoder_t* decoder)
{
    // The library gives null when it has recognised nothing yet; that becomes an empty string,
    // which the callers treat as nothing to send.
    const char* text = pocketsphinx()->hypothesis(decoder, nullptr);
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

} // namespace

TranscriberChannel::TranscriberChannel(channels::BinaryMessenger& messenger)
    : m_channel(messenger, u"velkani/transcriber"_s)
{
    m_channel.setHandler(
        [this](const MethodCall& call, channels::MethodChannel::ResultCallback reply) { reply(answer(call)); });
}

TranscriberChannel::~TranscriberChannel()
{
    // The order matters. With the handler gone no new start can come in, the flag lets a running
    // worker leave its loop, and the join makes sure it has stopped using the relay and the other
    // members before the relay is closed.
    m_channel.setHandler({});
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
    m_relay.close();
}

MethodResult TranscriberChannel::answer(const MethodCall& call)
{
    if (call.method == u"authorize"_s)
        return MethodResult::success(true);
    if (call.method == u"available"_s) {
        const std::vector<SpeechModel> models = listSpeechModels();
        return MethodResult::success(findSpeechModel(textArgument(call.arguments, u"locale"), models).has_value());
    }
    if (call.method == u"languages"_s) {
        EncodableList names;
        for (const SpeechModel& model : listSpeechModels())
            names.push_back(model.locale);
        return MethodResult::success(EncodableMap {
            { u"installed"_s, names }, { u"supported"_s, names }, { u"translate"_s, EncodableList {} } });
    }
    if (call.method == u"start"_s)
        return start(call.arguments);
    if (call.method == u"cancel"_s) {
        // Only raises the flag, so the reply does not wait for the worker. With no run active it
        // has no effect, because start() lowers it again. A cancel that comes after the worker's
        // last look at the flag still ends in "done".
        m_cancel = true;
        return MethodResult::success(true);
    }
    return MethodResult::notImplemented();
}

MethodResult TranscriberChannel::start(const EncodableValue& arguments)
{
    const QString path = textArgument(arguments, u"path");
    if (path.isEmpty())
        return MethodResult::error(u"bad_args"_s, u"start needs {'path': String}"_s);
    if (m_busy)
        return MethodResult::error(u"busy"_s, u"a transcription is already running"_s);
    // m_busy is already false, so the old worker has posted its last event and has at most its
    // locals to free. The join is still needed: assigning to a std::thread that is joinable ends
    // the program.
    if (m_worker.joinable())
        m_worker.join();
    const EncodableMap* map = arguments.map();
    const EncodableValue* given = map->find(u"run");
    const EncodableValue run = given ? *given : EncodableValue();
    // Both flags are set before the thread exists. Set later, they could wipe out a finish() that
    // a quick worker had already made and leave the channel busy for good.
    m_cancel = false;
    m_busy = true;
    try {
        m_worker = std::thread(&TranscriberChannel::transcribe, this, path, textArgument(arguments, u"locale"), run);
    } catch (const std::system_error&) {
        // The call itself still succeeds; the failure arrives as an "error" event, the same way as
        // one met on the worker. finish() also clears m_busy, so the next start is not refused.
        finishWithError(u"start_fail"_s, u"the speech recogniser could not be created"_s, run);
    }
    return MethodResult::success(true);
}

void TranscriberChannel::postEvent(EncodableMap event, const EncodableValue& run)
{
    // A start without "run" gives events without that key, not with a null one.
    if (!run.isNull())
        event.set(u"run"_s, run);
    m_relay.post([this, event = std::move(event)] { m_channel.invoke(u"event"_s, event, {}); });
}

void TranscriberChannel::finish(EncodableMap event, const EncodableValue& run)
{
    // Posted before m_busy is cleared, so a following run cannot start, and post events of its
    // own, ahead of this closing one.
    postEvent(std::move(event), run);
    m_busy = false;
}

void TranscriberChannel::finishWithError(const QString& code, const QString& message, const EncodableValue& run)
{
    finish(EncodableMap { { u"type"_s, u"error"_s }, { u"code"_s, code }, { u"message"_s, message } }, run);
}

void TranscriberChannel::transcribe(QString path, QString locale, EncodableValue run)
{
    const std::optional<SpeechModel> model = findSpeechModel(locale, listSpeechModels());
    if (!model) {
        finishWithError(u"unavailable"_s,
            u"no "_s + platform::kPlatformLabel.toString() + u" speech recogniser for this language"_s, run);
        return;
    }
    WavReader reader;
    switch (reader.open(path)) {
    case WavReader::OpenResult::Ok:
        break;
    case WavReader::OpenResult::Unreadable:
        finishWithError(u"decode_fail"_s, u"the recording could not be opened"_s, run);
        return;
    case WavReader::OpenResult::NotPcm:
        finishWithError(u"decode_fail"_s, u"the recording's format was refused"_s, run);
        return;
    }
    const Decoder decoder = makeDecoder(*model);
    const Pocketsphinx* ps = pocketsphinx();
    // The decoder is tested first: without the library `ps` is null too, and the short circuit
    // keeps it from being used.
    if (!decoder || ps->startUtterance(decoder.get()) < 0) {
        finishWithError(u"start_fail"_s, u"the speech recogniser could not be created"_s, run);
        return;
    }

    const auto text = [](const QString& type, const QString& said) {
        return EncodableMap { { u"type"_s, type }, { u"text"_s, said } };
    };
    QString lastPartial;
    bool inSpeech = false;
    std::vector<std::int16_t> block;
    // Ends the utterance and sends what it said, then starts the next one.
    const auto endUtterance = [&](bool another) {
        // Ending comes before reading, because the final search that settles the words runs here.
        // A stretch with no words sends no "final".
        ps->endUtterance(decoder.get());
        if (const QString said = hypothesis(decoder.get()); !said.isEmpty())
            postEvent(text(u"final"_s, said), run);
        // Forgotten so that the next utterance can report the same words again as a new partial.
        lastPartial.clear();
        if (another)
            ps->startUtterance(decoder.get());
    };
    for (;;) {
        // Blocks are 100 ms of audio, recognised far faster than that, so
        // "cancel" is seen within a block. The utterance is not ended: its
        // final search runs over all of it, which after a long stretch of
        // speech takes far longer than the cancel should, for words nobody
        // reads. Freeing the decoder drops it.
        if (m_cancel) {
            finish(EncodableMap { { u"type"_s, u"cancelled"_s } }, run);
            return;
        }
        block.clear();
        if (!reader.next(block))
            break;
        // An empty block is not the end of the recording; only a false from next() is.
        if (block.empty())
            continue;
        // The two FALSE values ask for the search to run now and say that more of the utterance
        // follows, which is what makes partial results possible between blocks.
        ps->processRaw(decoder.get(), block.data(), block.size(), FALSE, FALSE);
        const bool speech = ps->inSpeech(decoder.get()) != 0;
        // The hypothesis is read after every block but often has not changed; only a new text is
        // sent.
        if (const QString partial = hypothesis(decoder.get()); !partial.isEmpty() && partial != lastPartial) {
            lastPartial = partial;
            postEvent(text(u"partial"_s, partial), run);
        }
        // Only the change from speech to silence closes an utterance. For blocks that read silent,
        // speech, speech, silent, it ends after the fourth; leading silence ends nothing, as
        // inSpeech starts false.
        if (inSpeech && !speech)
            endUtterance(true);
        inSpeech = speech;
    }
    // The recording may stop in the middle of speech, so the open utterance is closed here and its
    // words go out before "done".
    endUtterance(false);
    finish(EncodableMap { { u"type"_s, u"done"_s }, { u"mode"_s, QString::fromUtf16(recogniserMode) } }, run);
}

} // namespace velkani::host
