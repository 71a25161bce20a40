#pragma once

// Packages made for a test as the release script makes them: a tar archive
// (xz) of one "Sonark" folder with a signed manifest, signed as a whole with
// a key made for the test, and the feed that names it. Members can be
// changed after the manifest is signed, and archives with any kind of
// member written, so each check of the verification can be met. Without
// GoogleTest, so the benchmark uses it too.

#include "platform/CodeSignature.h"
#include "platform/ReleaseManifest.h"
#include "updater/Latest.h"
#include "updater/UpdatePolicy.h"

#include "support/MinisignKeys.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace sonark::test {

struct Member {
    enum class Kind { file, folder, link, hardLink, device, fifo };
    Kind kind = Kind::file;
    QByteArray name;
    QByteArray data;     // a file's bytes
    int mode = 0644;     // permission bits (with setuid and the like)
    QByteArray target;   // a link's target

    static Member file(QByteArray name, QByteArray data, int mode = 0644) {
        return {Kind::file, std::move(name), std::move(data), mode, {}};
    }
    static Member folder(QByteArray name) { return {Kind::folder, std::move(name), {}, 0755, {}}; }
    static Member link(QByteArray name, QByteArray target) {
        return {Kind::link, std::move(name), {}, 0777, std::move(target)};
    }
};

// Writes the members as a tar archive; xz-compressed at `xzLevel` (0 is
// fastest), or plain with a negative level.
inline void writePackage(const QString& path, const std::vector<Member>& members, int xzLevel = 1) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (xzLevel >= 0) {
        archive_write_add_filter_xz(a);
        archive_write_set_filter_option(a, "xz", "compression-level", QByteArray::number(xzLevel).constData());
    }
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the package");
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        archive_entry_set_perm(e, static_cast<mode_t>(m.mode));
        archive_entry_set_uid(e, 0);
        archive_entry_set_gid(e, 0);
        switch (m.kind) {
        case Member::Kind::file:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, m.data.size());
            break;
        case Member::Kind::folder: archive_entry_set_filetype(e, AE_IFDIR); break;
        case Member::Kind::link:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, m.target.constData());
            break;
        case Member::Kind::hardLink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, m.target.constData());
            break;
        case Member::Kind::device:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        case Member::Kind::fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        }
        archive_write_header(a, e);
        if (m.kind == Member::Kind::file && !m.data.isEmpty()) archive_write_data(a, m.data.constData(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

inline void writeBytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline QString commentFor(qint64 build, const QString& version) {
    return QStringLiteral("sonark build=%1 version=%2").arg(build).arg(version);
}

// One program as the release script packs it.
struct Program {
    QString id = QStringLiteral("com.morvarecords.Sonark.test");
    qint64 build = 900;
    QString version = QStringLiteral("2.1.0");
    // Paths inside "Sonark/" with their bytes and modes.
    std::map<QString, std::pair<QByteArray, int>> files{
        {QStringLiteral("bin/sonark"), {"#!/bin/sh\necho sonark\n", 0755}},
        {QStringLiteral("bin/sonark-tool"), {"#!/bin/sh\necho tool\n", 0755}},
        {QStringLiteral("lib/libsonark-extra.so.1"), {"not really a library", 0644}},
    };
};

class PackageMaker {
public:
    // Keys are made in `folder`; packages and their scratch files go there too.
    explicit PackageMaker(const QString& folder) : folder_(folder), keys_(folder) {}

    const MinisignKeys& keys() const { return keys_; }
    QString publicKey() const { return QString::fromLatin1(keys_.publicLine()); }

    // The archive's members for `program`, its manifest signed by `signer`
    // (default: this maker's key); `change` edits the members after signing.
    std::vector<Member> members(const Program& program, const std::function<void(std::vector<Member>&)>& change = {},
                                const MinisignKeys* signer = nullptr) const {
        ReleaseManifest manifest;
        manifest.id = program.id;
        manifest.version = program.version;
        manifest.build = program.build;
        manifest.glibc = QStringLiteral("2.36");
        std::vector<Member> out{Member::folder("Sonark/")};
        for (const auto& [path, file] : program.files) {
            manifest.files[path] = {QString::fromLatin1(
                                        QCryptographicHash::hash(file.first, QCryptographicHash::Sha256).toHex()),
                                    file.second};
            out.push_back(Member::file("Sonark/" + path.toUtf8(), file.first, file.second));
        }
        const QString manifestFile = folder_ + QStringLiteral("/manifest.json");
        writeBytes(manifestFile, manifest.toJson());
        const QByteArray signature =
            (signer ? signer : &keys_)->sign(manifestFile, commentFor(program.build, program.version));
        out.push_back(Member::file("Sonark/manifest.json", manifest.toJson()));
        out.push_back(Member::file("Sonark/manifest.json.minisig", signature));
        if (change) change(out);
        return out;
    }

    // Signs `package` and returns the feed that names it.
    Latest feed(const QString& package, qint64 build, const QString& version, bool legacy = false) const {
        Latest latest;
        latest.build = build;
        latest.version = version;
        latest.url = QStringLiteral("https://localhost/linux/Sonark-linux-x86_64.tar.xz");
        QFile file(package);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no package");
        latest.size = file.size();
        latest.sha256 = *CodeSignature::sha256Hex(package);
        latest.signature = QString::fromUtf8(keys_.sign(package, commentFor(build, version), legacy,
                                                        folder_ + QStringLiteral("/package.minisig")));
        return latest;
    }

    // The feed document's JSON text.
    static QByteArray feedJson(const Latest& latest) {
        return QJsonDocument(QJsonObject{{QStringLiteral("version"), latest.version},
                                         {QStringLiteral("build"), latest.build},
                                         {QStringLiteral("url"), latest.url},
                                         {QStringLiteral("size"), latest.size},
                                         {QStringLiteral("sha256"), latest.sha256},
                                         {QStringLiteral("signature"), latest.signature}})
            .toJson();
    }

private:
    QString folder_;
    MinisignKeys keys_;
};

}  // namespace sonark::test
