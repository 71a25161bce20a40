/*
 * Runs the tests in a process declared as a test run, then clears up its data.
 */
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"

#include <QDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    sonark::AppPaths::declareProcess(sonark::AppPaths::Mode::tests);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    sonark::journalFlush();
    // The run's own folder ("Sonark-tests-<pid>" in the temporary folder) goes with it.
    const auto& resolution = sonark::AppPaths::resolved();
    // Deletes only a folder resolved as the tests' own; setting SONARK_KEEP_TEST_DATA, even to
    // nothing, keeps it.
    if (resolution.origin == sonark::AppPaths::Resolution::Origin::tests && !qEnvironmentVariableIsSet("SONARK_KEEP_TEST_DATA"))
        QDir(sonark::MacPaths::base()).removeRecursively();
    return result;
}
