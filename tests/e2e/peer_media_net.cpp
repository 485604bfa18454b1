/*
 * Redirects GLib's name lookups and TLS trust for the whole process. configurePeerMediaNet()
 * installs the CA database, fills the host table and then makes a subclass of the current resolver
 * the default. From then on each lookup by name asks the table first and goes to the parent class
 * when the name is not there. Asynchronous lookups are split the same way, and a tag on the task
 * tells the finish functions which side answered.
 */
#include "tests/e2e/peer_media_net.h"

#include "app/net/transport/deployment.h"
#include "tests/e2e/peer_env.h"

#include <QFile>

#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The host table, kept for the life of the process.
HostAddressMap& table()
{
    // Filled before the new resolver becomes the default, so no lookup through it meets an
    // unfinished table.
    static HostAddressMap hosts;
    return hosts;
}

// The class of the resolver GLib had: it answers every name not in the table.
GResolverClass* fallbackClass = nullptr;
// Marks the lookups the table answered, so their results are told apart.
char tableTag = 0;

// The lookups ask this first; tableAddresses() relies on it, as it reads the entry with at().
bool inTable(const gchar* host)
{
    return table().contains(QString::fromUtf8(host));
}

bool wanted(GInetAddress* address, GResolverNameLookupFlags flags)
{
    const GSocketFamily family = g_inet_address_get_family(address);
    if (flags & G_RESOLVER_NAME_LOOKUP_FLAGS_IPV4_ONLY)
        return family == G_SOCKET_FAMILY_IPV4;
    if (flags & G_RESOLVER_NAME_LOOKUP_FLAGS_IPV6_ONLY)
        return family == G_SOCKET_FAMILY_IPV6;
    return true;
}

// The table's addresses of `host` of the families asked for; an error when there are none.
GList* tableAddresses(const gchar* host, GResolverNameLookupFlags flags, GError** error)
{
    // The list owns one reference to each address in it and goes to the caller; an address of the
    // wrong family is released here, and text that parses to no address is skipped. The table's
    // order is kept.
    GList* addresses = nullptr;
    for (const QString& text : table().at(QString::fromUtf8(host))) {
        GInetAddress* address = g_inet_address_new_from_string(text.toUtf8().constData());
        if (address && wanted(address, flags))
            addresses = g_list_append(addresses, address);
        else if (address)
            g_object_unref(address);
    }
    // An empty GList is a null pointer, which a GLib caller reads as failure and for which it
    // expects an error to be set.
    if (!addresses)
        g_set_error(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "no address of that family for %s", host);
    return addresses;
}

// A table name never falls through to the parent, even when it has no address of the family asked
// for: that is an error, not a reason to ask the real name service.
GList* lookupWithFlags(
    GResolver* resolver, const gchar* host, GResolverNameLookupFlags flags, GCancellable* cancellable, GError** error)
{
    if (inTable(host))
        return tableAddresses(host, flags, error);
    return fallbackClass->lookup_by_name_with_flags(resolver, host, flags, cancellable, error);
}

GList* lookup(GResolver* resolver, const gchar* host, GCancellable* cancellable, GError** error)
{
    if (inTable(host))
        return tableAddresses(host, G_RESOLVER_NAME_LOOKUP_FLAGS_DEFAULT, error);
    return fallbackClass->lookup_by_name(resolver, host, cancellable, error);
}

// A table name is answered at once, in the caller's context.
void answerFromTable(GResolver* resolver, const gchar* host, GResolverNameLookupFlags flags, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer data)
{
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    // Must be set before the task returns, since the finish functions know a table answer by it.
    g_task_set_source_tag(task, &tableTag);
    GError* error = nullptr;
    // The task takes over either result: it frees the list itself if nobody collects it, and it
    // owns the error, so neither is freed here.
    if (GList* addresses = tableAddresses(host, flags, &error))
        g_task_return_pointer(task, addresses, GDestroyNotify(g_resolver_free_addresses));
    else
        g_task_return_error(task, error);
    // Drops only the reference from g_task_new; GTask holds its own until the callback was called.
    g_object_unref(task);
}

// Validity is checked first, because a parent's result need not be a GTask. It is not enough
// alone, as the parent may use a GTask with the same source object, hence the tag.
bool answeredByTable(GResolver* resolver, GAsyncResult* result)
{
    return g_task_is_valid(result, resolver) && g_task_get_source_tag(G_TASK(result)) == &tableTag;
}

void lookupWithFlagsAsync(GResolver* resolver, const gchar* host, GResolverNameLookupFlags flags,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)
{
    if (inTable(host))
        answerFromTable(resolver, host, flags, cancellable, callback, data);
    else
        fallbackClass->lookup_by_name_with_flags_async(resolver, host, flags, cancellable, callback, data);
}

// A result must be finished by the side that started it. Propagating the pointer hands the list to
// the caller, so it can be collected only once.
GList* lookupWithFlagsFinish(GResolver* resolver, GAsyncResult* result, GError** error)
{
    if (answeredByTable(resolver, result))
        return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
    return fallbackClass->lookup_by_name_with_flags_finish(resolver, result, error);
}

void lookupAsync(
    GResolver* resolver, const gchar* host, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)
{
    if (inTable(host))
        answerFromTable(resolver, host, G_RESOLVER_NAME_LOOKUP_FLAGS_DEFAULT, cancellable, callback, data);
    else
        fallbackClass->lookup_by_name_async(resolver, host, cancellable, callback, data);
}

GList* lookupFinish(GResolver* resolver, GAsyncResult* result, GError** error)
{
    if (answeredByTable(resolver, result))
        return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
    return fallbackClass->lookup_by_name_finish(resolver, result, error);
}

// GLib calls this when the class is first made, with klass already a copy of the parent's. Slots
// not set here, such as reverse lookups, therefore stay the parent's. Start and finish slots have
// to be replaced in pairs, or a table answer would reach the parent's finish.
void initTableResolver(gpointer klass, gpointer)
{
    fallbackClass = static_cast<GResolverClass*>(g_type_class_peek_parent(klass));
    GResolverClass* resolver = G_RESOLVER_CLASS(klass);
    resolver->lookup_by_name = lookup;
    resolver->lookup_by_name_async = lookupAsync;
    resolver->lookup_by_name_finish = lookupFinish;
    resolver->lookup_by_name_with_flags = lookupWithFlags;
    resolver->lookup_by_name_with_flags_async = lookupWithFlagsAsync;
    resolver->lookup_by_name_with_flags_finish = lookupWithFlagsFinish;
}

// A subclass of GLib's own resolver, so every other lookup stays its own.
GType tableResolverType()
{
    // The concrete type in use is taken as the parent, not the abstract GResolver, since the
    // fallback calls need its implementations. g_resolver_get_default() returns a reference of its
    // own, released once the type is read.
    GResolver* current = g_resolver_get_default();
    const GType parent = G_OBJECT_TYPE(current);
    g_object_unref(current);
    // The parent's structs are not known at compile time, so their sizes are asked for. The
    // subclass adds no fields and can use them as they are.
    GTypeQuery query;
    g_type_query(parent, &query);
    GTypeInfo info {};
    info.class_size = guint16(query.class_size);
    info.class_init = initTableResolver;
    info.instance_size = guint16(query.instance_size);
    // A type name can be registered only once in a process, so configurePeerMediaNet() may get
    // this far only once.
    return g_type_register_static(parent, "VelkaniPeerTableResolver", &info, GTypeFlags(0));
}

} // namespace

std::optional<QString> configurePeerMediaNet()
{
    // One variable alone does not return here: the steps below then run and report what they
    // cannot use.
    if (!qEnvironmentVariableIsSet(kPeerCaFileEnv) && !qEnvironmentVariableIsSet(kPeerHostsEnv))
        return std::nullopt;
    const QString caPath = qEnvironmentVariable(kPeerCaFileEnv);
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(QFile::encodeName(caPath).constData(), &error);
    if (!database) {
        // Copied into a QString before the error that owns the text is cleared.
        const QString why = QString::fromUtf8(error ? error->message : "unknown");
        g_clear_error(&error);
        return u"the CA file is no TLS database for GLib: "_s + why;
    }
    // The backend keeps its own reference, as does g_resolver_set_default() below, so ours is
    // dropped after each call.
    g_tls_backend_set_default_database(g_tls_backend_get_default(), database);
    g_object_unref(database);
    table() = Deployment::parseHostMap(qEnvironmentVariable(kPeerHostsEnv));
    if (table().empty())
        return u"the host table is empty"_s;
    // Last, after everything that can fail: on an early return the default resolver is still the
    // old one.
    GResolver* resolver = G_RESOLVER(g_object_new(tableResolverType(), nullptr));
    g_resolver_set_default(resolver);
    g_object_unref(resolver);
    return std::nullopt;
}

} // namespace velkani::test
