#pragma once

// Owning handles for GStreamer's reference-counted objects, and the one way
// work started on a streaming thread reaches the main thread: a guard that
// the owner clears before it goes, so nothing is posted to a dead object.

#include <gst/gst.h>

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace velkani::gst {

struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct CapsUnref {
    void operator()(GstCaps* caps) const
    {
        if (caps)
            gst_caps_unref(caps);
    }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

struct StructureFree {
    void operator()(GstStructure* structure) const
    {
        if (structure)
            gst_structure_free(structure);
    }
};
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GString = std::unique_ptr<gchar, GFree>;

// Carries calls from GStreamer's threads to a main-thread object. The owner
// calls `clear()` in its destructor; calls posted after that are dropped.
class MainThreadGuard {
public:
    explicit MainThreadGuard(QObject* target) : m_target(target) { }

    void post(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::move(work), Qt::QueuedConnection);
    }
    // Runs `work` with the target on the main thread.
    void postToTarget(std::function<void(QObject*)> work)
    {
        std::lock_guard lock(m_mutex);
        if (m_target) {
            QMetaObject::invokeMethod(
                m_target, [target = m_target, work = std::move(work)] { work(target); }, Qt::QueuedConnection);
        }
    }
    void clear() { retarget(nullptr); }
    void retarget(QObject* target)
    {
        std::lock_guard lock(m_mutex);
        m_target = target;
    }

private:
    std::mutex m_mutex;
    QObject* m_target;
};

using GuardPtr = std::shared_ptr<MainThreadGuard>;

// What a GObject signal handler is given: the guard and the object whose
// work it posts. `post` runs `work` on the main thread while `self` lives.
template <typename Self> struct Hook {
    GuardPtr guard;
    Self* self;
    template <typename Work> void post(Work work) const
    {
        guard->post([self = self, work = std::move(work)]() mutable { work(self); });
    }
};

// Connects `handler` (taking the Hook as its last argument); the hook is
// freed with the connection.
template <typename Self>
void connectHook(gpointer instance, const char* signal, GCallback handler, Self* self, const GuardPtr& guard)
{
    g_signal_connect_data(
        instance, signal, handler, new Hook<Self> { guard, self },
        [](gpointer data, GClosure*) { delete static_cast<Hook<Self>*>(data); }, GConnectFlags(0));
}

// Makes an element or throws GstMissing naming the factory.
GstElement* makeElement(const char* factory, const char* name = nullptr);

} // namespace velkani::gst
