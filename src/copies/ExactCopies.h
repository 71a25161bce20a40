#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class Index;

// Exact copies: videos whose files have the same quick content key and whose
// stored windows agree in sound and timing share one recording key, so that
// their finds and answers count once. Blocking (index reads, file hashing,
// matching): never on the Qt main thread. Nothing is kept between calls.
namespace ExactCopies {

// One window of a probe list as the matcher answers it.
struct ProbeAnswer {
    bool read = false;     // false: the probe's bytes are no signature; it is skipped
    bool matched = false;  // it matched at least one reference window
    // The matched references, best first: the window index each one stands
    // for (none when the reference carries no index) and the offset in
    // seconds into that window where the probe begins.
    struct Item {
        std::optional<qint64> window;
        double offset = 0;

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items;

    bool operator==(const ProbeAnswer&) const = default;
};

// What matching a list of probes against reference windows gives.
struct Matching {
    qint64 references = 0;              // reference windows that could be added
    std::vector<ProbeAnswer> answers;   // one per probe, in order

    bool operator==(const Matching&) const = default;
};

// One reference window: its index in its video and its bytes.
struct Reference {
    qint64 window = 0;
    QByteArray bytes;
};

// Matches each probe against a catalog of the reference windows, each tagged
// with its index. The program's matcher is the signature engine's; tests
// script one.
using Matcher = std::function<Matching(const std::vector<Reference>& references, const QList<QByteArray>& probes)>;

// The signature engine's matcher: one custom catalog and one session per call.
Matching engineMatch(const std::vector<Reference>& references, const QList<QByteArray>& probes);

// The windows asked about: every index below n when n is at most 12, else the
// twelve indices (n - 1) * i / 11, i = 0 ... 11, without repeats, ascending.
std::vector<qint64> sampleWindows(qint64 n);
// Each sample with its neighbours one below and one above, within 0 ... n - 1,
// without repeats, ascending.
std::vector<qint64> referenceWindows(const std::vector<qint64>& samples, qint64 n);

// Whether the own video's sound shows up in the candidate at the same times:
// both lists empty, or equal, agree at once; one empty does not. Otherwise the
// sampled own windows are matched against the candidate's windows around them;
// they agree when nothing matched, or when at least one and two thirds of the
// matched samples lie within 1.5 s of the same time in both videos.
bool windowsAgree(const QList<QByteArray>& candidate, const QList<QByteArray>& own, const Matcher& matcher);

// What deciding a recording takes from its surroundings; an empty member takes
// the program's.
struct Seams {
    // The quick content key of a local file (default: quickKeyOfFile).
    std::function<std::optional<QString>(const QString& path)> hash;
    Matcher matcher;                 // default: engineMatch
    std::function<QString()> newRecording;  // default: "r-" and a new lower-case UUID
    double hashLimit = 10;           // seconds of awake time per candidate's hash
};

// The stored window fingerprints of one video, in window order; none when
// it has no row or the read fails.
std::optional<QList<QByteArray>> storedWindows(Index& index, const QString& videoID);

// "r-" followed by a new random UUID in lower case (38 characters).
QString newRecordingKey();

// Decides the recording of one indexed video: the one it has; else the
// recording of the first same-key candidate whose sound agrees (a candidate
// without a recording gets a new one with it, candidate first); else a new one
// of its own. A keyless candidate of the same size is hashed first, within the
// limit. Empty text when the video is not indexed with windows, has no quick
// key, or its candidates cannot be read. `own` replaces the stored windows of
// the video. Callers hold the gate for the video's size around it. Never throws.
QString assignRecording(const QString& videoID, Index& index, const std::optional<QList<QByteArray>>& own,
                        const Seams& seams = {});

}  // namespace ExactCopies

}  // namespace sonark
