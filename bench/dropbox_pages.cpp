// Reading Dropbox listing pages: one full page of 2,000 entries (about
// 1.3 MB of JSON, every field present, as Dropbox sends them) parsed from
// its bytes and decoded into entries, so that the time of a whole listing
// can be judged from the number of its pages.
#include "dropbox/client/DropboxClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

using sonark::dropbox::DropboxClient;

QByteArray fullPage() {
    QJsonArray entries;
    for (int i = 0; i < 2000; ++i) {
        const QString folder = QStringLiteral("/Camera Uploads/Client %1/2024-05-%2").arg(i % 50).arg(1 + i % 28, 2, 10, QChar(u'0'));
        const QString display = folder + QStringLiteral("/IMG_%1 interview take.MOV").arg(4000 + i);
        entries.append(QJsonObject{{".tag", "file"},
                                   {"name", display.mid(display.lastIndexOf(u'/') + 1)},
                                   {"id", QStringLiteral("id:a4ayc_80_OEAAAAAAAA%1Xw").arg(i, 6, 10, QChar(u'0'))},
                                   {"path_lower", display.toLower()},
                                   {"path_display", display},
                                   {"client_modified", "2024-05-01T10:00:00Z"},
                                   {"server_modified", "2024-05-01T10:05:00Z"},
                                   {"rev", QStringLiteral("a1c10ce0dd78%1").arg(i, 6, 16, QChar(u'0'))},
                                   {"size", qint64(1'234'567'890) + i},
                                   {"is_downloadable", true},
                                   {"content_hash", QString(64, QChar(u'a' + i % 6))},
                                   {"sharing_info", QJsonObject{{"read_only", false},
                                                                {"parent_shared_folder_id", "84528192421"},
                                                                {"modified_by", "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc"}}},
                                   {"has_explicit_shared_members", false}});
    }
    const QJsonObject page{{"entries", entries},
                           {"cursor", QString(400, u'Z')},
                           {"has_more", true}};
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

void BM_parsePage(benchmark::State& state) {
    const QByteArray bytes = fullPage();
    for (auto _ : state) {
        const auto page = DropboxClient::parsePage(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(page.entries.data());
    }
    state.counters["pageMB"] = double(bytes.size()) / 1e6;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_parsePage)->Unit(benchmark::kMillisecond);

// The decoding alone, from a page the JSON reader already made: how much of
// the above is this system's own work.
void BM_decodePage(benchmark::State& state) {
    const QJsonObject page = QJsonDocument::fromJson(fullPage()).object();
    for (auto _ : state) {
        const auto decoded = DropboxClient::parsePage(page);
        benchmark::DoNotOptimize(decoded.entries.data());
    }
}
BENCHMARK(BM_decodePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
