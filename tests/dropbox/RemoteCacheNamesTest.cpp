// Removing a source finds the plan and partial files the reader wrote for its
// videos: the names the index computes are the keys the reader used.
#include "dropbox/remote/DropboxPlans.h"
#include "index/RemoteKeys.h"
#include "RemoteTestKit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::cache_names_test {

namespace Plans = dropbox::DropboxPlans;

TEST(RemoteCacheNames, NameTheFilesTheReaderWrote) {
    Plans::forgetMemory();
    struct Row {
        const char* id;
        QString target;  // what the reader reads
    };
    const Row rows[] = {
        {"d:src1:/clients/a.mov", QStringLiteral("/clients/a.mov")},
        {"l:src2:AbC", QStringLiteral("l:src2:AbC")},
    };
    const test::Bytes file = test::fastStart();
    const test::Bytes ftyp = test::ftypBox();
    const test::Bytes moov(file.begin() + qsizetype(ftyp.size()), file.end() - 208);
    const auto plan =
        std::make_shared<const RemoteAudio::Prepared>(RemoteAudio::planFromMoov(1000, ftyp, moov, 8, 1 << 20));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // The reader's key: the target, and the length + "|" + the version
        // tag (size + "|" + whole seconds of the modification time).
        const QString key = Plans::cacheKey(row.target, QStringLiteral("1000|1000|99"));
        Plans::save(key, plan);
        Plans::keepPartial(key, {{0, 4}}, {{0, QByteArray("abcd")}});
        const QStringList names = remoteCacheNames(QString::fromLatin1(row.id), 1000, 99.7);
        ASSERT_TRUE(names.contains(key));
        EXPECT_TRUE(QFile::exists(Plans::plansFolder() + u'/' + key + QStringLiteral(".plan")));
        EXPECT_TRUE(QFile::exists(Plans::partialFolder() + u'/' + key + QStringLiteral(".partial")));
        // Without a version the reader's key is the second name.
        EXPECT_EQ(names.value(1), Plans::cacheKey(row.target, QStringLiteral("1000|")));
    }
    Plans::forgetMemory();
}

}  // namespace sonark::cache_names_test
