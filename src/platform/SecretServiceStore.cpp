/*
 * Keeps secrets as items in the desktop keyring through libsecret's blocking calls. Reads, writes
 * and account listings take the same lock, ask serviceOrStatus for the service and then find items
 * by their attributes under one schema. A read searches, unlocks if it must, loads the secret and
 * copies its bytes out, while a write is a single store or clear call. GLib reports failures
 * through an error pointer, which is handed to an owning ErrorPtr and turned into a SecretStore
 * status. The owning pointers release everything on the many early returns.
 */
#include "platform/LibSecret.h"

#include "platform/SecretServiceStore.h"

#include "foundation/Journal.h"

#include <memory>

namespace sonark {

namespace {

// The deleters below tie GLib's release functions to unique_ptr, which does not call a deleter for
// null, so none of them checks for it.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Frees the list nodes and drops the reference held on each item. An item pointer taken from such
// a list is therefore good only while the list lives, unless it takes a reference of its own.
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

const SecretSchema* sonarkSchema() {
    // Built once, on first use, and kept for the life of the process, so the returned pointer
    // stays valid.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.morvarecords.Sonark.Secret";
        // Without flags, libsecret matches the schema name as well as the attributes. Changing the
        // name would hide the items already stored.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

HashPtr attributesOf(const QString& service, const QString& account) {
    // The table frees its keys and values with g_free, so both must be heap copies. The UTF-8
    // temporaries below are gone after their own statement, another reason for g_strdup.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return HashPtr(table);
}

// The bus or the service itself is missing (or went away).
bool isNoService(const GError* e) {
    // Domain and code are compared together, because an error code means something only within its
    // domain.
    return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
           g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// The status of a failed keyring call; only an error without a meaning of
// its own is journaled (its domain and code, never its message).
std::int32_t statusOf(const GError* e, const char* what) {
    if (isNoService(e)) return SecretStore::noService;
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return SecretStore::userRefused;
    if (g_error_matches(e, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return SecretStore::noPrompt;
    // `what` names the step that failed, such as "search" or "load", to tell apart failures with
    // the same code.
    journal(QStringLiteral("secrets.failed"),
            {{QStringLiteral("what"), QString::fromLatin1(what)},
             {QStringLiteral("domain"), QString::fromUtf8(g_quark_to_string(e->domain))},
             {QStringLiteral("code"), e->code}});
    return SecretStore::otherError;
}

// The service, or the status that says why there is none. Any failure to
// reach it (no bus address, no bus, nobody owning the name) is noService.
ServicePtr serviceOrStatus(std::int32_t& status) {
    GError* raw = nullptr;
    // Opening the session here prepares the channel that secrets travel over, so a failure shows
    // up before any item is touched.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) {
        status = SecretStore::noService;
        return nullptr;
    }
    status = SecretStore::ok;
    return ServicePtr(service);
}

}  // namespace

SecretStore::Read SecretServiceStore::read(const QString& serviceName, const QString& account) {
    // Held until the return, including the wait for an unlock prompt, so other reads, writes and
    // listings wait too.
    std::lock_guard guard(lock_);
    std::int32_t status = ok;
    const ServicePtr service = serviceOrStatus(status);
    if (!service) return Read::failed(status);
    const HashPtr attributes = attributesOf(serviceName, account);

    GError* raw = nullptr;
    // The search neither unlocks nor loads, so a locked item comes back as locked and is not
    // mistaken for a missing one.
    ItemList items(secret_service_search_sync(service.get(), sonarkSchema(), attributes.get(), SECRET_SEARCH_ALL,
                                              nullptr, &raw));
    ErrorPtr error(raw);
    if (error) return Read::failed(statusOf(error.get(), "search"));
    if (!items) return Read::absent();

    // An unlocked item if there is one, else the first (there is one per pair).
    SecretItem* item = static_cast<SecretItem*>(items->data);
    // With a locked item first and an unlocked one second, the second is taken and no prompt is
    // needed.
    for (GList* l = items.get(); l; l = l->next)
        if (!secret_item_get_locked(static_cast<SecretItem*>(l->data))) {
            item = static_cast<SecretItem*>(l->data);
            break;
        }

    if (secret_item_get_locked(item)) {
        // Asks the user through the desktop's prompt; blocks until answered.
        GList* objects = g_list_append(nullptr, item);
        GList* unlockedRaw = nullptr;
        const gint unlocked = secret_service_unlock_sync(service.get(), objects, nullptr, &unlockedRaw, &raw);
        // Frees only the list node; the item still belongs to `items`. The list of unlocked
        // objects carries references of its own and is released separately.
        g_list_free(objects);
        ItemList unlockedList(unlockedRaw);
        error.reset(raw);
        // The error now belongs to `error`. The load below needs a null pointer to report into,
        // and a stale one would be freed twice.
        raw = nullptr;
        if (error) {
            // A prompt that could not be shown (no prompter, no display).
            if (isNoService(error.get())) return Read::failed(noService);
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Read::failed(userRefused);
            // Other unlock errors become noPrompt without passing through statusOf, so they leave
            // no journal entry.
            return Read::failed(noPrompt);
        }
        if (unlocked <= 0) return Read::failed(userRefused);  // the prompt was dismissed
    }

    // The search brought back no secret, so it is fetched now that the item is unlocked.
    if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
        error.reset(raw);
        return Read::failed(error ? statusOf(error.get(), "load") : otherError);
    }
    const ValuePtr value(secret_item_get_secret(item));
    if (!value) return Read::absent();
    gsize length = 0;
    // The bytes belong to `value`, so they are copied into the result before it is released. The
    // explicit length keeps secrets that contain zero bytes whole.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return Read::found(QByteArray(bytes, qsizetype(length)));
}

std::optional<QStringList> SecretServiceStore::accounts(const QString& serviceName) {
    std::lock_guard guard(lock_);
    std::int32_t status = ok;
    const ServicePtr service = serviceOrStatus(status);
    if (!service) return std::nullopt;
    // Built by hand, not with attributesOf, because an "account" entry would narrow the search to
    // one account.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(serviceName.toUtf8().constData()));
    const HashPtr attributes(table);
    GError* raw = nullptr;
    // Neither unlocking nor loading: the attributes of a locked item are public.
    ItemList items(secret_service_search_sync(service.get(), sonarkSchema(), attributes.get(), SECRET_SEARCH_ALL,
                                              nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
        // Called only for its journal entry; the caller just learns that there is no answer. A
        // search that succeeds but finds nothing gives an empty list instead.
        statusOf(error.get(), "search");
        return std::nullopt;
    }
    QStringList found;
    for (GList* l = items.get(); l; l = l->next) {
        const HashPtr itemAttributes(secret_item_get_attributes(static_cast<SecretItem*>(l->data)));
        if (!itemAttributes) continue;
        // The string belongs to the attribute table, which is released at the end of this pass, so
        // it is copied into a QString.
        const auto* account = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), "account"));
        if (account) found << QString::fromUtf8(account);
    }
    // Several items can carry the same account, for instance in different collections.
    found.removeDuplicates();
    found.sort();
    return found;
}

std::int32_t SecretServiceStore::write(const QString& serviceName, const QString& account,
                                       const std::optional<QByteArray>& bytes, const QString& label) {
    std::lock_guard guard(lock_);
    std::int32_t status = ok;
    const ServicePtr service = serviceOrStatus(status);
    if (!service) return status;
    const HashPtr attributes = attributesOf(serviceName, account);
    GError* raw = nullptr;
    // No value means remove. An empty QByteArray is still a value and gets stored.
    if (!bytes) {
        // False without an error: there was nothing to remove.
        secret_service_clear_sync(service.get(), sonarkSchema(), attributes.get(), nullptr, &raw);
        ErrorPtr error(raw);
        // Only an error counts as failure here; the call's own result is ignored.
        return error ? statusOf(error.get(), "clear") : ok;
    }
    // One call that replaces an item with the same attributes: removing
    // first would lose the sign-in when the store then fails.
    const ValuePtr value(secret_value_new(bytes->constData(), gssize(bytes->size()), "application/octet-stream"));
    const bool stored = secret_service_store_sync(service.get(), sonarkSchema(), attributes.get(),
                                                  SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value.get(),
                                                  nullptr, &raw);
    ErrorPtr error(raw);
    if (stored) return ok;
    return error ? statusOf(error.get(), "store") : otherError;
}

}  // namespace sonark
