#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <utility>

namespace sonark::test {

// This test program started again as a child that runs only `filter`, with
// `variables` added to its environment (how a test hands the child its
// role). The child is killed and reaped when this goes, whatever the test's
// assertions did meanwhile.
class SelfChild {
public:
    SelfChild(const QString& filter, const QList<std::pair<QString, QString>>& variables) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : variables) environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                      {QStringLiteral("--gtest_filter=") + filter});
    }
    ~SelfChild() {
        process.kill();
        process.waitForFinished(30'000);
    }
    SelfChild(const SelfChild&) = delete;
    SelfChild& operator=(const SelfChild&) = delete;

    QProcess process;
};

}  // namespace sonark::test
