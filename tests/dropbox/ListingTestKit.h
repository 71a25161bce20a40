#pragma once

// What the listing tests share: a clean "Dropbox Listings" and registry for
// each test, entries and videos made in one line, and a count of the listing
// notifications.

#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/DropboxListingEvents.h"
#include "dropbox/listing/ListingLive.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace sonark::test {

namespace listing = dropbox::DropboxListing;

// Every test starts from no saved listings and an idle registry.
class ListingTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        QDir(listing::folderPath()).removeRecursively();
        QFile::remove(listing::folderPath());  // a link left by a test
        listing::stopAll();
    }
    static QString fileOf(const QString& key) { return listing::folderPath() + u'/' + listing::fileName(key); }
    static QByteArray bytesOf(const QString& key) {
        QFile file(fileOf(key));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QString& key, const QByteArray& bytes) {
        QDir().mkpath(listing::folderPath());
        QFile file(fileOf(key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// Counts the listing notifications while it lives (emitted on the test's
// thread, so a direct connection sees them at once).
class EventCount {
public:
    EventCount() {
        auto& events = dropbox::DropboxListingEvents::shared();
        changedConnection_ = QObject::connect(&events, &dropbox::DropboxListingEvents::changed, [this] { ++changed; });
        carriedConnection_ = QObject::connect(&events, &dropbox::DropboxListingEvents::carriedOn,
                                              [this](const QString&) { ++carriedOn; });
    }
    ~EventCount() {
        QObject::disconnect(changedConnection_);
        QObject::disconnect(carriedConnection_);
    }
    std::atomic<int> changed{0};
    std::atomic<int> carriedOn{0};

private:
    QMetaObject::Connection changedConnection_;
    QMetaObject::Connection carriedConnection_;
};

// A file entry as Dropbox lists it: the lower-case path from the display path.
inline DropboxEntry fileEntry(const QString& display, const QString& id, qint64 size = 1000) {
    DropboxEntry e;
    e.id = id;
    e.name = display.mid(display.lastIndexOf(u'/') + 1);
    e.pathDisplay = display;
    e.pathLower = display.toLower();
    e.size = size;
    e.rev = QStringLiteral("rev-") + id;
    e.contentHash = QStringLiteral("hash-") + id;
    e.modified = 1.7e9;
    e.serverModified = 1.7e9 + 5;
    return e;
}

inline DropboxEntry deletedEntry(const QString& path) {
    DropboxEntry e;
    e.isDeleted = true;
    e.name = path.mid(path.lastIndexOf(u'/') + 1);
    e.pathLower = path.toLower();
    e.pathDisplay = e.pathLower;
    return e;
}

inline DropboxEntry folderEntry(const QString& path) {
    DropboxEntry e;
    e.isFolder = true;
    e.id = QStringLiteral("id:folder") + path;
    e.name = path.mid(path.lastIndexOf(u'/') + 1);
    e.pathLower = path.toLower();
    e.pathDisplay = path;
    return e;
}

// A listing of the given videos (by path, id "id:" + the path), complete.
inline listing::State stateWith(const QString& folder, const QStringList& paths, std::optional<double> listedAt) {
    listing::State s;
    s.folder = listing::normalizedFolder(folder);
    s.complete = true;
    s.listedAt = listedAt;
    s.markers = QSet<QString>();
    for (const QString& path : paths) {
        listing::Video v;
        v.id = QStringLiteral("id:") + path;
        v.name = path.mid(path.lastIndexOf(u'/') + 1);
        v.path = path.toLower();
        v.display = path;
        v.size = 1000;
        s.videos.insert(v.id, v);
    }
    return s;
}

}  // namespace sonark::test
