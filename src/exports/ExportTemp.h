#pragma once

// The private folder where movies are made before they are moved to where the
// user asked for them. It lives in the user's cache folder, not the shared
// temporary folder, where another user could plant a link or read the clips:
// it is ours and 0700, replaced by a fresh one when it is a link, not a
// folder or not ours, and its files are always new files made without
// following links. One instance per running program (its AppServices); any
// thread.

#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

struct stat;

namespace sonark {
class OwnFolder;
}

namespace sonark {

class ExportTemp {
public:
    // Leftovers older than this (seconds) go at first use.
    static constexpr double leftoverAge = 24 * 3600;

    // "$XDG_CACHE_HOME/Sonark/Export" (else "~/.cache/Sonark/Export"); for
    // a library chosen by -dataDir, the environment, tests or the tool, its
    // "Export Temp" folder.
    static QString defaultFolder();

    // `ours`: whether a folder's status shows it belongs to this user (by
    // default its owner is the effective user); `now`: seconds since 1970.
    explicit ExportTemp(QString folder = defaultFolder(), std::function<bool(const struct stat&)> ours = {},
                        std::function<double()> now = {});

    // The folder, made private and cleared of old leftovers on first use;
    // none when it cannot be made.
    std::optional<QString> exportTempFolder();

    // A new empty file (0600) named `name` in the folder, made by this call.
    // When that name is taken or was handed out before in this run, the file
    // goes into a new subfolder named by 8 random characters. None when `name`
    // is not one path component or nothing can be made.
    std::optional<QString> exportTempFile(const QString& name);

private:
    static bool isOwnName(const QByteArray& name);
    bool prepare();
    void removeLeftovers(const OwnFolder& folder);

    const QString folder_;
    const std::function<bool(const struct stat&)> ours_;
    const std::function<double()> now_;
    std::mutex lock_;  // guards what follows; held across the few disk calls of one claim
    bool prepared_ = false;
    QSet<QString> claimed_;
};

}  // namespace sonark
