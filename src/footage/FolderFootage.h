#pragma once

#include "footage/FootageSource.h"

#include <QSet>

namespace sonark {

// A footage or tracks folder on this computer or a drive.
class FolderFootage final : public FootageSource {
public:
    FolderFootage(SourceRow row, QSet<QString> nested, std::vector<SourceRow> others, FootageServices services,
                  bool dropboxWait);

    FootageListing list(std::stop_token stop) override;
    OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                     const FetchContext* fetch = nullptr) override;

    // The stored paths of the other enabled footage folders inside this one
    // (plain text, case-sensitive): the walk leaves them to their own sources.
    static QSet<QString> nestedSources(const SourceRow& row, const std::vector<SourceRow>& others);

    // The rows of a walk of `folder` with the online-only rows that the saved
    // Dropbox listing confirms made readable. Never throws: whatever is
    // missing leaves the rows as they are.
    std::vector<IndexWalk::Found> onlineOnlyFromDropbox(std::vector<IndexWalk::Found> rows, const QString& folder,
                                                        std::stop_token stop) const;

    // Reads the sound of an online-only file through Dropbox; Placeholder
    // with `problem` when the file is in no Dropbox folder here or Dropbox is
    // not connected.
    OpenedVideo openThroughDropbox(const ScanJob& job, const QString& path, const QString& problem,
                                   std::stop_token stop, const FetchContext* fetch = nullptr) const;

    // How a walk opens folders; tests refuse chosen ones (they run as root).
    FolderWalker::OpenFolder openFolder;

private:
    QStringList roots() const;
    QStringList drives() const;

    SourceRow row_;
    QSet<QString> nested_;
    std::vector<SourceRow> others_;
    FootageServices services_;
    bool dropboxWait_;
};

}  // namespace sonark
