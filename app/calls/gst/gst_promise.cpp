/*
 * Bridges a GstPromise to a coroutine. awaitPromise attaches settle as the promise's change
 * function, lets the caller start the operation, then suspends on a shared Pending. settle takes
 * the reply or a failure text on the thread that replies and queues the outcome to the
 * application's event loop, which resumes the coroutine.
 */
#include "app/calls/gst/gst_promise.h"

#include "app/calls/gst/gst_error.h"
#include "app/net/transport/pending.h"

#include <QCoreApplication>

namespace velkani::gst {

namespace {

using Waiter = std::shared_ptr<Pending<StructurePtr>>;

void settle(GstPromise* promise, gpointer data)
{
    const Waiter waiter = *static_cast<Waiter*>(data);
    // Does not block here, since a change function runs once the promise has left the pending
    // state.
    const GstPromiseResult result = gst_promise_wait(promise);
    std::shared_ptr<GstStructure> reply;
    std::string failure;
    if (result != GST_PROMISE_RESULT_REPLIED) {
        failure = "promise not replied";
    } else {
        const GstStructure* given = gst_promise_get_reply(promise);
        GError* error = nullptr;
        if (given && gst_structure_has_field(given, "error")) {
            gst_structure_get(given, "error", G_TYPE_ERROR, &error, nullptr);
            failure = error ? error->message : "refused";
            if (error)
                g_error_free(error);
        } else {
            // The reply belongs to the promise, so the queued lambda needs its own copy; the
            // shared pointer keeps that lambda copyable.
            reply.reset(given ? gst_structure_copy(given) : gst_structure_new_empty("reply"), gst_structure_free);
        }
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiter, reply, failure] {
            if (!failure.empty())
                waiter->reject(std::make_exception_ptr(GstRefused(failure)));
            else
                waiter->resolve(StructurePtr(gst_structure_copy(reply.get())));
        },
        Qt::QueuedConnection);
}

} // namespace

QCoro::Task<StructurePtr> awaitPromise(std::function<void(GstPromise*)> emit)
{
    auto waiter = std::make_shared<Pending<StructurePtr>>();
    GstPromise* promise = gst_promise_new_with_change_func(
        settle, new Waiter(waiter), [](gpointer data) { delete static_cast<Waiter*>(data); });
    emit(promise);
    gst_promise_unref(promise);
    StructurePtr reply = co_await waiter->wait();
    co_return reply;
}

} // namespace velkani::gst
