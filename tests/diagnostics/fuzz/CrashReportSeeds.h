#pragma once

// The starting inputs and the checks shared by the crash-report fuzz target
// (CrashReportFuzzer.cpp) and its seeded twin (CrashReportFuzzTest.cpp): a
// raw crash file as the handler writes it, the report made of it, and a hang
// record with its call-stack tree. Every input goes through the raw-file
// reader, the report reader and the call-stack walk; none may crash, and what
// they give must keep their limits.

#include "diagnostics/CrashConversion.h"
#include "diagnostics/CrashReportReader.h"
#include "diagnostics/CrashSummary.h"
#include "diagnostics/DiagnosticFacts.h"

#include <QByteArray>
#include <QList>

namespace sonark::fuzzSeeds {

inline const QString crashBundle = QStringLiteral("org.example.sonark");
inline constexpr double crashReadAt = 1765000000;

// A raw file as the handler writes it: two mappings of the program, one of
// libc, an address outside every mapping.
inline QByteArray rawCrashText() {
    return "sonark-crash 1\n"
           "incident 6F1C1D7E-0000-4000-8000-00000000ABCD\n"
           "pid 4242\n"
           "launched 1764990000.250\n"
           "version 1.4\n"
           "build 812\n"
           "system Debian GNU/Linux 12 (6.1.0)\n"
           "mode app\n"
           "executable /opt/sonark/bin/sonark\n"
           "buildid 0123abcd\n"
           "image 0123abcd /opt/sonark/bin/sonark\n"
           "image c0ffee /usr/lib/x86_64-linux-gnu/libc.so.6\n"
           "time 1764999999.123456789\n"
           "signal 11\n"
           "code 1\n"
           "tid 4250\n"
           "thread scan-read\n"
           "pc 55555555a010\n"
           "pc 7ffff7e21234\n"
           "pc 555555559f00\n"
           "pc 10\n"
           "map 555555558000-55555555c000 r-xp 00002000 08:01 1234 /opt/sonark/bin/sonark\n"
           "map 7ffff7e00000-7ffff7f00000 r-xp 00028000 08:01 99 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
           "end\n";
}

// The same crash ended by an uncaught exception.
inline QByteArray rawUncaughtText() {
    QByteArray bytes = rawCrashText();
    bytes.replace("signal 11\ncode 1\n", "signal 6\ncode -6\nexception St13runtime_error\n");
    return bytes;
}

inline QByteArray hangRecordSeed() {
    return R"({"kind": "hang", "date": "2025-03-01T09:30:12Z", "version": "1.4", "build": "812",
 "os": "Debian GNU/Linux 12", "pid": 77, "hangSeconds": 2.53,
 "callStack": {"callStacks": [{"threadAttributed": false, "callStackRootFrames": []},
  {"threadAttributed": true, "callStackRootFrames": [
   {"binaryName": "libc.so.6", "binaryUUID": "c0ffee", "offsetIntoBinaryTextSegment": 4660, "sampleCount": 6,
    "subFrames": [{"binaryName": "Sonark", "binaryUUID": "abc", "offsetIntoBinaryTextSegment": 255,
                   "sampleCount": 5, "subFrames": [{"binaryName": "Sonark", "offsetIntoBinaryTextSegment": 16}]},
                  {"binaryName": "libQt6Core.so.6", "offsetIntoBinaryTextSegment": 1, "sampleCount": 1}]},
   {"binaryName": "Sonark", "offsetIntoBinaryTextSegment": 3}]}]}})";
}

inline QList<QByteArray> crashReportSeeds() {
    QList<QByteArray> seeds{rawUncaughtText(), hangRecordSeed()};
    if (const auto raw = RawCrash::read(rawCrashText())) seeds.append(crashConversion::report(*raw, crashBundle));
    return seeds;
}

// One input through every reader; false when a result breaks its limits.
inline bool crashReportReadersHold(const QByteArray& bytes) {
    if (const auto raw = RawCrash::read(bytes)) {
        if (raw->pcs.size() > RawCrash::maxPcs || raw->maps.size() > RawCrash::maxMaps) return false;
        // Whatever the raw file held, its report reads back as a crash of ours.
        const auto record =
            CrashSummary::fromReport(crashConversion::report(*raw, crashBundle), "r.report", crashBundle, crashReadAt);
        if (!record || record->frames.size() > 10 || !record->reason ||
            !record->reason->startsWith(signalName(raw->signal)))
            return false;
    }
    if (const auto record = CrashSummary::fromReport(bytes, "r.report", crashBundle, crashReadAt)) {
        if (record->frames.size() > 10) return false;
        if (record->ownFrame && !record->ownFrame->startsWith(QStringLiteral("Sonark"))) return false;
        if (record->kind != CrashSummary::Kind::crash || !record->id.startsWith(QStringLiteral("ips-"))) return false;
    }
    const CallStackFrames frames = callStackFrames(bytes, 10);
    if (frames.lines.size() > 10) return false;
    if (const auto facts = DiagnosticFacts::fromHangRecord(bytes)) {
        const CrashSummary s = CrashSummary::fromFacts(*facts);
        if (s.frames.size() > 10 || !s.id.startsWith(QStringLiteral("mx-"))) return false;
    }
    (void)reportDate(QString::fromUtf8(bytes.left(64)));
    return true;
}

}  // namespace sonark::fuzzSeeds
