// The path stored for a shared-link source is only a marker: the model's
// callers that watch, reveal or look for a source's folder pass a link row by,
// and nothing of it is looked up on the disk.
#include "core/DropboxFailure.h"
#include "dropbox/listing/DropboxListing.h"
#include "footage/FolderWatcher.h"
#include "index/IndexSources.h"
#include "links/LinkFootage.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "model/scan/ListingPass.h"
#include "support/LibraryFixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

class LinkPath : public test::LibraryTest {
protected:
    LinkPath() {
        kit.services.folderWatchers = [this](std::map<QString, QString> roots, double settle,
                                             std::function<void(const QSet<QString>&)> onChange) {
            made.push_back(roots);
            return std::make_shared<FolderWatcher>(std::move(roots), settle, std::move(onChange));
        };
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
        footagePath = dir.file(QStringLiteral("footage"));
        QDir().mkpath(footagePath);
        addSource(QStringLiteral("f"), QStringLiteral("videos"), 1, true, footagePath);
        addSource(QStringLiteral("l-1a2b3c4d"), QStringLiteral("link"), 2, true, linkPath);
        const std::vector<SourceRow> rows = index->sources().all();
        writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
    }
    SourceRow linkRow() const {
        for (const SourceRow& row : model->sources())
            if (row.kind == SourceRow::Kind::dropboxLink) return row;
        return {};
    }

    const QString linkPath = links::LinkFootage::placeholderPath(QStringLiteral("Shoot"));
    test::ModelKit kit;
    Clock::Override useClock{kit.clock};
    std::vector<std::map<QString, QString>> made;
    std::unique_ptr<AppModel> model;
    QString footagePath;
};

TEST_F(LinkPath, WatchingAndRevealingPassALinkRowBy) {
    ASSERT_EQ(linkRow().path, linkPath);

    model->watchFolders();
    ASSERT_TRUE(waitUntil([&] { return model->watcher != nullptr; }));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::map<QString, QString>{{QDir::cleanPath(footagePath), QStringLiteral("f")}}));

    // The source: its link opens in the browser (none is known here), its
    // marker path is never shown.
    model->revealSource(linkRow());
    // A find in a link video and in a folder: only the folder's file is looked for.
    test::writeFile(footagePath + QStringLiteral("/a.mov"));
    Clip clip;
    clip.videoID = QStringLiteral("l:l-1a2b3c4d:id:1");
    clip.sourceKind = SourceRow::Kind::dropboxLink;
    clip.sourcePath = linkPath;
    clip.relPath = QStringLiteral("a.mov");
    clip.copies = {ClipCopy{clip.videoID, QStringLiteral("l-1a2b3c4d"), SourceRow::Kind::dropboxLink, linkPath,
                            QStringLiteral("a.mov"), QStringLiteral("a.mov"), 1},
                   ClipCopy{QStringLiteral("v2"), QStringLiteral("f"), SourceRow::Kind::videoFolder, footagePath,
                            QStringLiteral("a.mov"), QStringLiteral("a.mov"), 1}};
    auto task = model->revealClipFiles(clip);
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(kit.desktop->reveals, (QList<QStringList>{{footagePath + QStringLiteral("/a.mov")}}));
    for (const QString& opened : kit.desktop->opened) EXPECT_FALSE(opened.contains(QStringLiteral("/Volumes/")));
}

// A link that was never walked has no listing yet: the listing pass gives it
// no problem text of its own (the link's walk says what is wrong, if anything).
TEST_F(LinkPath, ANeverWalkedLinkGetsNoProblemFromTheListingPass) {
    EXPECT_EQ(ListingPass::failureProblem(linkRow(), dropbox::DropboxListing::NotYet()), std::nullopt);
    EXPECT_EQ(ListingPass::failureProblem(linkRow(), DropboxFailure(DropboxFailure::Kind::linkGone)),
              DropboxFailure::userTextOf(DropboxFailure::Kind::linkGone));
}

}  // namespace
}  // namespace sonark
