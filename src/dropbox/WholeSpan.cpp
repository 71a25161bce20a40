/*
 * Keeps whole-video reads within a daily allowance, estimates whether one beats reading by ranges,
 * and cuts sound chunks out of arriving pieces. The allowance, approvals and byte counts are read
 * from the settings store at each call, while the speed estimate and the slow ids live in memory.
 * A finished read goes through record(), whose day count spentReason() compares with the
 * allowance; sampleSpeed() and noteSlow() shape what preferWhole() answers. Cutter assigns chunks
 * to pieces when it is built, so cut() only takes slices and bodies() hands them on by index.
 */
#include "dropbox/WholeSpan.h"

#include "core/RemoteAudioFailure.h"
#include "dropbox/DropboxPool.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxEvents.h"
#include "foundation/Journal.h"
#include "foundation/Wording.h"
#include "foundation/concurrency/Turns.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>
#include <numeric>

namespace sonark::WholeSpan {

namespace {

// These strings are the names under which values are already stored; renaming one cuts the code
// off from what the old name holds.
const QString gbKey = QStringLiteral("dropbox.wholeSpanGBPerDay");
const QString switchKey = QStringLiteral("dropbox.wholeSpan");
const QString onceKey = QStringLiteral("dropbox.wholeSpanOnce");
const QString dayKey = QStringLiteral("dropbox.wholeSpanDay");
const QString dayBytesKey = QStringLiteral("dropbox.wholeSpanDayBytes");
const QString bytesKey = QStringLiteral("dropbox.wholeSpanBytes");
const QString filesKey = QStringLiteral("dropbox.wholeSpanFiles");

// Text that does not parse as an array counts as no approvals, and elements that are not non-empty
// strings are dropped. allowOnce() writes back what it gets from here, so whatever is dropped also
// leaves the store then.
std::set<QString> idsIn(const SettingsStore& settings) {
    std::set<QString> ids;
    const std::optional<SettingValue> stored = settings.value(onceKey);
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    if (!text) return ids;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return ids;
    for (const QJsonValue& v : doc.array())
        if (v.isString() && !v.toString().isEmpty()) ids.insert(v.toString());
    return ids;
}

RemoteAudio::Failure outsidePiece() { return RemoteAudio::Failure::corrupt(QStringLiteral("chunk outside piece")); }

}  // namespace

// A stored allowance settles the answer whatever its type, so the switch is looked at only when
// none is stored. A double loses its fraction (2.9 gives 2), the text " 20 " gives 20, and text
// that is no whole number gives 0.
qint64 gigabytesPerDay(const SettingsStore& s) {
    if (const std::optional<SettingValue> stored = s.value(gbKey)) {
        if (const auto* n = std::get_if<qint64>(&*stored)) return *n;
        if (const auto* d = std::get_if<double>(&*stored)) return qint64(*d);
        if (const auto* b = std::get_if<bool>(&*stored)) return *b ? 1 : 0;
        if (const auto* t = std::get_if<QString>(&*stored)) return t->trimmed().toLongLong();
        return 0;
    }
    if (s.contains(switchKey) && !s.boolValue(switchKey, true)) return 0;
    return defaultGigabytesPerDay;
}

Reads::Reads() : Reads(Parts{}) {}

Reads::Reads(Parts parts) : parts_(std::move(parts)), turns_(Turns::make(turnCount)) {}

void Reads::allowOnceIn(const std::shared_ptr<SettingsStore>& settings, const QStringList& ids) {
    // The shared store must go through the shared object, because only its lock_ keeps this update
    // apart from other updates of the same settings; a temporary Reads has a lock of its own.
    if (!settings || settings.get() == &SettingsStore::shared()) {
        shared().allowOnce(ids);
        return;
    }
    Parts parts;
    parts.settings = settings;
    parts.changed = [] {};
    Reads(std::move(parts)).allowOnce(ids);
}

Reads& Reads::shared() {
    // Never deleted, so no destructor runs at exit and the reference stays valid until the process
    // ends.
    static auto* reads = new Reads();
    return *reads;
}

SettingsStore& Reads::settings() const { return parts_.settings ? *parts_.settings : SettingsStore::shared(); }
std::shared_ptr<Clock> Reads::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }
const NetworkPath& Reads::path() const {
    if (parts_.path) return *parts_.path;
    static const std::shared_ptr<NetworkPath> system = NetworkPath::system();
    return *system;
}
dropbox::DropboxPool& Reads::pool() const { return parts_.pool ? *parts_.pool : dropbox::DropboxPool::shared(); }

qint64 Reads::gigabytesPerDay() const { return WholeSpan::gigabytesPerDay(settings()); }

void Reads::setGigabytesPerDay(qint64 gigabytes) { settings().set(gbKey, gigabytes); }

std::set<QString> Reads::approvedOnce() const { return idsIn(settings()); }

void Reads::allowOnce(const QStringList& ids) {
    // Held from the read to the write: two calls adding different ids could otherwise both start
    // from the same old set, and the later write would lose the other's id.
    std::lock_guard guard(lock_);
    SettingsStore& s = settings();
    std::set<QString> all = idsIn(s);
    for (const QString& id : ids)
        if (!id.isEmpty()) all.insert(id);
    QJsonArray array;
    for (const QString& id : all) array.append(id);  // a std::set of QString is sorted ascending
    s.set(onceKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QString Reads::dayOf(double wall) const {
    // `wall` is in seconds since the epoch, Qt wants milliseconds. The date is local, so the count
    // turns over at local midnight.
    const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(wall * 1000)).toLocalTime().date();
    if (!date.isValid()) return QStringLiteral("0-0-0");
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString Reads::today() const { return dayOf(clock()->wall()); }

// Nothing resets the count at midnight: a count stored under another day is simply read as 0, and
// stays in the store until the next record() replaces it.
qint64 Reads::bytesTodayAt(double wall) const {
    const SettingsStore& s = settings();
    return s.text(dayKey) == dayOf(wall) ? s.integer(dayBytesKey) : 0;
}

qint64 Reads::bytesToday() const { return bytesTodayAt(clock()->wall()); }

Totals Reads::totals() const {
    return {settings().integer(bytesKey), settings().integer(filesKey), bytesToday()};
}

std::optional<QString> Reads::spentReason(const QString&) const {
    const qint64 gb = gigabytesPerDay();
    if (gb <= 0) return std::nullopt;  // 0: the planner keeps such reads out; below 0: no limit
    // Clamped because the product would overflow qint64 for allowances above 9,223,372,036 GB.
    const qint64 budget = gb > std::numeric_limits<qint64>::max() / bytesPerGigabyte ? std::numeric_limits<qint64>::max()
                                                                                      : gb * bytesPerGigabyte;
    // Reaching the budget exactly counts as spent. With 2 GB, 1,999,999,999 bytes still pass, and
    // since bytes are counted only by record(), the read let through can take the day past the
    // budget.
    if (bytesToday() < budget) return std::nullopt;
    return QStringLiteral("today's whole-video budget (") + fileSizeText(budget) +
           QStringLiteral(") is spent: the rest are read tomorrow");
}

std::optional<QString> Reads::networkBlock() const {
    if (path().metered()) return QString::fromLatin1(metered);
    return std::nullopt;
}

// With no samples, 1 GB takes 100 s whole at 10 MB/s; 600 requests at 5 per second take 120 s, so
// whole wins. At 500 requests both take 100 s, and a tie goes to ranges.
Preference Reads::preferWhole(qint64 bytes, qint64 requests, const QString& videoID) const {
    double rate = assumedSpeed;
    {
        std::lock_guard guard(lock_);
        if (!videoID.isEmpty() && slowIDs_.contains(videoID)) return {false, 0};
        // A sample of 0 bytes leaves a speed of 0, which must not become the divisor below.
        if (speed_ && clock()->awake() - speed_->at < speedLife && speed_->bytesPerSecond > 0)
            rate = speed_->bytesPerSecond;
    }
    double perLink = pool().perLink();
    // Written as a negation so that NaN also falls back to the assumed rate.
    if (!(perLink > 0)) perLink = assumedPerLink;
    const double wholeSeconds = double(bytes) / rate;
    const double rangeSeconds = double(requests) / perLink;
    return {rangeSeconds > wholeSeconds, wholeSeconds};
}

void Reads::record(qint64 bytes, qint64 ms) {
    QVariantMap line;
    {
        std::lock_guard guard(lock_);
        SettingsStore& s = settings();
        const qint64 totalBytes = s.integer(bytesKey) + bytes;
        const qint64 totalFiles = s.integer(filesKey) + 1;
        s.set(bytesKey, totalBytes);
        s.set(filesKey, totalFiles);
        // One reading of the clock serves both the count and the day stored with it, so midnight
        // passing in between cannot part them.
        const double wall = clock()->wall();
        // Must come before the new day is stored. With 40 GB stored for yesterday and 3 GB read
        // now, this gives 3 GB; with the day key already set to today it would give 43 GB.
        const qint64 dayBytes = bytesTodayAt(wall) + bytes;
        s.set(dayKey, dayOf(wall));
        s.set(dayBytesKey, dayBytes);
        line = {{QStringLiteral("bytes"), bytes},          {QStringLiteral("files"), 1},
                {QStringLiteral("ms"), ms},                {QStringLiteral("totalBytes"), totalBytes},
                {QStringLiteral("totalFiles"), totalFiles}, {QStringLiteral("todayBytes"), dayBytes}};
    }
    // lock_ is not recursive, so a `changed` handler that calls back into speed() or record()
    // would block if it were still held here.
    journal(QStringLiteral("dropbox.wholeSpan"), line);
    if (parts_.changed)
        parts_.changed();
    else
        dropbox::DropboxClient::shared().events().postWholeSpanChanged();
}

void Reads::sampleSpeed(qint64 bytes, double seconds) {
    // Turns away zero, negative and NaN durations before the division.
    if (!(seconds > 0)) return;
    const double sample = double(bytes) / seconds;
    const double now = clock()->awake();
    std::lock_guard guard(lock_);
    if (!speed_ || now - speed_->at >= speedLife)
        speed_ = Speed{sample, now};
    else
        speed_ = Speed{(sample + speed_->bytesPerSecond) / 2, now};
}

std::optional<double> Reads::speed() const {
    const double now = clock()->awake();
    std::lock_guard guard(lock_);
    if (!speed_ || now - speed_->at >= speedLife) return std::nullopt;
    return speed_->bytesPerSecond;
}

void Reads::noteSlow(const QString& videoID) {
    if (videoID.isEmpty()) return;
    std::lock_guard guard(lock_);
    slowIDs_.insert(videoID);
}

bool Reads::isSlow(const QString& videoID) const {
    std::lock_guard guard(lock_);
    return slowIDs_.contains(videoID);
}

// --- Cutter ------------------------------------------------------------------

Cutter::Cutter(const RemoteAudio::Prepared& prepared, std::vector<RemoteAudio::Range> pieces)
    : plan_(prepared.chunks), pieces_(std::move(pieces)), chunks_(plan_.size()), byPiece_(pieces_.size()) {
    // The pieces by lower bound, for the search.
    std::vector<std::size_t> order(pieces_.size());
    // Indices are sorted instead of the pieces themselves, because cut() and byPiece() number the
    // pieces in the caller's order.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return pieces_[a].lower < pieces_[b].lower; });
    // The chunks by offset (stable), so each piece lists its chunks in
    // ascending offset order.
    std::vector<std::size_t> chunkOrder(plan_.size());
    std::iota(chunkOrder.begin(), chunkOrder.end(), std::size_t{0});
    std::stable_sort(chunkOrder.begin(), chunkOrder.end(),
                     [&](std::size_t a, std::size_t b) { return plan_[a].offset < plan_[b].offset; });
    for (const std::size_t i : chunkOrder) {
        const RemoteAudio::Track::Chunk& c = plan_[i];
        if (c.size == 0) {
            // An empty array, not an empty optional: bodies() takes the latter to mean that the
            // chunk has not been cut yet.
            chunks_[i] = QByteArray();
            continue;
        }
        const std::int64_t end = c.offset + c.size;  // the plan's chunks fit 64 bits
        // The last piece that starts at or before the chunk; pieces that
        // overlap are looked at backwards from there.
        auto it = std::upper_bound(order.begin(), order.end(), c.offset,
                                   [&](std::int64_t offset, std::size_t p) { return offset < pieces_[p].lower; });
        bool placed = false;
        // Starting before the chunk is not enough, the piece must also reach its end. With pieces
        // 0-100 and 10-20, a chunk at 30 of size 10 first meets 10-20, which ends too early, and
        // then lands in 0-100.
        while (it != order.begin() && !placed) {
            --it;
            if (pieces_[*it].upper >= end) {
                byPiece_[*it].push_back(i);
                placed = true;
            }
        }
        if (!placed) throw outsidePiece();
    }
}

void Cutter::cut(std::size_t piece, const QByteArray& data) {
    if (piece >= pieces_.size()) throw outsidePiece();
    const std::int64_t lower = pieces_[piece].lower;
    for (const std::size_t i : byPiece_[piece]) {
        // Plan offsets count from the start of the file, `data` from the start of the piece: with
        // lower 1,000, a chunk at 1,500 of size 200 is bytes 500 to 700 of `data`.
        const std::int64_t start = plan_[i].offset - lower;
        const std::int64_t end = start + plan_[i].size;
        // Checked against the bytes that really arrived, so a piece that came short fails here
        // instead of yielding a truncated chunk.
        if (start < 0 || end > data.size()) throw outsidePiece();
        chunks_[i] = data.mid(start, end - start);
    }
    // Reached only when all chunks of the piece were cut, so a piece that throws is not counted.
    // The count takes in the whole piece, including bytes that belong to no chunk.
    fetched_ += data.size();
    cutPieces_.insert(piece);
}

RemoteAudio::ChunkBodies Cutter::bodies() const {
    // Captures the cutter itself and looks at chunks_ on each call, so chunks cut after this
    // function was made are found too. It takes no lock of its own; the caller must hold lock()
    // while calling it.
    return [this](std::size_t index) -> std::optional<RemoteAudio::Bytes> {
        if (index >= chunks_.size() || !chunks_[index]) return std::nullopt;
        const QByteArray& body = *chunks_[index];
        return RemoteAudio::Bytes(reinterpret_cast<const std::uint8_t*>(body.constData()), std::size_t(body.size()));
    };
}

}  // namespace sonark::WholeSpan
