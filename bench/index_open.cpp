// Costs of the library file: opening a new library (schema creation and
// migration), opening one already at the current schema, and the statement
// paths every index operation uses.
#include "index/Index.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace sonark {
namespace {

// Both open benchmarks share these options, so the runs differ only in the state of the file they
// open.
Index::Options quiet() {
    Index::Options options;
    options.build = QStringLiteral("bench");
    return options;
}

void OpenNewLibrary(benchmark::State& state) {
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        // The counter gives each iteration a name not used before; with one fixed name, the second
        // open would find the schema already made.
        const QString path = dir.filePath(QStringLiteral("index-%1.sqlite").arg(n++));
        // The returned pointer is dropped within the timed statement.
        benchmark::DoNotOptimize(Index::open(path, quiet()));
    }
}
BENCHMARK(OpenNewLibrary)->Unit(benchmark::kMillisecond);

void OpenCurrentLibrary(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.sqlite"));
    // This untimed open creates the file and its schema, so the first timed one already finds
    // both.
    Index::open(path, quiet());
    for (auto _ : state) benchmark::DoNotOptimize(Index::open(path, quiet()));
}
BENCHMARK(OpenCurrentLibrary)->Unit(benchmark::kMillisecond);

void InsertInOneTransaction(benchmark::State& state) {
    QTemporaryDir dir;
    auto index = Index::open(dir.filePath(QStringLiteral("index.sqlite")), quiet());
    SQLiteDB& db = index->db();
    db.run("INSERT INTO sources(id, kind, name, added_at) VALUES('s', 'videos', 'S', 0)");
    // Runs on across iterations so that no id repeats: the first transaction inserts f:s:0 to
    // f:s:999, the second starts at f:s:1000. The table therefore grows while it is measured.
    qint64 n = 0;
    for (auto _ : state) {
        db.transaction([&] {
            // The comma puts ++n after the insert, so one row's id, name and size come from the
            // same n.
            for (int i = 0; i < 1000; ++i)
                db.run("INSERT INTO videos(id, source_id, name, size) VALUES(?, 's', ?, ?)",
                       {QStringLiteral("f:s:%1").arg(n), QStringLiteral("clip %1.mov").arg(n), n}), ++n;
        });
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(InsertInOneTransaction)->Unit(benchmark::kMillisecond);

void QueryRows(benchmark::State& state) {
    QTemporaryDir dir;
    auto index = Index::open(dir.filePath(QStringLiteral("index.sqlite")), quiet());
    SQLiteDB& db = index->db();
    db.run("INSERT INTO sources(id, kind, name, added_at) VALUES('s', 'videos', 'S', 0)");
    db.transaction([&] {
        for (int i = 0; i < 10000; ++i)
            db.run("INSERT INTO videos(id, source_id, name, size) VALUES(?, 's', ?, ?)",
                   {QStringLiteral("f:s:%1").arg(i), QStringLiteral("clip %1.mov").arg(i), i});
    });
    for (auto _ : state) {
        // Every row matches 's', so each pass steps through all 10,000 and builds a tuple for
        // each; that conversion is part of the time.
        auto rows = db.query("SELECT id, name, size FROM videos WHERE source_id=?", {QStringLiteral("s")},
                             [](const SQLiteDB::Row& r) { return std::make_tuple(r.text(0), r.text(1), r.integer(2)); });
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(QueryRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonark
