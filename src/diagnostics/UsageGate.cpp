#include "diagnostics/UsageGate.h"

#include "platform/TestHooks.h"

#include "platform/CodeSignature.h"
#include "updater/UpdateSite.h"

#include <QDir>
#include <QFileInfo>

namespace sonark::usage {

std::optional<QString> screenshotTourFolder(const AppPaths::Context& context) {
    if (context.mode != AppPaths::Mode::app) return std::nullopt;
    const QStringList& args = context.arguments;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] != QLatin1String("-SonarkShots")) continue;
        QString folder = args[i + 1];
        if (folder.isEmpty()) return std::nullopt;
        if (folder == u'~' || folder.startsWith(QLatin1String("~/"))) folder = context.realHome + folder.mid(1);
        return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    }
    return std::nullopt;
}

std::optional<QString> screenshotTourFolder() { return screenshotTourFolder(AppPaths::currentContext()); }

QString programFolder(const AppPaths::Context& context) {
    if (context.bundleURL) return *context.bundleURL;
    if (context.arguments.isEmpty()) return {};
    const QFileInfo program(context.arguments.first());
    return QFileInfo(program.canonicalPath()).path();
}

Gate makeGate(const AppPaths::Context& context, const QString& installed, const QString& publicKey) {
    using AppPaths::Mode;
    switch (context.mode) {
    case Mode::tests:
        return {QStringLiteral("tests")};
    case Mode::tool:
        return {QStringLiteral("tool")};
    case Mode::app:
        break;
    }
    // The release program on a data folder of its own choosing (-dataDir,
    // the environment) is not the label's real use.
    if (!AppPaths::isRelease(context) ||
        !AppPaths::overlapsRealStore(AppPaths::resolve(context).url, context))
        return {QStringLiteral("notRealApp")};
    if (screenshotTourFolder(context)) return {QStringLiteral("tour")};
    const auto key = CodeSignature::parsePublicKey(publicKey.toLatin1());
    if (!key || installed.isEmpty() || !CodeSignature::verifyRunningProgram(installed, *key))
        return {QStringLiteral("unsigned")};
    return {};
}

Gate makeGate() {
    // Only in a build with test hooks: the tests that watch the window
    // program's own uploads reach the project's fake usage site this way.
    if (testVariable("SONARK_TEST_USAGE_GATE") == "open") return {};
    const AppPaths::Context& context = AppPaths::currentContext();
    return makeGate(context, programFolder(context), UpdateSite::current().publicKey);
}

}  // namespace sonark::usage
