#pragma once

// Helpers of the keyring tests on a private session bus. Header-only: only the
// test executables that link libsecret include it.

#include "platform/LibSecret.h"

#include <QByteArrayList>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::test {

// Locks the default collection, as a screen lock or a logout would.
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

// Expects that no file under HOME holds any of the secrets in the clear (the
// keyring may have written only its encrypted file); the files searched.
inline int expectNoHomeFileHolds(const QByteArrayList& secrets) {
    int files = 0;
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        ++files;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& secret : secrets)
            EXPECT_FALSE(bytes.contains(secret)) << file.fileName().toStdString() << " holds " << secret.size()
                                                 << " secret bytes";
    }
    return files;
}

}  // namespace sonark::test
