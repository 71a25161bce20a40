// Saved listings used from many threads at once: saving, looking up,
// pruning and the problem memo. Meant for ThreadSanitizer as much as for the
// answers it checks.
#include "ListingTestKit.h"

#include <thread>
#include <vector>

namespace sonark::test {
namespace {

// Eight threads share four folders, so threads t and t + 4 work on the same key: 1 and 5 both
// save, look up and memo "/b". The sum t + round shifts the order per thread, so within 40 rounds
// each thread does each of the four steps ten times, while its neighbours do the others.
TEST_F(ListingTest, EightThreadsSaveLookUpAndPrune) {
    const QStringList folders = {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")};
    QSet<QString> keep;
    for (const QString& folder : folders) keep << listing::folderKey(folder);
    std::atomic<int> wrongIds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const QString folder = folders[t % folders.size()];
            const QString key = listing::folderKey(folder);
            for (int round = 0; round < 40; ++round) {
                switch ((t + round) % 4) {
                case 0: {
                    listing::State state = stateWith(folder, {folder + QStringLiteral("/clip.mov")}, 1.0 + round);
                    listing::save(state, key);
                    // The stray key is never in keep, so a prune running beside this may take the
                    // file at once.
                    listing::save(state, QStringLiteral("stray-%1").arg(t));
                    break;
                }
                case 1:
                    // Only ids of this path were ever saved.
                    if (const auto id = listing::video(folder + QStringLiteral("/clip.mov"));
                        id && *id != QStringLiteral("id:") + folder + QStringLiteral("/clip.mov"))
                        ++wrongIds;
                    break;
                case 2:
                    listing::prune(keep);
                    listing::hasPartial();
                    break;
                default:
                    // Threads 0 and 4 reach this case at rounds 3, 7, 11 and so on, so they set
                    // "busy" at 3 and clear it at 7.
                    listing::setProblem(round % 8 == 3 ? std::optional<QString>(QStringLiteral("busy")) : std::nullopt, key,
                                        folder);
                    listing::problem(key);
                    break;
                }
            }
        });
    }
    // The threads hold references to keep, folders and wrongIds, so they must end before the
    // checks and before those go out of scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongIds, 0);
    // The last round may have left strays; this prune, with no thread beside it, makes the count
    // of four below exact.
    listing::prune(keep);
    for (const QString& folder : folders) {
        EXPECT_TRUE(listing::readSaved(listing::folderKey(folder))) << folder.toStdString();
        EXPECT_EQ(listing::video(folder + QStringLiteral("/clip.mov")), QStringLiteral("id:") + folder + QStringLiteral("/clip.mov"));
    }
    EXPECT_EQ(listing::savedFiles().size(), folders.size());
}

}  // namespace
}  // namespace sonark::test
