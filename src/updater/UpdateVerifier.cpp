/*
 * Decides whether a downloaded package may be installed and leaves the accepted program in the
 * "Checked" folder. verifyAndStage() first tests the package as a file (size, digest, detached
 * signature), then unpacks it into a fresh folder, moves the program folder out of that and runs
 * checkApp() on it where it will stay. checkApp() tests identity and build, then the manifest's
 * signature, then the files against the manifest, so the digests are trusted only once the list
 * holding them is verified. Work inside folders goes through open descriptors rather than full
 * paths, and each refusal maps to one Failure.
 */
#include "updater/UpdateVerifier.h"

#include "foundation/OwnFolder.h"
#include "platform/CodeSignature.h"
#include "platform/ReleaseManifest.h"
#include "updater/PackageUnpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::UpdateVerifier {
namespace {

constexpr const char* unpackPrefix = "unpack-";
// The top folder is depth 0, so one at depth 64 is still read and one at 65 is refused. Each level
// of the recursion holds a descriptor open, and this bounds both.
constexpr int deepestFolder = 64;

// Closes its descriptor at the end of the scope. Not copyable, because two copies would close the
// same number twice.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(int value) : fd(value) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The names an earlier verification leaves in "Checked".
bool isCheckedName(const QByteArray& name) {
    // "unpack-" has 7 characters, so with the 8 that follow a matching name has 15, as in
    // "unpack-1A2B3C4D". The rule must stay in step with how verifyAndStage() makes the name, or
    // leftovers of a broken run would no longer be recognised.
    return name == stagedName || (name.startsWith(unpackPrefix) && name.size() == static_cast<qsizetype>(qstrlen(unpackPrefix)) + 8);
}

// A small regular file inside the folder `dirFd`, read without following a link.
std::optional<QByteArray> readSmallAt(int dirFd, const char* name, qint64 limit) {
    const OpenFile file(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The type and size come from the open descriptor, so they describe the very file that is read
    // below, even if the name is given to another one meanwhile.
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        return std::nullopt;
    QByteArray data(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < data.size()) {
        const ssize_t got = ::read(file.fd, data.data() + have, static_cast<size_t>(data.size() - have));
        if (got < 0 && errno == EINTR) continue;
        // An end of file before the expected size means the file shrank. Giving up here matters
        // because the rest of the buffer was never initialised.
        if (got <= 0) return std::nullopt;
        have += got;
    }
    return data;
}

// Every entry below the folder `dirFd` that is not a folder, by its path
// relative to the top; none when a folder cannot be read or the tree is
// deeper than any package of ours.
bool collectFiles(int dirFd, const QString& prefix, int depth, std::map<QString, OwnFolder::Entry>& out) {
    if (depth > deepestFolder) return false;
    const auto entries = listEntriesAt(dirFd);
    if (!entries) return false;
    for (const OwnFolder::Entry& entry : *entries) {
        const QString path = prefix + QFile::decodeName(entry.name);
        if (!S_ISDIR(entry.status.st_mode)) {
            // Links and special files are recorded too, not skipped: they then count as entries
            // and fail the comparison with the manifest.
            out[path] = entry;
            continue;
        }
        const OpenFile sub(::openat(dirFd, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The slash is added here, so a prefix is either empty or ends in one: "bin" becomes
        // "bin/", and a file in it "bin/sonark". An unreadable folder fails the whole walk, since
        // a partial list could hide an extra file.
        if (sub.fd < 0 || !collectFiles(sub.fd, path + u'/', depth + 1, out)) return false;
    }
    return true;
}

// Every file of the program is the one the signed manifest lists, with its
// digest and mode, and nothing else is there.
bool filesMatchManifest(int appFd, const ReleaseManifest& manifest) {
    std::map<QString, OwnFolder::Entry> found;
    if (!collectFiles(appFd, QString(), 0, found)) return false;
    // These two are taken out because checkApp() has already verified them by signature, and the
    // manifest's list is not expected to name them. Only these names at the top are exempt; a
    // "manifest.json" in a subfolder must be listed.
    found.erase(QStringLiteral("manifest.json"));
    found.erase(QStringLiteral("manifest.json.minisig"));
    // Equal counts catch an extra file, which the loop over the listed files alone would not
    // notice.
    if (found.size() != manifest.files.size()) return false;
    for (const auto& [path, listed] : manifest.files) {
        const auto it = found.find(path);
        // The mask 07777 keeps the setuid, setgid and sticky bits besides the permissions, so a
        // file listed as 0755 but found as 04755 is refused.
        if (it == found.end() || !S_ISREG(it->second.status.st_mode) ||
            static_cast<int>(it->second.status.st_mode & 07777) != listed.mode)
            return false;
        const OpenFile file(::openat(appFd, QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        // Opened by its path: no folder on the way may be a link either.
        if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || status.st_ino != it->second.status.st_ino) return false;
        // The digest is taken from the descriptor just checked, not by opening the path once more.
        const auto digest = CodeSignature::sha256HexOfOpenFile(file.fd);
        if (!digest || *digest != listed.sha256) return false;
    }
    return true;
}

// The package's detached signature: by the policy's key, over the file, and
// naming the feed's build and version.
bool packageSigned(const QString& package, const Latest& latest, const UpdatePolicy& policy) {
    const auto key = CodeSignature::parsePublicKey(policy.publicKey.toLatin1());
    const auto signature = CodeSignature::parseSignature(latest.signature.toUtf8());
    if (!key || !signature) return false;
    const auto comment = CodeSignature::parseComment(signature->trustedComment);
    // A valid signature for another release must not pass: one made for build 41 is refused when
    // the feed names build 42. The signature itself is checked last, as that has to go through the
    // whole package.
    if (!comment || comment->build != latest.build || comment->version != latest.version) return false;
    return CodeSignature::verifyFile(package, *signature, *key);
}

qint64 fileSize(const QString& path) {
    struct stat status {};
    // The -1 of a failed query cannot equal a promised size, because the caller has refused sizes
    // of 0 and below.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    return static_cast<qint64>(status.st_size);
}

}  // namespace

// These words are also what failureFromText() reads back by trying the entries of `allFailures`,
// so a new case needs both a word here and a place in that list.
QString toText(Failure failure) {
    switch (failure) {
    case Failure::host: return QStringLiteral("host");
    case Failure::download: return QStringLiteral("download");
    case Failure::status: return QStringLiteral("status");
    case Failure::size: return QStringLiteral("size");
    case Failure::sha: return QStringLiteral("sha");
    case Failure::mount: return QStringLiteral("mount");
    case Failure::contents: return QStringLiteral("contents");
    case Failure::bundleID: return QStringLiteral("bundleID");
    case Failure::older: return QStringLiteral("older");
    case Failure::version: return QStringLiteral("version");
    case Failure::signature: return QStringLiteral("signature");
    case Failure::notarized: return QStringLiteral("notarized");
    case Failure::copy: return QStringLiteral("copy");
    }
    return {};
}

std::optional<Failure> failureFromText(const QString& text) {
    for (const Failure f : allFailures)
        if (toText(f) == text) return f;
    return std::nullopt;
}

QString message(Failure failure, const QString& site) {
    switch (failure) {
    case Failure::host: return QStringLiteral("The download link wasn't Sonark's own address on ") + site + u'.';
    case Failure::download: return QStringLiteral("The connection stopped before the download finished.");
    case Failure::status: return site + QStringLiteral(" didn't send the update.");
    case Failure::size:
    case Failure::sha:
        return QStringLiteral("The download doesn't match what ") + site +
               QStringLiteral(" lists for it, so it was changed or cut short on the way.");
    case Failure::mount: return QStringLiteral("The download couldn't be opened.");
    case Failure::contents: return QStringLiteral("The download doesn't hold Sonark.");
    case Failure::bundleID: return QStringLiteral("The app in the download isn't Sonark.");
    case Failure::older: return QStringLiteral("The download isn't newer than the Sonark you have.");
    case Failure::version: return QStringLiteral("The download isn't the version ") + site + QStringLiteral(" lists.");
    case Failure::signature: return QStringLiteral("The app in the download isn't signed by Morva Records.");
    case Failure::notarized: return QStringLiteral("Apple hasn't approved the app in the download.");
    case Failure::copy: return QStringLiteral("There wasn't room on this computer to unpack the update.");
    }
    return {};
}

QString checkedFolder(const UpdatePolicy& policy) { return QDir::cleanPath(policy.folder + QStringLiteral("/Checked")); }

std::optional<QString> sha256Hex(const QString& path) { return CodeSignature::sha256Hex(path); }

void removeApp(const QString& path) {
    const QFileInfo info(path);
    // The entry is removed relative to its open parent folder. When the parent cannot be opened
    // nothing is removed, and the caller is not told.
    const OpenFile parent(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd >= 0) removeEntryAt(parent.fd, QFile::encodeName(info.fileName()));
}

// The order of the checks fixes which failure is reported when several apply. Before the signature
// is verified the manifest's fields are mere claims, but they are used only to refuse, so reading
// them early lets nothing through.
std::optional<Failure> checkApp(const QString& app, const Latest& latest, qint64 current, const UpdatePolicy& policy) {
    const OpenFile appFd(::open(QFile::encodeName(app).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto manifestBytes =
        appFd.fd < 0 ? std::nullopt : readSmallAt(appFd.fd, "manifest.json", ReleaseManifest::maxBytes);
    const auto manifest = manifestBytes ? ReleaseManifest::parse(*manifestBytes) : std::nullopt;
    // An unreadable manifest names no program: the identity check fails first.
    if (!manifest || policy.id.isEmpty() || manifest->id != policy.id) return Failure::bundleID;
    // With build 41 running and 42 in the feed, a manifest saying 41 is older, 43 gets past this
    // line but fails the next as a wrong version, and 42 passes both. A running build of 0 or less
    // is unknown, so nothing can count as newer.
    if (current <= 0 || manifest->build <= current) return Failure::older;
    if (manifest->build != latest.build || manifest->version != latest.version) return Failure::version;

    const auto key = CodeSignature::parsePublicKey(policy.publicKey.toLatin1());
    const auto signatureText = readSmallAt(appFd.fd, "manifest.json.minisig", 16 * 1024);
    const auto signature = signatureText ? CodeSignature::parseSignature(*signatureText) : std::nullopt;
    // Verified over the same bytes that were parsed above. Reading the file again here could check
    // a different text from the one whose fields are used.
    if (!key || !signature || !CodeSignature::verifyBytes(*manifestBytes, *signature, *key)) return Failure::signature;
    const auto comment = CodeSignature::parseComment(signature->trustedComment);
    // The signature's comment must name the manifest's own build and version, which were matched
    // with the feed's above.
    if (!comment || comment->build != manifest->build || comment->version != manifest->version)
        return Failure::signature;
    if (!filesMatchManifest(appFd.fd, *manifest)) return Failure::signature;
    return std::nullopt;
}

Result verifyAndStage(const QString& package, const Latest& latest, qint64 current, const UpdatePolicy& policy) {
    // What the feed promised, all before anything is unpacked.
    if (latest.size <= 0 || fileSize(package) != latest.size) return {Failure::size, {}};
    const auto digest = sha256Hex(package);
    // The feed may write its digest in capitals: "AB12" is compared as "ab12". An empty one is
    // refused instead of being taken as nothing to check.
    if (!digest || latest.sha256.isEmpty() || *digest != latest.sha256.toLower()) return {Failure::sha, {}};
    if (!packageSigned(package, latest, policy)) return {Failure::signature, {}};

    // "Checked": ours, 0700; a link in its place is removed as a link. What
    // an earlier run left in it goes.
    const OwnFolder checked = OwnFolder::claim(checkedFolder(policy), isCheckedName);
    if (!checked.isOurs()) return {Failure::copy, {}};
    // Clearing an earlier staged program also makes way for the rename below, which cannot replace
    // a folder that has something in it.
    for (const OwnFolder::Entry& entry : checked.entries())
        if (isCheckedName(entry.name)) checked.remove(entry.name);

    // The first 8 characters of a UUID are its first group, so "3f2a9c1e-..." gives
    // "unpack-3F2A9C1E".
    const QByteArray unpackName =
        unpackPrefix + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).left(8).toUpper();
    if (::mkdirat(checked.handle(), unpackName.constData(), 0700) != 0) return {Failure::copy, {}};
    // Used for failures from here on, whatever stage was reached: it clears both the unpacked
    // remains and a program already moved into place.
    const auto fail = [&](Failure failure) {
        checked.remove(unpackName);
        checked.remove(stagedName);
        return Result{failure, {}};
    };
    {
        // The block closes this descriptor before the unpack folder is removed on the successful
        // path.
        const OpenFile unpackFd(
            ::openat(checked.handle(), unpackName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (unpackFd.fd < 0) return fail(Failure::copy);
        switch (PackageUnpacker::unpack(package, unpackFd.fd)) {
        case PackageUnpacker::Outcome::refused: return fail(Failure::mount);
        case PackageUnpacker::Outcome::noRoom: return fail(Failure::copy);
        case PackageUnpacker::Outcome::unpacked: break;
        }
        struct stat status {};
        // The link itself is examined, not its target, so a package whose top entry is a link by
        // that name is refused as not holding the program.
        if (::fstatat(unpackFd.fd, stagedName, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            return fail(Failure::contents);
        // Both folders lie in "Checked", so this moves the tree without copying it. Only the
        // program folder is taken; whatever else the package held beside it goes with the unpack
        // folder below.
        if (::renameat(unpackFd.fd, stagedName, checked.handle(), stagedName) != 0) return fail(Failure::copy);
    }
    checked.remove(unpackName);
    const QString staged = checked.path() + u'/' + QLatin1String(stagedName);
    // Runs after the move, so what is checked is the copy at the path that is returned.
    if (const auto failure = checkApp(staged, latest, current, policy)) {
        removeApp(staged);
        return fail(*failure);
    }
    return {std::nullopt, staged};
}

}  // namespace sonark::UpdateVerifier
