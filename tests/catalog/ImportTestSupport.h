#pragma once

#include "catalog/import/ImportPlan.h"
#include "core/Rows.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "media/testing/MediaFixtures.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace sonark::test {

// A library, a tracks folder registered as a source, and a folder for the
// catalog's copies, all in one temporary folder; the short bar lowered for
// the test's short fixtures and put back afterwards.
class ImportTest : public ::testing::Test {
protected:
    ImportTest() {
        root = dir.file(QStringLiteral("Label Tracks"));
        store = dir.file(QStringLiteral("Store"));
        QDir().mkpath(root);
        QDir().mkpath(store);
        source.id = QStringLiteral("tracks1");
        source.kind = SourceRow::Kind::trackFolder;
        source.name = QStringLiteral("Label Tracks");
        source.path = root;
        source.addedAt = 1;
        index->sources().saveSource(source);
        savedBar = CatalogImporter::shortSeconds();
    }
    ~ImportTest() override { CatalogImporter::setShortSeconds(savedBar); }

    // Writes a sound file below the tracks folder; returns its path.
    QString write(const QString& relPath, const Sound& sound, MediaFixtures::Kind kind = MediaFixtures::Kind::wav,
                  const std::vector<std::pair<std::string, std::string>>& tags = {}) {
        const QString path = root + u'/' + relPath;
        QDir().mkpath(QFileInfo(path).path());
        MediaFixtures::writeAudio(path.toStdString(), sound, kind, tags);
        return path;
    }

    // Distinct sounds that the engine signs: a chord of three notes above `base`.
    static Sound music(double base, double seconds, int rate = 22050) {
        return MediaFixtures::chord({base, base * 1.26, base * 1.5}, seconds, rate);
    }

    CatalogImporter::Candidate candidate(const QString& relPath, bool anyway = false) const {
        const QString path = root + u'/' + relPath;
        const QFileInfo info(path);
        return {path, relPath, info.size(), static_cast<double>(info.lastModified().toSecsSinceEpoch()), anyway};
    }

    // The plan of the whole tracks folder, walked in relPath order.
    CatalogImporter::Plan planFolder() const {
        QList<CatalogImporter::WalkedFile> walked;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            walked.append({path, QDir(root).relativeFilePath(path), info.size(),
                           static_cast<double>(info.lastModified().toSecsSinceEpoch()), std::nullopt});
        }
        std::sort(walked.begin(), walked.end(), [](const auto& a, const auto& b) { return a.relPath < b.relPath; });
        return CatalogImporter::plan(walked, root, false, {});
    }

    // The folder's files beside the marker that makes it ours.
    QStringList storedCopies() const {
        QStringList names = QDir(store).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral(".sonark-folder"));
        return names;
    }

    FreshLibrary library;
    TempDir& dir = library.dir;
    FakeClock& clock = library.clock;
    std::shared_ptr<Index>& index = library.index;
    QString root;
    QString store;
    SourceRow source;
    double savedBar = 45;
};

}  // namespace sonark::test
