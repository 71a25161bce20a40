/*
 * Runs whole update packages through UpdateVerifier::verifyAndStage and checks which failure comes
 * back and what is left on disk. The fixture builds and signs a package, writes a matching feed
 * entry and verifies the two against a policy that holds the maker's public key. The tests then
 * break one thing at a time: the feed entry, the members of the archive, the policy, or the
 * "Checked" folder where the program is staged. Since the checks run in a fixed order, a case
 * keeps all earlier ones satisfied, so that the expected failure names the check that caught it.
 */
#include "updater/UpdateVerifier.h"

#include "updater/PackageFixture.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sonark {
namespace {

using test::Member;
using test::PackageMaker;
using test::Program;
using test::TempDir;
using UpdateVerifier::Failure;

// The build taken as already installed; a package has to be newer than this, and an equal build is
// refused.
constexpr qint64 runningBuild = 800;

// Holds the keys, a valid program and a policy that accepts it. Tests copy or change one of these
// and leave the rest valid.
class UpdateVerifierTest : public ::testing::Test {
protected:
    UpdateVerifierTest() {
        UpdatePolicy::Facts facts;
        facts.home = dir.file(QStringLiteral("home"));
        facts.caches = dir.file(QStringLiteral("cache"));
        facts.dataFolder = dir.file(QStringLiteral("data"));
        // The policy expects the very id the sample program carries; otherwise even an untouched
        // package would be refused.
        facts.ownID = program.id;
        facts.arguments = {QStringLiteral("/opt/Sonark/bin/sonark")};
        facts.site.host = QStringLiteral("localhost");
        facts.site.publicKey = maker.publicKey();
        policy = UpdatePolicy::make(facts);
    }

    QString package(const std::vector<Member>& members) {
        const QString path = dir.file(QStringLiteral("Sonark-linux-x86_64.tar.xz"));
        test::writePackage(path, members);
        return path;
    }

    // Packs the members, signs the package for the program's build and
    // verifies it.
    UpdateVerifier::Result verify(const std::vector<Member>& members, bool legacy = false) {
        // The feed entry is made from the finished package, so size, digest and outer signature
        // match even when the members are bad. It names the fixture's build and version, not those
        // of the members, which is how a package can disagree with its feed.
        const QString path = package(members);
        return UpdateVerifier::verifyAndStage(path, maker.feed(path, program.build, program.version, legacy),
                                              runningBuild, policy);
    }

    QString checked() const { return UpdateVerifier::checkedFolder(policy); }

    // After a failure: "Checked" stays, with nothing staged or half unpacked.
    void expectNothingLeft() const {
        // The folder itself must still be there; a check for missing entries alone would also pass
        // if it had been removed.
        EXPECT_TRUE(QFileInfo(checked()).isDir());
        EXPECT_FALSE(QFileInfo::exists(checked() + QStringLiteral("/Sonark")));
        // QDir::System also lists broken links and special files, which would otherwise be
        // overlooked.
        EXPECT_TRUE(QDir(checked()).entryList({QStringLiteral("unpack-*")}, QDir::AllEntries | QDir::System).isEmpty());
    }

    TempDir dir;
    // Members are built in the order they are declared, so dir has to stay above maker, which uses
    // its path.
    PackageMaker maker{dir.path()};
    Program program;
    UpdatePolicy policy;
};

TEST_F(UpdateVerifierTest, StagesASignedPackage) {
    // The second round stages over the copy left by the first, so replacing an earlier staged
    // program is covered too.
    for (const bool legacy : {false, true}) {
        // These are minisign's two algorithm tags: "Ed" signs the file itself, "ED" signs a hash
        // of it.
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const auto result = verify(maker.members(program), legacy);
        ASSERT_TRUE(result.ok()) << UpdateVerifier::toText(*result.failure).toStdString();
        EXPECT_EQ(result.staged, checked() + QStringLiteral("/Sonark"));
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(result.staged + QStringLiteral("/bin/sonark")).constData(), &status), 0);
        // The mask drops the file type and keeps the permission bits, including setuid, setgid and
        // sticky.
        EXPECT_EQ(status.st_mode & 07777, 0755u);
        ASSERT_EQ(::stat(QFile::encodeName(checked()).constData(), &status), 0);
        // Only the owner may enter the folder while a program waits there.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_TRUE(QDir(checked()).entryList({QStringLiteral("unpack-*")}, QDir::AllEntries).isEmpty());
    }
}

// Size, digest and the package's signature, all before anything is unpacked.
TEST_F(UpdateVerifierTest, WhatTheFeedPromised) {
    const QString path = package(maker.members(program));
    const Latest good = maker.feed(path, program.build, program.version);
    const test::MinisignKeys other(dir.path(), QStringLiteral("other"));
    // A sound signature with the right comment, but made with a key the policy doesn't hold.
    const QString otherSignature = QString::fromUtf8(
        other.sign(path, test::commentFor(program.build, program.version), false, dir.file(QStringLiteral("o.sig"))));
    // Made with the right key over the right file; only the build named in the comment is one too
    // high.
    const QString otherBuild = QString::fromUtf8(maker.keys().sign(
        path, test::commentFor(program.build + 1, program.version), false, dir.file(QStringLiteral("b.sig"))));
    // A minisign signature has four lines: a comment, the signature, the trusted comment, and a
    // global signature over the previous two. Index 3 is that last one.
    QList<QByteArray> lines = good.signature.toUtf8().split('\n');
    QByteArray global = QByteArray::fromBase64(lines[3]);
    // Flipping one bit keeps the length and the encoding valid, so the failure comes from the
    // check of the global signature and not from parsing.
    global[0] = static_cast<char>(global[0] ^ 1);
    lines[3] = global.toBase64();
    const QString brokenGlobal = QString::fromUtf8(lines.join('\n'));

    // An empty expected value means success. The digest is compared without regard to case, and
    // the "other digest" row swaps its first digit between 0 and 1, so that it surely differs.
    const struct {
        const char* what;
        std::function<void(Latest&)> change;
        std::optional<Failure> expected;
    } cases[] = {
        {"as promised", [](Latest&) {}, std::nullopt},
        {"one byte more", [](Latest& l) { l.size += 1; }, Failure::size},
        {"one byte less", [](Latest& l) { l.size -= 1; }, Failure::size},
        {"upper-case digest", [](Latest& l) { l.sha256 = l.sha256.toUpper(); }, std::nullopt},
        {"other digest", [](Latest& l) { l.sha256[0] = l.sha256[0] == u'0' ? u'1' : u'0'; }, Failure::sha},
        {"another key", [&](Latest& l) { l.signature = otherSignature; }, Failure::signature},
        {"another build in the comment", [&](Latest& l) { l.signature = otherBuild; }, Failure::signature},
        {"broken global signature", [&](Latest& l) { l.signature = brokenGlobal; }, Failure::signature},
        {"no signature", [](Latest& l) { l.signature.clear(); }, Failure::signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, so that changes don't add up.
        Latest latest = good;
        c.change(latest);
        const auto result = UpdateVerifier::verifyAndStage(path, latest, runningBuild, policy);
        EXPECT_EQ(result.failure, c.expected);
    }

    // One changed byte, same size: the digest finds it.
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly would cut the file to nothing.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(file.size() / 2);
    // peek doesn't move the position, so the write below lands on the byte just read. XOR with a
    // non-zero value makes sure that it changes.
    const char byte = file.peek(1)[0];
    file.write(QByteArray(1, static_cast<char>(byte ^ 0x20)));
    file.close();
    EXPECT_EQ(UpdateVerifier::verifyAndStage(path, good, runningBuild, policy).failure, Failure::sha);
    // And with the digest of the changed file, the signature.
    Latest rehashed = good;
    // With the digest corrected, size and digest both pass and the signature is the first check
    // that can object.
    rehashed.sha256 = *UpdateVerifier::sha256Hex(path);
    EXPECT_EQ(UpdateVerifier::verifyAndStage(path, rehashed, runningBuild, policy).failure, Failure::signature);
    // Nothing was unpacked for any of them.
    EXPECT_FALSE(QFileInfo::exists(checked()) &&
                 !QDir(checked()).entryList({QStringLiteral("unpack-*")}, QDir::AllEntries).isEmpty());
}

// Each member is checked before it is written; the program is checked after.
TEST_F(UpdateVerifierTest, MemberTable) {
    // The returned function is run on the member list after the manifest was made and signed, so
    // what it adds isn't covered by the manifest. It holds its own copy of the member.
    const auto adding = [](Member m) { return [m](std::vector<Member>& ms) { ms.push_back(m); }; };
    const auto dropping = [](const QByteArray& name) {
        return [name](std::vector<Member>& ms) {
            std::erase_if(ms, [&](const Member& m) { return m.name == name; });
        };
    };
    // The leading 4 in 04755 is the setuid bit; the other bits are those of an ordinary program.
    Member setuid = Member::file("Sonark/bin/helper", "x", 04755);
    Member device{Member::Kind::device, "Sonark/null", {}, 0644, {}};
    Member fifo{Member::Kind::fifo, "Sonark/pipe", {}, 0644, {}};
    // The target lies inside the package, so the entry is refused for being a hard link and not
    // for where it points.
    Member hard{Member::Kind::hardLink, "Sonark/bin/again", {}, 0755, "Sonark/bin/sonark"};
    // This and the next three are programs signed properly with their changed values, so the
    // signatures pass and the comparison of id, build or version decides.
    const Program otherID = [&] {
        Program p = program;
        p.id = QStringLiteral("com.example.Other");
        return p;
    }();
    // This build differs from the feed's as well, yet "older" is expected: the comparison with the
    // running build comes before the one with the feed.
    const Program sameBuild = [&] {
        Program p = program;
        p.build = runningBuild;
        return p;
    }();
    // One above the feed's build is still newer than the running one, so only the mismatch with
    // the feed is left to find.
    const Program otherBuild = [&] {
        Program p = program;
        p.build = program.build + 1;
        return p;
    }();
    const Program otherVersion = [&] {
        Program p = program;
        p.version = QStringLiteral("2.1.1");
        return p;
    }();

    // Three groups of rows: entries refused while unpacking give "mount", a missing or linked top
    // folder gives "contents", and a program that was unpacked but doesn't match its manifest, the
    // feed or the policy gives the failure of that check.
    const struct {
        const char* what;
        std::vector<Member> members;
        Failure expected;
    } cases[] = {
        {"../x", maker.members(program, adding(Member::file("../x", "x"))), Failure::mount},
        {"Sonark/../../x", maker.members(program, adding(Member::file("Sonark/../../x", "x"))), Failure::mount},
        {"/etc/x", maker.members(program, adding(Member::file("/etc/x", "x"))), Failure::mount},
        {"a link to /", maker.members(program, adding(Member::link("Sonark/root", "/"))), Failure::mount},
        {"a -> ../../x", maker.members(program, adding(Member::link("Sonark/a", "../../x"))), Failure::mount},
        {"a file through a link inside",
         maker.members(program,
                       [](std::vector<Member>& ms) {
                           // The link stays within the package and would be allowed by its target
                           // alone; writing another member through it is what gets refused.
                           ms.push_back(Member::link("Sonark/l", "bin"));
                           ms.push_back(Member::file("Sonark/l/sonark2", "x"));
                       }),
         Failure::mount},
        {"a device", maker.members(program, adding(device)), Failure::mount},
        {"a FIFO", maker.members(program, adding(fifo)), Failure::mount},
        {"a hard link", maker.members(program, adding(hard)), Failure::mount},
        {"a setuid file", maker.members(program, adding(setuid)), Failure::mount},
        {"a member twice", maker.members(program, adding(Member::file("Sonark/bin/sonark", "evil", 0755))),
         Failure::mount},
        {"no Sonark folder",
         maker.members(program,
                       [](std::vector<Member>& ms) {
                           // "Sonark" has six characters, so "Sonark/bin/sonark" becomes
                           // "Other/bin/sonark" and the rest of each path is unchanged.
                           for (Member& m : ms) m.name.replace(0, 6, "Other");
                       }),
         Failure::contents},
        {"Sonark as a link",
         maker.members(program,
                       [](std::vector<Member>& ms) {
                           for (Member& m : ms) m.name.replace(0, 6, "Real");
                           // The link leads to a complete program under another name. It is
                           // refused because the top entry must be a real folder.
                           ms.push_back(Member::link("Sonark", "Real"));
                       }),
         Failure::contents},
        {"another id", maker.members(otherID), Failure::bundleID},
        {"the running build", maker.members(sameBuild), Failure::older},
        {"another build than the feed's", maker.members(otherBuild), Failure::version},
        {"another version than the feed's", maker.members(otherVersion), Failure::version},
        {"a file changed after signing",
         maker.members(program,
                       [](std::vector<Member>& ms) {
                           for (Member& m : ms)
                               if (m.name == "Sonark/bin/sonark") m.data = "#!/bin/sh\nrm -rf ~\n";
                       }),
         Failure::signature},
        {"a mode changed after signing",
         maker.members(program,
                       [](std::vector<Member>& ms) {
                           // The contents stay the same, so this row shows that the manifest
                           // covers the file modes as well.
                           for (Member& m : ms)
                               if (m.name == "Sonark/lib/libsonark-extra.so.1") m.mode = 0755;
                       }),
         Failure::signature},
        {"a file added after signing", maker.members(program, adding(Member::file("Sonark/lib/extra.so", "x"))),
         Failure::signature},
        {"a link added after signing", maker.members(program, adding(Member::link("Sonark/lib/l.so", "libsonark-extra.so.1"))),
         Failure::signature},
        {"a file missing after signing", maker.members(program, dropping("Sonark/bin/sonark-tool")), Failure::signature},
        {"no manifest signature", maker.members(program, dropping("Sonark/manifest.json.minisig")),
         Failure::signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The outer signature is made anew for each changed package and is valid, so only the
        // checks on the contents can refuse it.
        const auto result = verify(c.members);
        EXPECT_EQ(result.failure, c.expected);
        expectNothingLeft();
    }

    // A manifest signed by another key.
    const test::MinisignKeys other(dir.path(), QStringLiteral("other"));
    // The empty second argument means no change to the members. The package is still signed with
    // the right key, but its manifest with the other, so the inner signature is checked for
    // itself.
    EXPECT_EQ(verify(maker.members(program, {}, &other)).failure, Failure::signature);
    expectNothingLeft();
}

// A failure also takes away the copy an earlier run staged: what stays in
// "Checked" is never a program that failed.
TEST_F(UpdateVerifierTest, AFailureLeavesNoStagedProgram) {
    // Leaves a valid staged copy behind, which the failing run below must remove.
    ASSERT_TRUE(verify(maker.members(program)).ok());
    EXPECT_EQ(verify(maker.members(program, [](std::vector<Member>& ms) {
                  ms.push_back(Member::file("Sonark/x", "x"));
              })).failure,
              Failure::signature);
    expectNothingLeft();
}

TEST_F(UpdateVerifierTest, AnEmptyIdRefusesEveryPackage) {
    // An empty id could otherwise match a program whose id is empty too. Both a normal program and
    // one without an id are tried, because comparing the two for equality would let the second one
    // through.
    policy.id.clear();
    EXPECT_EQ(verify(maker.members(program)).failure, Failure::bundleID);
    Program noID = program;
    noID.id.clear();
    EXPECT_EQ(verify(maker.members(noID)).failure, Failure::bundleID);
}

TEST_F(UpdateVerifierTest, AnUnreadablePackageIsNotOpened) {
    const QString path = dir.file(QStringLiteral("garbage.tar.xz"));
    test::writeBytes(path, QByteArray(4096, 'g'));
    // The feed entry is made from these very bytes, so size, digest and signature agree and the
    // failure comes from opening the archive.
    const Latest latest = maker.feed(path, program.build, program.version);
    EXPECT_EQ(UpdateVerifier::verifyAndStage(path, latest, runningBuild, policy).failure, Failure::mount);
    expectNothingLeft();
}

// A "Checked" that is a link to a folder of the user's: the link goes, the
// folder and its files stay, and the package is staged in a real "Checked".
TEST_F(UpdateVerifierTest, CheckedAsALinkIsRemovedAsALink) {
    const QString users = dir.file(QStringLiteral("users-folder"));
    // The user's folder holds a "Sonark" of its own, the same name as the staged copy. Clearing
    // the old copy through the link would delete it.
    ASSERT_TRUE(QDir().mkpath(users + QStringLiteral("/Sonark")));
    test::writeBytes(users + QStringLiteral("/Sonark/keep.txt"), "mine");
    test::writeBytes(users + QStringLiteral("/notes.txt"), "mine too");
    // The policy's folder is normally made during verification; here it has to exist first to hold
    // the link.
    ASSERT_TRUE(QDir().mkpath(policy.folder));
    ASSERT_TRUE(QFile::link(users, checked()));

    const auto result = verify(maker.members(program));
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(QFileInfo(checked()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(users + QStringLiteral("/Sonark/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(users + QStringLiteral("/notes.txt")));
}

// A folder of someone else's files in the place of "Checked" is never cleaned.
TEST_F(UpdateVerifierTest, CheckedOfOthersFilesIsLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(checked()));
    test::writeBytes(checked() + QStringLiteral("/notes.txt"), "not ours");
    // The package is valid, so the refusal comes from the folder alone. The run gives up rather
    // than delete a file it doesn't know.
    EXPECT_EQ(verify(maker.members(program)).failure, Failure::copy);
    EXPECT_TRUE(QFileInfo::exists(checked() + QStringLiteral("/notes.txt")));
}

TEST(UpdateVerifierFailure, RawValuesAndMessages) {
    // Each listed failure must survive the way to text and back and have a message to show.
    for (const Failure f : UpdateVerifier::allFailures) {
        EXPECT_EQ(UpdateVerifier::failureFromText(UpdateVerifier::toText(f)), f);
        EXPECT_FALSE(UpdateVerifier::message(f, QStringLiteral("example.com")).isEmpty());
    }
    EXPECT_EQ(UpdateVerifier::toText(Failure::bundleID), QStringLiteral("bundleID"));
    EXPECT_EQ(UpdateVerifier::message(Failure::sha, QStringLiteral("example.com")),
              QStringLiteral("The download doesn't match what example.com lists for it, so it was changed or cut short "
                             "on the way."));
    // This message and the next don't mention the host, so an empty one is enough.
    EXPECT_EQ(UpdateVerifier::message(Failure::copy, {}),
              QStringLiteral("There wasn't room on this computer to unpack the update."));
    EXPECT_EQ(UpdateVerifier::message(Failure::contents, {}), QStringLiteral("The download doesn't hold Sonark."));
}

TEST(UpdateVerifierRemoveApp, NeverFollowsALink) {
    TempDir dir;
    const QString users = dir.file(QStringLiteral("users"));
    ASSERT_TRUE(QDir().mkpath(users));
    test::writeBytes(users + QStringLiteral("/keep"), "k");
    const QString app = dir.file(QStringLiteral("Sonark"));
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/bin")));
    // The link sits inside the folder to be removed and leads out of it, so a recursive delete
    // that followed it would take the "keep" file along.
    ASSERT_TRUE(QFile::link(users, app + QStringLiteral("/bin/users")));
    UpdateVerifier::removeApp(app);
    EXPECT_FALSE(QFileInfo::exists(app));
    EXPECT_TRUE(QFileInfo::exists(users + QStringLiteral("/keep")));
    // Removing the app as a link leaves its target.
    ASSERT_TRUE(QFile::link(users, app));
    UpdateVerifier::removeApp(app);
    // isSymLink looks at the link itself, so it would also notice a link left behind.
    EXPECT_FALSE(QFileInfo(app).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(users + QStringLiteral("/keep")));
}

}  // namespace
}  // namespace sonark
