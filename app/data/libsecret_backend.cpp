#include "app/data/libsecret_backend.h"

#include "app/data/data_errors.h"
#include "app/data/keyring_wait.h"

#include <libsecret/secret.h>

#include <memory>

namespace velkani {
namespace {

const SecretSchema& schema()
{
    static const SecretSchema s = {
        LibsecretBackend::kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            { LibsecretBackend::kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return s;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct HashFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::unique_ptr<GHashTable, HashFree> attributesFor(const QByteArray& key)
{
    std::unique_ptr<GHashTable, HashFree> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup(LibsecretBackend::kKeyAttribute), g_strdup(key.constData()));
    return table;
}

void check(GError* raw, const char* what)
{
    ErrorPtr error(raw);
    if (error)
        throw SecureStoreError(what);
}

} // namespace

// The connection to the Secret Service, made on first use and kept. Failing
// to reach the service means there is no secure storage at all; the next
// operation tries again.
struct LibsecretBackend::Connection {
    SecretService* proxy = nullptr;

    ~Connection()
    {
        if (proxy)
            g_object_unref(proxy);
    }

    SecretService* service()
    {
        if (!proxy) {
            GError* error = nullptr;
            proxy = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
            ErrorPtr owned(error);
            if (!proxy)
                throw SecureStoreUnavailable("secret service unreachable");
        }
        return proxy;
    }
};

LibsecretBackend::LibsecretBackend() : m_connection(std::make_unique<Connection>())
{
}

// The queue is drained before the connection goes (members die in reverse).
LibsecretBackend::~LibsecretBackend() = default;

// Each job is a named local moved into the queue: GCC 12 destroys a lambda
// temporary written inside a co_await expression twice. Each call counts as
// waiting on the keyring while it is outstanding (keyring_wait.h).

QCoro::Task<std::optional<QString>> LibsecretBackend::read(QString key)
{
    const KeyringWait::Pending waiting;
    auto job = [c = m_connection.get(), utf8 = key.toUtf8()]() -> std::optional<QString> {
        auto attributes = attributesFor(utf8);
        GError* error = nullptr;
        std::unique_ptr<SecretValue, ValueFree> value(
            secret_service_lookup_sync(c->service(), &schema(), attributes.get(), nullptr, &error));
        check(error, "secret service read failed");
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
    };
    co_return co_await m_queue.run(std::move(job));
}

QCoro::Task<> LibsecretBackend::write(QString key, QString value)
{
    const KeyringWait::Pending waiting;
    auto job = [c = m_connection.get(), utf8 = key.toUtf8(), data = value.toUtf8()] {
        auto attributes = attributesFor(utf8);
        std::unique_ptr<SecretValue, ValueFree> secret(secret_value_new(data.constData(), data.size(), "text/plain"));
        GError* error = nullptr;
        secret_service_store_sync(c->service(), &schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
            utf8.constData(), secret.get(), nullptr, &error);
        check(error, "secret service write failed");
    };
    co_await m_queue.run(std::move(job));
}

QCoro::Task<> LibsecretBackend::remove(QString key)
{
    const KeyringWait::Pending waiting;
    auto job = [c = m_connection.get(), utf8 = key.toUtf8()] {
        auto attributes = attributesFor(utf8);
        GError* error = nullptr;
        // False without an error only means there was nothing to delete.
        secret_service_clear_sync(c->service(), &schema(), attributes.get(), nullptr, &error);
        check(error, "secret service delete failed");
    };
    co_await m_queue.run(std::move(job));
}

QCoro::Task<SecureBackend::Entries> LibsecretBackend::readAll()
{
    const KeyringWait::Pending waiting;
    auto job = [c = m_connection.get()]() -> Entries {
        std::unique_ptr<GHashTable, HashFree> none(g_hash_table_new(g_str_hash, g_str_equal));
        GError* error = nullptr;
        const auto flags
            = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        GList* items = secret_service_search_sync(c->service(), &schema(), none.get(), flags, nullptr, &error);
        std::unique_ptr<GList, void (*)(GList*)> owned(items, [](GList* l) { g_list_free_full(l, g_object_unref); });
        check(error, "secret service search failed");
        Entries entries;
        for (GList* node = items; node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            std::unique_ptr<GHashTable, HashFree> attributes(secret_item_get_attributes(item));
            const auto* key = static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), kKeyAttribute));
            if (!key)
                continue;
            // An item whose secret stayed locked would leave a hole in the
            // picture of the store; a partial read-all must not pass for a
            // complete one, or absent settings would be taken as never set.
            std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(item));
            if (!value)
                throw SecureStoreError("secret service item locked");
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            entries.emplace_back(QString::fromUtf8(key), QString::fromUtf8(bytes, static_cast<qsizetype>(length)));
        }
        return entries;
    };
    co_return co_await m_queue.run(std::move(job));
}

} // namespace velkani
