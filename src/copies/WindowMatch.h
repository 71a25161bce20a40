#pragma once

// Lines up two videos by their stored window fingerprints: one video's windows
// become the references of a catalog of its own, the other's are asked one at a
// time, and each match tells how far the two videos are shifted. The pair
// comparison and the exact-copy check both ask through it. Blocking, any
// thread; one object per question (each builds its own catalog and session).

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace sonark {
class CustomCatalog;
class Session;
}  // namespace sonark

namespace sonark::NearCopies {

class WindowMatch {
public:
    // The media-item property that carries a reference window's index.
    static constexpr const char* windowKey = "sonark.window";
    // Window k of a video starts k x 6 s into it.
    static constexpr double windowStep = 6.0;

    // A catalog of `references` (stored window bytes, in window order), or of
    // only those whose index is in `indices` (out of range ones are ignored).
    // A window that cannot be read as a signature, or refused by the catalog,
    // is left out.
    explicit WindowMatch(const QList<QByteArray>& references,
                         const std::optional<std::vector<int>>& indices = std::nullopt);
    ~WindowMatch();
    WindowMatch(const WindowMatch&) = delete;
    WindowMatch& operator=(const WindowMatch&) = delete;

    // How many reference windows the catalog holds.
    int references() const { return added_; }

    // Asks the other video's window number `index` (its bytes `probe`): for
    // each reference window it matched, best first, the shift j x 6 + o - i x 6
    // in seconds (reference window j, match offset o): the other video's time t
    // is this video's time t + shift. Empty when nothing matched; none when the
    // probe's bytes cannot be read as a signature (nothing was asked).
    std::optional<std::vector<double>> shifts(int index, const QByteArray& probe);

    // One matched reference window: its index j and the match offset o, the
    // seconds into that window where the probe begins.
    struct Hit {
        int window = 0;
        double offset = 0;
    };
    // The matches of `probe`, best first, as `shifts` finds them before the
    // probe's own place is taken off. None when the bytes cannot be read.
    std::optional<std::vector<Hit>> hits(const QByteArray& probe);

private:
    std::unique_ptr<CustomCatalog> catalog_;
    std::unique_ptr<Session> session_;
    int added_ = 0;
};

// At most `most` window indices spread over 0 ... n - 1: all of them when n is
// at most `most`, else (n - 1) x k / (most - 1) for k = 0 ... most - 1 (integer
// division), without repeats, ascending. For n = 30 and 12: 0, 2, 5, 7, 10, 13,
// 15, 18, 21, 23, 26, 29.
std::vector<int> spreadIndices(int n, int most = 12);

}  // namespace sonark::NearCopies
