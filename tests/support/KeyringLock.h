#pragma once

// Locks the keyring's default collection, as a screen lock or a logout would,
// for the keyring tests on a private session bus. Header-only: only the test
// executables that link libsecret include it.

#include "platform/LibSecret.h"

#include <gtest/gtest.h>

namespace sonark::test {

inline void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    EXPECT_EQ(locked, 1) << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(collection);
    g_object_unref(service);
}

}  // namespace sonark::test
