// The memory and disk cache of read plans, and the plan file's format.
#include "dropbox/remote/DropboxPlans.h"

#include "dropbox/remote/RemoteAudio.h"
#include "core/FileNames.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/CurrentStop.h"

#include <QDateTime>
#include <QHash>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVariantMap>

#include <algorithm>
#include <deque>
#include <mutex>
#include <sys/stat.h>

namespace sonark::dropbox::DropboxPlans {

namespace {

// Only the first four characters are written and compared, not the closing zero.
constexpr char kMagic[] = "SNKP";
// decodeKept refuses any other number, so raising this with a change of layout makes old files
// read as absent plans.
constexpr std::uint8_t kVersion = 1;

// The plans in memory. A leaf lock; plans dropped from memory are freed after
// it is released.
struct Memory {
    // Guards all the members below, the links included.
    std::mutex lock;
    QHash<QString, Plan> plans;
    // Holds exactly the keys of `plans`, each once. remember relies on this when it looks up the
    // front key without checking that it was found.
    std::deque<QString> order;  // first put in first
    // The sum of weight() over `plans`; links are not counted.
    std::int64_t bytes = 0;
    // The read links by linkKey, dated by the wall clock.
    struct Link {
        QUrl url;
        qint64 size = 0;
        double at = 0;
    };
    QHash<QString, Link> links;
};

// Created on first use and never destroyed, so code still running during exit finds it alive.
Memory& memory() {
    static auto* m = new Memory;
    return *m;
}

// Counts only the bulky buffers. It must give the same number when a plan enters and when it
// leaves, or `bytes` would drift.
std::int64_t weight(const RemoteAudio::Prepared& p) {
    return std::int64_t(p.moov.size() + p.ftyp.size() + p.kids.size() * sizeof(RemoteAudio::Box) +
                        p.chunks.size() * sizeof(RemoteAudio::Track::Chunk));
}

// Puts a plan in memory, then drops the oldest until both limits hold. A plan heavier than
// kMemoryBytes on its own pushes out everything, itself included; callers are unharmed, as they
// hold their own share.
void remember(const QString& key, Plan plan) {
    // Must stay declared above the guard: locals are destroyed in reverse order, so the lock is
    // released first.
    std::vector<Plan> dropped;  // freed outside the lock
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    m.bytes += weight(*plan);
    if (const auto it = m.plans.find(key); it != m.plans.end()) {
        m.bytes -= weight(**it);
        // A replaced key keeps its old place in `order`, so saving a plan again does not make it
        // live longer.
        dropped.push_back(std::exchange(*it, std::move(plan)));
    } else {
        m.order.push_back(key);
        m.plans.insert(key, std::move(plan));
    }
    while (!m.order.empty() && (m.order.size() > kMemoryPlans || m.bytes > kMemoryBytes)) {
        const auto it = m.plans.find(m.order.front());
        m.bytes -= weight(**it);
        dropped.push_back(std::move(*it));
        m.plans.erase(it);
        m.order.pop_front();
    }
}

// For "plan", the name of 24 lowercase hex digits plus ".plan" matches, and so does that name plus
// ".a1B2c3". Accepting the temporaries lets prune clear those that an interrupted write left
// behind.
bool isCacheName(const QByteArray& name, const char* extension) {
    // A file of ours, or an atomic write's temporary beside it.
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{24}\\.([a-z]+)(\\.[A-Za-z0-9]{6})?$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(name));
    return match.hasMatch() && match.captured(1) == QLatin1String(extension);
}

bool isPlanName(const QByteArray& name) { return isCacheName(name, "plan"); }
bool isPartialName(const QByteArray& name) { return isCacheName(name, "partial"); }

// Writes `bytes` atomically as `name` in our folder at `path` (made 0700 when
// missing). False when the folder is not ours or the write failed.
bool writeInto(const QString& path, const OwnFolder::Names& ours, const QString& name, const QByteArray& bytes) {
    // `name` goes into the path as it is, so callers check the key with isKey first.
    const OwnFolder folder = OwnFolder::claim(path, ours);
    if (!folder.isOurs()) return false;
    // Writes to a temporary and renames it on commit, so a reader sees the old file or the new
    // one, and a failed write leaves the old one in place.
    QSaveFile file(folder.path() + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Removes `name` from our folder at `path`; a missing folder is not made.
void removeFrom(const QString& path, const OwnFolder::Names& ours, const QString& name) {
    struct stat status {};
    // Claiming the folder would create it, so a missing one ends the call here.
    if (::lstat(fileSystemName(path).constData(), &status) != 0) return;
    const OwnFolder folder = OwnFolder::claim(path, ours);
    if (folder.isOurs()) folder.remove(name.toLatin1());
}

// Most significant byte first: 0x0102 in two bytes shifts by 8, then 0, and appends 01 02.
void putBig(QByteArray& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xff));
}

// Reads `count` bytes big-endian; none past the end.
std::optional<std::uint64_t> getBig(QIODevice& in, int count) {
    // Room for eight bytes, so `count` must not exceed 8.
    char buffer[8];
    if (in.read(buffer, count) != count) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | std::uint8_t(buffer[i]);
    return value;
}

// A u32 length and that many bytes, the length checked against what is left
// and against the largest the planner keeps.
std::optional<std::vector<std::uint8_t>> getBlock(QIODevice& in, std::int64_t largest) {
    const std::optional<std::uint64_t> length = getBig(in, 4);
    // Checked before the buffer is allocated, so a damaged length cannot ask for up to 4 GB. The
    // value comes from four bytes and therefore fits the signed type.
    if (!length || std::int64_t(*length) > largest || std::int64_t(*length) > in.size() - in.pos())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(*length);
    if (in.read(reinterpret_cast<char*>(bytes.data()), qint64(*length)) != qint64(*length)) return std::nullopt;
    return bytes;
}

QString partialName(const QString& key) { return key + QStringLiteral(".partial"); }

QString planFile(const QString& key) { return plansFolder() + u'/' + key + QStringLiteral(".plan"); }

}  // namespace

// Keys become file names, and this shape leaves no room for a slash or a dot. Capital hex digits
// are refused, in line with isCacheName.
bool isKey(const QString& key) {
    if (key.size() != 24) return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

QString plansFolder() { return MacPaths::base() + QStringLiteral("/Dropbox Plans"); }
QString partialFolder() { return MacPaths::base() + QStringLiteral("/Dropbox Partial"); }

// Lays out magic, version, length, header, then two blocks with their sizes in front. With 24
// bytes of ftyp and 1,000 of moov the file has 4+1+8+1+4+24+4+1000 = 1,046 bytes. None when a
// value would not fit its field or decodeKept would refuse the header.
std::optional<QByteArray> encodeKept(const Kept& kept) {
    constexpr std::uint64_t u32max = 0xffff'ffffu;
    if (kept.length < 0 || (kept.header != 8 && kept.header != 16) || kept.ftyp.size() > u32max ||
        kept.moov.size() > u32max)
        return std::nullopt;
    QByteArray out(kMagic, 4);
    putBig(out, kVersion, 1);
    putBig(out, std::uint64_t(kept.length), 8);
    putBig(out, std::uint64_t(kept.header), 1);
    putBig(out, kept.ftyp.size(), 4);
    out.append(reinterpret_cast<const char*>(kept.ftyp.data()), qsizetype(kept.ftyp.size()));
    putBig(out, kept.moov.size(), 4);
    out.append(reinterpret_cast<const char*>(kept.moov.data()), qsizetype(kept.moov.size()));
    return out;
}

// Reads the fields in the order encodeKept wrote them, and accepts the file only if it ends
// exactly after the second block.
std::optional<Kept> decodeKept(QIODevice& in) {
    char magic[4];
    if (in.read(magic, 4) != 4 || !std::equal(magic, magic + 4, kMagic)) return std::nullopt;
    const auto version = getBig(in, 1);
    const auto length = getBig(in, 8);
    const auto header = getBig(in, 1);
    // The length is compared while still unsigned; above INT64_MAX it would turn negative in the
    // cast below.
    if (!version || *version != kVersion || !length || *length > std::uint64_t(INT64_MAX) || !header ||
        (*header != 8 && *header != 16))
        return std::nullopt;
    Kept kept;
    kept.length = std::int64_t(*length);
    kept.header = std::int64_t(*header);
    auto ftyp = getBlock(in, RemoteAudio::kMaxFtypBytes);
    if (!ftyp) return std::nullopt;
    auto moov = getBlock(in, RemoteAudio::kMaxMoovBytes);
    if (!moov || in.pos() != in.size()) return std::nullopt;
    kept.ftyp = std::move(*ftyp);
    kept.moov = std::move(*moov);
    return kept;
}

// Tries memory, then the plan file, whose plan is rebuilt from its raw parts and put in memory.
// Null means that the caller has to plan afresh.
Plan load(const QString& key, std::int64_t cap) {
    {
        Memory& m = memory();
        std::lock_guard guard(m.lock);
        if (const auto it = m.plans.constFind(key); it != m.plans.cend()) return *it;
    }
    // Tested after the memory lookup, because save keeps a plan under any key in memory but writes
    // a file only for a proper one.
    if (!isKey(key)) return nullptr;
    std::optional<Kept> kept;
    {
        // The inner scope closes the file before the plan is parsed or its file removed.
        QFile file(planFile(key));
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        kept = decodeKept(file);
    }
    if (!kept) return nullptr;  // left in place: a later save replaces it, the prune ends it
    Plan plan;
    try {
        plan = std::make_shared<const RemoteAudio::Prepared>(RemoteAudio::planFromMoov(
            kept->length, std::move(kept->ftyp), std::move(kept->moov), kept->header, cap));
    } catch (const RemoteAudio::Failure&) {
        // The next read plans from the network, meets the same failure and reports it.
        removeFrom(plansFolder(), isPlanName, key + QStringLiteral(".plan"));
        return nullptr;
    }
    // Done without holding the lock from the lookup. Two threads may load the same key at once;
    // the later plan then replaces the earlier, and both remain usable.
    remember(key, plan);
    return plan;
}

// Memory comes first, so the plan serves this process even if encoding or writing fails. A failed
// write is not reported.
void save(const QString& key, Plan plan) {
    if (!plan) return;
    remember(key, plan);
    if (!isKey(key)) return;
    const std::optional<QByteArray> bytes = encodeKept({plan->length, plan->moovHeader, plan->ftyp, plan->moov});
    if (!bytes) return;
    writeInto(plansFolder(), isPlanName, key + QStringLiteral(".plan"), *bytes);
    prune(plansFolder(), kPlansMaxBytes, kPlansMaxAge);
}

// Serves both cache folders, hence both name patterns in the claim. Files go oldest first: with
// sizes 40, 30 and 50 and a maximum of 100, the total of 120 falls to 80 after the first, and the
// other two stay unless they are too old.
void prune(const QString& path, std::int64_t maxBytes, double maxAge) {
    const OwnFolder folder =
        OwnFolder::claim(path, [](const QByteArray& name) { return isPlanName(name) || isPartialName(name); });
    struct File {
        QByteArray name;
        std::int64_t size;
        double modified;
    };
    std::vector<File> files;
    for (const OwnFolder::Entry& entry : folder.entries()) {
        if (S_ISDIR(entry.status.st_mode)) continue;
        files.push_back({entry.name, std::int64_t(entry.status.st_size),
                         double(entry.status.st_mtim.tv_sec) + double(entry.status.st_mtim.tv_nsec) / 1e9});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.modified < b.modified; });
    std::int64_t total = 0;
    for (const File& file : files) total += file.size;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (const File& file : files) {
        // A file stays only if the total fits and its age does; failing either one removes it.
        if (total <= maxBytes && now - file.modified <= maxAge) continue;
        folder.remove(file.name);
        total -= file.size;
    }
}

// A copy, oldest first, taken under the lock, so the caller can walk it freely.
std::vector<QString> memoryKeys() {
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    return {m.order.begin(), m.order.end()};
}

void forgetMemory() {
    // Takes over the plans and, being declared before the guard, frees them once the lock is
    // released. The links and the files on disk stay.
    QHash<QString, Plan> dropped;
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    dropped.swap(m.plans);
    m.order.clear();
    m.bytes = 0;
}

// --- Partial reads -------------------------------------------------------

void keepPartial(const QString& key, const std::vector<RemoteAudio::Range>& ranges, const Bodies& bodies) {
    if (!isKey(key)) return;
    // A body that does not fill its range exactly would shift every later body.
    std::vector<std::size_t> pieces;
    for (const auto& [index, body] : bodies)
        if (index < ranges.size() && body.size() == ranges[index].length()) pieces.push_back(index);
    // With nothing worth keeping, an earlier partial file for this key is left as it is.
    if (pieces.empty()) return;
    QByteArray bytes;
    // A count, a table of lower and upper bounds, then the bodies in table order. Pieces of 50 and
    // 20 bytes give a table end at 8 + 2*16 = 40, bodies at 40 and 90, and a file of 110 bytes.
    putBig(bytes, pieces.size(), 8);
    for (const std::size_t index : pieces) {
        putBig(bytes, std::uint64_t(ranges[index].lower), 8);
        putBig(bytes, std::uint64_t(ranges[index].upper), 8);
    }
    for (const std::size_t index : pieces) bytes += bodies.at(index);
    const bool written = writeInto(partialFolder(), isPartialName, partialName(key), bytes);
    prune(partialFolder(), kPartialMaxBytes, kPartialMaxAge);
    journal(QStringLiteral("dropbox.partialKept"), {{QStringLiteral("pieces"), qint64(pieces.size())},
                                                    {QStringLiteral("of"), qint64(ranges.size())},
                                                    {QStringLiteral("kb"), qint64(bytes.size() / 1000)},
                                                    {QStringLiteral("written"), written ? "yes" : "no"}});
}

// Finds bodies by their byte bounds rather than their index, so they can still be used when the
// new plan numbers its ranges differently. Any damage gives an empty result, never part of one.
Bodies decodePartial(QIODevice& in, const std::vector<RemoteAudio::Range>& ranges) {
    const qint64 size = in.size();
    const std::optional<std::uint64_t> count = getBig(in, 8);
    // The limit on the count comes first; it keeps the multiplication that follows from
    // overflowing.
    if (!count || *count > kMaxPieces || qint64(8 + 16 * *count) > size) return {};
    // The whole table first: every piece checked and the bodies' sum held
    // against the file's size before a single body is read.
    std::vector<RemoteAudio::Range> table;
    table.reserve(*count);
    qint64 bodiesLeft = size - qint64(8 + 16 * *count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto lower = getBig(in, 8);
        const auto upper = getBig(in, 8);
        if (!lower || !upper) return {};
        const RemoteAudio::Range piece{std::int64_t(*lower), std::int64_t(*upper)};
        // A bound above INT64_MAX turns negative in the cast and is caught here. Once 0 <= lower <
        // upper holds, the length cannot overflow.
        if (piece.lower < 0 || piece.lower >= piece.upper || piece.length() > bodiesLeft) return {};
        bodiesLeft -= piece.length();
        table.push_back(piece);
    }
    std::map<std::int64_t, std::size_t> wanted;  // lower → index; a later range wins
    for (std::size_t i = 0; i < ranges.size(); ++i) wanted[ranges[i].lower] = i;
    Bodies found;
    qint64 cursor = in.pos();
    for (const RemoteAudio::Range& piece : table) {
        const auto it = wanted.find(piece.lower);
        // Both bounds must agree; a piece that starts alike but ends elsewhere is passed over.
        if (it != wanted.end() && ranges[it->second].upper == piece.upper) {
            QByteArray body(piece.length(), Qt::Uninitialized);
            if (!in.seek(cursor) || in.read(body.data(), piece.length()) != piece.length()) return {};
            found[it->second] = std::move(body);
        }
        // Moves on for unwanted pieces too, as each later body's position depends on all the
        // lengths before it.
        cursor += piece.length();
    }
    return found;
}

Bodies loadPartial(const QString& key, const std::vector<RemoteAudio::Range>& ranges) {
    if (!isKey(key)) return {};
    QFile file(partialFolder() + u'/' + partialName(key));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return decodePartial(file, ranges);
}

void dropPartial(const QString& key) {
    if (isKey(key)) removeFrom(partialFolder(), isPartialName, partialName(key));
}

// --- Read links ----------------------------------------------------------

QString linkKey(const QString& target, const QString& version) { return target + u'|' + version; }

// One set of turns for the process, so kLinkTurns holds across all callers of link().
const std::shared_ptr<Turns>& linkTurns() {
    static const std::shared_ptr<Turns> turns = Turns::make(kLinkTurns);
    return turns;
}

// Answers from memory while the link is younger than kLinkLife, with no duration, which tells the
// caller that no request was made. Otherwise it takes a turn, then a window slot, asks for a link
// and stores it.
ReadLink link(const QString& target, const QString& version, Dropbox& dropbox, std::stop_token stop,
              RequestWindow& window) {
    const QString key = linkKey(target, version);
    const std::shared_ptr<Clock> clock = Clock::shared();
    Memory& m = memory();
    {
        std::lock_guard guard(m.lock);
        // A stale entry stays until it is replaced or pruned.
        if (const auto it = m.links.constFind(key); it != m.links.cend() && clock->wall() - it->at < kLinkLife)
            return {it->url, it->size, std::nullopt};
    }
    // A token that can never be stopped is replaced by the thread's current one, so the waits
    // below can still be cancelled.
    if (!stop.stop_possible()) stop = currentStop();
    // Taken before the waits, so the reported time includes queueing: 1.25 s in all gives 1250.
    const double start = clock->awake();
    // The turn comes before the slot, so callers queueing for a turn do not occupy the request
    // window. The lock on the memory is not held during the waits or the request.
    std::optional<Turns::Turn> turn = linkTurns()->acquire(stop);
    if (!turn) throw CancellationError();
    window.acquire(RequestWindow::Kind::plan, stop);  // throws holding no slot; the turn goes with `turn`
    Dropbox::Link got;
    try {
        got = dropbox.temporaryLink(target, false, stop);
    } catch (...) {
        // The slot must be returned on failure as well, or the window would have one fewer for
        // good.
        window.finish(RequestWindow::Kind::plan, std::nullopt);
        throw;
    }
    {
        std::lock_guard guard(m.lock);
        const double now = clock->wall();
        m.links.insert(key, {got.url, got.size, now});
        // Clears only expired links, so the number can remain above kLinkBound while all of them
        // are fresh.
        if (std::size_t(m.links.size()) > kLinkBound)
            m.links.removeIf([&](const auto& item) { return now - item.value().at >= kLinkLife; });
    }
    const qint64 ms = qint64((clock->awake() - start) * 1000);
    window.finish(RequestWindow::Kind::plan, std::nullopt);
    turn->giveBack();
    return {got.url, got.size, ms};
}

// Makes the next link() for this target and version ask again, even if the stored link has not
// reached its age limit.
void forgetLink(const QString& target, const QString& version) {
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    m.links.remove(linkKey(target, version));
}

// Counts expired links too, as long as they have not been replaced or cleared.
std::size_t linkCount() {
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    return std::size_t(m.links.size());
}

void forgetLinks() {
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    m.links.clear();
}

}  // namespace sonark::dropbox::DropboxPlans
