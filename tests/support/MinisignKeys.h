#pragma once

// A signing key made for one test with the minisign program (no password,
// kept in the test's own folder, never in the repository), and signatures
// made with it as the release script makes them. Header-only and without
// GoogleTest, so the benchmarks use it too.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace sonark::test {

class MinisignKeys {
public:
    // Makes a key pair in `folder` under the names `name`.pub and `name`.sec.
    explicit MinisignKeys(const QString& folder, const QString& name = QStringLiteral("key"))
        : publicFile_(folder + u'/' + name + QStringLiteral(".pub")),
          secretFile_(folder + u'/' + name + QStringLiteral(".sec")) {
        run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"), publicFile_,
             QStringLiteral("-s"), secretFile_});
        QFile file(publicFile_);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("minisign made no public key");
        publicText_ = file.readAll();
    }

    const QString& publicFile() const { return publicFile_; }
    const QString& secretFile() const { return secretFile_; }
    // The whole public key file.
    const QByteArray& publicText() const { return publicText_; }
    // The key line alone (what `minisign -P` takes).
    QByteArray publicLine() const { return publicText_.trimmed().split('\n').last().trimmed(); }

    // Signs `file` into `signatureFile` (default: file + ".minisig") with the
    // trusted comment; `legacy` makes an "Ed" signature over the bytes.
    QByteArray sign(const QString& file, const QString& trustedComment, bool legacy = false,
                    QString signatureFile = {}) const {
        if (signatureFile.isEmpty()) signatureFile = file + QStringLiteral(".minisig");
        QStringList args{QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral("-s"), secretFile_,
                         QStringLiteral("-m"), file, QStringLiteral("-x"), signatureFile,
                         QStringLiteral("-t"), trustedComment};
        if (legacy) args.prepend(QStringLiteral("-l"));
        run(args);
        QFile out(signatureFile);
        if (!out.open(QIODevice::ReadOnly)) throw std::runtime_error("minisign made no signature");
        return out.readAll();
    }

    // Whether the minisign program itself accepts the signature.
    bool minisignAccepts(const QString& file, const QString& signatureFile) const {
        QProcess p;
        p.start(QStringLiteral("minisign"), {QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-p"),
                                             publicFile_, QStringLiteral("-m"), file, QStringLiteral("-x"),
                                             signatureFile});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    static void run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("minisign"), args);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error("minisign failed: " + p.readAll().toStdString());
    }

    QString publicFile_;
    QString secretFile_;
    QByteArray publicText_;
};

}  // namespace sonark::test
