// libFuzzer target over the readers of outside bytes in the diagnostics: the
// crash ledger "reports.json", the run marker "running.json" and the tail of
// "journal.log". Whatever the bytes, they must return (a ledger, a marker or
// none; a list of lines), never crash, hang or read out of bounds, and what
// they read must survive writing and reading again unchanged.
#include "diagnostics/CrashLedger.h"
#include "diagnostics/RunEnd.h"
#include "diagnostics/RunMarker.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& journalScratch() {
    static const std::string path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "sonark-diagnostics-fuzz-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        return templ + "/journal.log";
    }();
    return path;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// With SONARK_FUZZ_SEEDS set to a folder, writes a full ledger, a marker and a
// short journal there first, so the run starts from real files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("SONARK_FUZZ_SEEDS");
    if (!seeds || !*seeds) return 0;
    using namespace sonark;
    CrashSummary s;
    s.id = "ips-1";
    s.date = 1740821412;
    s.version = "1.4";
    s.build = "812";
    s.os = "Linux";
    s.pid = 7;
    s.launched = 1740821000;
    s.reason = "SIGSEGV";
    s.thread = "Thread 3";
    s.frames = {"Sonark +0xff"};
    s.binary = "B";
    s.ownFrame = "Sonark+0xff";
    s.reportFile = "r.ips";
    s.journal = {"2025-03-01T09:30:00Z scan.start videos=3"};
    CrashLedger ledger;
    ledger.reports = {s};
    ledger.forgotten = {{"ips-0", 1740821000}};
    ledger.forgottenSessions = QList<SessionMark>{{7, 1740820000, 1740820100}};
    const std::string dir = seeds;
    writeFile(dir + "/reports.json", ledger.encode().toStdString());
    writeFile(dir + "/running.json", RunMarker{7, 1740821000, "1.4", "812", "Linux"}.encode().toStdString());
    writeFile(dir + "/journal.log",
              "2025-03-01T09:30:00Z app.launch pid=7\n2025-03-01T09:30:05Z scan.result videos=12 root=/x\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sonark;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto ledger = CrashLedger::decode(bytes)) {
        if (CrashLedger::decode(ledger->encode()) != ledger) std::abort();
        CrashLedger copy = *ledger;
        for (const CrashSummary& s : ledger->reports) (void)copy.add(s);
        (void)copy.prune(1740821412);
    }
    if (const auto marker = RunMarker::decode(bytes)) {
        if (RunMarker::decode(marker->encode()) != marker) std::abort();
        (void)CrashSummary::fromMarker(*marker, {});
    }
    // The journal as it is or, when the first byte is odd, behind more than
    // 64 KiB so that the read begins inside the file.
    const std::string& path = journalScratch();
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const bool behind = size > 0 && (data[0] & 1);
    writeFile(path, behind ? std::string(70000, 'x') + raw : raw);
    const QStringList lines = journalTail(QString::fromStdString(path), 1700000000, 1800000000, 20);
    if (lines.size() > 20) std::abort();
    return 0;
}
