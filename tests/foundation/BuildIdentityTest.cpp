#include "foundation/BuildIdentity.h"

#include "foundation/AppPaths.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(BuildIdentity, ANumberThatMovesWithTheSourceAndADevelopmentIdentity) {
    const QString number = BuildIdentity::buildNumber();
    // A fixed number would let a new version open a library without the
    // safety copy that a change of build makes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(number).hasMatch()) << number.toStdString();
    EXPECT_NE(number, QStringLiteral("1"));
    // Tests never run a packaged release: the identity must not be the release one.
    EXPECT_NE(BuildIdentity::bundleID(), QLatin1String(AppPaths::releaseBundleID));
    EXPECT_TRUE(BuildIdentity::bundleID().startsWith(QLatin1String(AppPaths::releaseBundleID) + u'.'));
}

}  // namespace
}  // namespace sonark
