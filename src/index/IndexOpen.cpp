#include "index/Index.h"
#include "index/IndexFailures.h"

#include "foundation/BuildIdentity.h"
#include "foundation/Journal.h"
#include "index/IndexSchema.h"
#include "index/IndexCopies.h"
#include "index/IndexCorrections.h"
#include "index/IndexCounts.h"
#include "index/IndexFinds.h"
#include "index/IndexLinks.h"
#include "index/IndexQueue.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexStore.h"
#include "index/IndexTags.h"
#include "index/IndexTracks.h"
#include "index/IndexWalk.h"

#include <QFileInfo>

namespace sonark {

namespace {

using detail::failureCode;

}  // namespace

QString Index::currentBuild() { return BuildIdentity::buildNumber(); }

const QString& Index::path() const { return db_->path(); }

std::shared_ptr<Index> Index::open(const QString& path, Options options) {
    return std::make_shared<Index>(path, std::move(options));
}

IndexStore::IndexStore(Index& index) : index_(index), db_(&index.db()) {}

double IndexStore::now() const { return index_.now(); }

Index::~Index() = default;

Index::Index(const QString& path, Options options)
    : clock_(options.clock ? std::move(options.clock) : Clock(IndexSafety::systemNow)) {
    // Other builds never touch the label's real store: refuse before anything is opened.
    const AppPaths::Context context = options.context ? *options.context : AppPaths::currentContext();
    const QString folder = QFileInfo(path).absolutePath();
    if (!AppPaths::isRelease(context) && AppPaths::overlapsRealStore(folder, context))
        throw AppPaths::Refused(folder, context.mode);

    const auto refuseNewer = [](const std::optional<qint64>& schema) {
        if (!schema || *schema <= IndexSchema::version) return;
        journal(QStringLiteral("index.newerSchema"),
                {{QStringLiteral("onDisk"), *schema}, {QStringLiteral("app"), IndexSchema::version}});
        throw IndexSafety::NewerSchema(*schema, IndexSchema::version);
    };
    // A newer library is refused before the connection below turns it into a
    // write-ahead-log file: read untouched first. With a log beside it the file
    // is in that mode already, and its newest schema may be in the log, so the
    // check after opening decides.
    if (QFileInfo(path).isFile() && !QFileInfo::exists(path + QStringLiteral("-wal"))) {
        std::optional<qint64> untouched;
        try {
            untouched = IndexSafety::schemaOnDisk(*SQLiteDB::openUntouched(path));
        } catch (const SQLiteDB::Failure&) {
            // Unreadable this way: the opening below reports what is wrong.
        }
        refuseNewer(untouched);
    }

    // On any failure below the connection closes with the last reference to it.
    std::shared_ptr<SQLiteDB> db = SQLiteDB::open(path);
    const QString build = options.build.isEmpty() ? currentBuild() : options.build;
    const std::optional<qint64> schema = IndexSafety::schemaOnDisk(*db);

    bool copy = false;
    refuseNewer(schema);
    if (schema && *schema != IndexSchema::version) {
        copy = true;
    } else if (schema) {
        const std::optional<QString> onDisk = IndexSafety::buildOnDisk(*db);
        copy = !onDisk || *onDisk != build;
    }
    // The copy is made from the library as it was before this program changed it.
    if (copy) {
        IndexSafety::backUp(*db, path, *schema, IndexSafety::buildOnDisk(*db).value_or(QStringLiteral("old")),
                            {clock_, options.freeSpace});
    }

    db_ = std::move(db);
    tracks_ = std::make_unique<IndexTracks>(*this);
    queue_ = std::make_unique<IndexQueue>(*this);
    walks_ = std::make_unique<IndexWalk>(*this);
    finds_ = std::make_unique<IndexFinds>(*this);
    corrections_ = std::make_unique<IndexCorrections>(*this);
    tags_ = std::make_unique<IndexTags>(*this);
    releases_ = std::make_unique<IndexReleases>(*this);
    links_ = std::make_unique<IndexLinks>(*this);
    copies_ = std::make_unique<IndexCopies>(*this);
    sources_ = std::make_unique<IndexSources>(*this);
    counts_ = std::make_unique<IndexCounts>(*this);
    migrate();  // its failure is the opening's

    // Written only after the migration: an opening that fails in it keeps the old
    // build, so the next opening makes its safety copy again.
    try {
        db_->run("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)", {QStringLiteral("openedByBuild"), build});
    } catch (const std::exception& e) {
        journal(QStringLiteral("index.metaWriteFailed"),
                {{QStringLiteral("what"), QStringLiteral("openedBy")}, {QStringLiteral("code"), failureCode(e)}});
    }
}

std::optional<QString> Index::meta(const QString& key) const {
    // Filled in place rather than through a fallback value: GCC 12 takes a
    // moved empty optional text for uninitialized memory when it inlines that.
    std::optional<QString> value;
    detail::tolerate("meta", [&] {
        const auto rows = db_->query("SELECT value FROM meta WHERE key=?", {key},
                                     [](const SQLiteDB::Row& row) { return row.text(0); });
        if (!rows.empty()) value = rows.front();
    });
    return value;
}

void Index::setMeta(const QString& key, const std::optional<QString>& value) {
    if (value)
        db_->run("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)", {key, *value});
    else
        db_->run("DELETE FROM meta WHERE key=?", {key});
}

std::optional<qint64> Index::schemaNumber() const {
    const std::optional<QString> text = meta(QStringLiteral("schema"));
    if (!text) return std::nullopt;
    return IndexSafety::decimalInteger(*text);
}

}  // namespace sonark
