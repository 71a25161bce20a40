/*
 * Puts pasted texts through SharedLink::parse and checks the kind, the canonical URL and the hash
 * that come out, then tests kind names, link detection, direct addresses and the redirect rule one
 * by one. Each parsed URL is fed back into canonical, hash and detectLinks, so the functions are
 * also held against each other. The tests share constants but no mutable state, so their order
 * does not matter.
 */
#include "links/SharedLink.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace sonark::links {
namespace {

using Kind = SharedLink::Kind;

struct Paste {
    const char* name;
    QString text;
    std::optional<Kind> kind;  // none: no link
    QString link;              // canonical (or the link itself for notDropbox)
};

class SharedLinkPaste : public ::testing::TestWithParam<Paste> {};

TEST_P(SharedLinkPaste, ParsesToTheLinkItsKindAndHash) {
    const Paste& c = GetParam();
    const auto parsed = SharedLink::parse(c.text);
    if (!c.kind) {
        // The message is built only when the expectation fails, and parsed then holds a value, so
        // the dereference is valid.
        EXPECT_FALSE(parsed) << parsed->url.toString().toStdString();
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(SharedLink::toText(parsed->kind), SharedLink::toText(*c.kind));
    EXPECT_EQ(parsed->url.toString(QUrl::FullyEncoded), c.link);
    const QString hash = SharedLink::hash(parsed->url);
    EXPECT_EQ(hash.size(), 8);
    EXPECT_EQ(hash, hash.toLower());
    // Canonical twice is canonical once, and both hash alike.
    EXPECT_EQ(SharedLink::canonical(SharedLink::canonical(parsed->url)), SharedLink::canonical(parsed->url));
    // The text may hold foreign links too, as in DropboxAfterForeign, where example.com comes
    // first. The kind filter skips those, and the Dropbox links left must hash like the parsed
    // one.
    for (const QUrl& found : SharedLink::detectLinks(c.text))
        if (SharedLink::kind(found) == *c.kind && *c.kind != Kind::notDropbox) {
            EXPECT_EQ(SharedLink::hash(found), hash) << found.toString().toStdString();
        }
}

// Already canonical: https, the www host, no trailing slash, and rlkey as the sole query item.
// Rows that differ from it in quotes, dl=0 or slashes must come back to this text.
const QString folder = QStringLiteral("https://www.dropbox.com/scl/fo/abc/def?rlkey=k1");

// In both limit rows 20,000 characters and a space come first, so the link starts at index 20,001
// and must not be found. RLKEY=k1 is dropped because that name is matched with its case, while
// path segments such as SCL/FO are recognised in either case and keep their spelling. The kind is
// judged by the pasted host even though the link moves to www: photos gives other, although its
// path looks like a folder's.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedLinkPaste,
    ::testing::Values(
        Paste{"DropboxAfterForeign", "see https://example.com/x and https://www.dropbox.com/scl/fo/abc/def?rlkey=k1&dl=0 ok",
              Kind::folder, folder},
        Paste{"ForeignAlone", "see https://Example.com/a/b?q=1 please", Kind::notDropbox, "https://example.com/a/b?q=1"},
        Paste{"TypographicQuotes", "“https://www.dropbox.com/scl/fo/abc/def?rlkey=k1”", Kind::folder, folder},
        Paste{"Guillemets", "«https://www.dropbox.com/scl/fo/abc/def?rlkey=k1»", Kind::folder, folder},
        Paste{"AngleBrackets", "<https://www.dropbox.com/scl/fo/abc/def?rlkey=k1>", Kind::folder, folder},
        Paste{"StraightQuotes", "\"https://www.dropbox.com/scl/fo/abc/def?rlkey=k1\".", Kind::folder, folder},
        Paste{"AfterTheLimit", QString(20'000, u'a') + " https://www.dropbox.com/scl/fo/abc/def", std::nullopt, {}},
        Paste{"AfterTheLimitInGraphemes", QString(20'000, u'é') + " https://www.dropbox.com/sh/abc", std::nullopt, {}},
        Paste{"NoLink", "hello there", std::nullopt, {}},
        Paste{"Empty", "", std::nullopt, {}},
        Paste{"CaseOfHostAndSegments", "HTTPS://WWW.DROPBOX.COM/SCL/FO/abc/def?rlkey=k1", Kind::folder,
              "https://www.dropbox.com/SCL/FO/abc/def?rlkey=k1"},
        Paste{"FileSegmentAnyCase", "https://dropbox.com/scl/Fi/id/clip.MOV?dl=0", Kind::file,
              "https://www.dropbox.com/scl/Fi/id/clip.MOV"},
        Paste{"RlkeyCaseSensitive", "https://www.dropbox.com/scl/fo/abc/def?RLKEY=k1&Dl=0", Kind::folder,
              "https://www.dropbox.com/scl/fo/abc/def"},
        Paste{"EmptyRlkeyDropped", "https://www.dropbox.com/scl/fo/abc/def?rlkey=&dl=0", Kind::folder,
              "https://www.dropbox.com/scl/fo/abc/def"},
        Paste{"TrailingSlashesGone", "https://www.dropbox.com/scl/fo/abc/def//?rlkey=k1", Kind::folder, folder},
        Paste{"SclFoAlone", "https://www.dropbox.com/scl/fo", Kind::other, "https://www.dropbox.com/scl/fo"},
        Paste{"ShAlone", "https://www.dropbox.com/sh/", Kind::other, "https://www.dropbox.com/sh"},
        Paste{"ShFolder", "https://m.dropbox.com/sh/abc/xyz?dl=0", Kind::folder, "https://www.dropbox.com/sh/abc/xyz"},
        Paste{"ShortLink", "https://www.dropbox.com/l/AbCd", Kind::shortLink, "https://www.dropbox.com/l/AbCd"},
        Paste{"ContentHostFile", "https://dl.dropboxusercontent.com/s/id/a.mp4?dl=1", Kind::file,
              "https://www.dropbox.com/s/id/a.mp4"},
        Paste{"PaperDocument", "https://www.dropbox.com/scl/fi/id/notes.paper?rlkey=r", Kind::paper,
              "https://www.dropbox.com/scl/fi/id/notes.paper?rlkey=r"},
        Paste{"PaperHost", "https://paper.dropbox.com/doc/x", Kind::paper, "https://www.dropbox.com/doc/x"},
        Paste{"OtherSubdomain", "https://photos.dropbox.com/scl/fo/a/b", Kind::other, "https://www.dropbox.com/scl/fo/a/b"},
        Paste{"Transfer", "https://www.dropbox.com/t/xyz", Kind::transfer, "https://www.dropbox.com/t/xyz"},
        Paste{"Home", "https://www.dropbox.com/home/Clips", Kind::home, "https://www.dropbox.com/home/Clips"},
        Paste{"BareWww", "look at www.dropbox.com/sh/abc/def, thanks", Kind::folder, "https://www.dropbox.com/sh/abc/def"},
        Paste{"PlainHttp", "(http://www.dropbox.com/s/id/b.mov)", Kind::file, "https://www.dropbox.com/s/id/b.mov"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedLink, KindTextsRoundTripAndRejectOthers) {
    for (Kind k : {Kind::folder, Kind::file, Kind::shortLink, Kind::transfer, Kind::home, Kind::paper, Kind::other,
                   Kind::notDropbox})
        EXPECT_EQ(SharedLink::fromText(SharedLink::toText(k)), k);
    // The text need not be the enumerator's name: shortLink is written "short", and fromText takes
    // that form alone, with exact case.
    EXPECT_EQ(SharedLink::toText(Kind::shortLink), "short");
    EXPECT_FALSE(SharedLink::fromText("Folder"));
    EXPECT_FALSE(SharedLink::fromText("shortLink"));
}

// The full stop after /1 is trimmed, p(1) keeps its own bracket while the outer one is dropped,
// and a bare www address gains http. The ftp and mailto addresses are passed over, and so is
// xhttp, because an address must not begin inside a word.
TEST(SharedLink, DetectsEveryHttpAddressInOrderAndNothingElse) {
    const auto found = SharedLink::detectLinks(
        u"a ftp://x.org/f then https://a.test/1. and xhttp://no.test, (http://b.test/p(1)) mailto:c@d.test www.c.test");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].toString(), "https://a.test/1");
    EXPECT_EQ(found[1].toString(), "http://b.test/p(1)");
    EXPECT_EQ(found[2].toString(), "http://www.c.test");
    EXPECT_TRUE(SharedLink::detectLinks(u"http:// https://").empty());
}

TEST(SharedLink, HashOfALinkAndItsCanonicalFormAndOfNoUrl) {
    // Differs from folder in scheme, host, trailing slash, dl, x and fragment. None of these may
    // reach the hash; rlkey does.
    const QUrl pasted(QStringLiteral("http://dl.dropbox.com/scl/fo/abc/def/?dl=0&rlkey=k1&x=2#top"));
    EXPECT_EQ(SharedLink::hash(pasted), SharedLink::hash(SharedLink::canonical(pasted)));
    EXPECT_EQ(SharedLink::hash(pasted), SharedLink::hash(QUrl(folder)));
    EXPECT_NE(SharedLink::hash(pasted), SharedLink::hash(QUrl(QStringLiteral("https://www.dropbox.com/scl/fo/abc/def?rlkey=k2"))));
    EXPECT_EQ(SharedLink::hash(QString()), "none");
    EXPECT_EQ(SharedLink::hash(QStringLiteral("http://[bad")), "none");
}

TEST(SharedLink, DirectFormAndRedirectRule) {
    // dl and raw are taken out and dl=1 is added last, so dl=0&raw=1&x=2 becomes x=2&dl=1.
    EXPECT_EQ(SharedLink::directURL(QUrl("https://www.dropbox.com/s/id/a.mp4?dl=0&raw=1&x=2")).toString(),
              "https://www.dropbox.com/s/id/a.mp4?x=2&dl=1");
    EXPECT_EQ(SharedLink::directURL(QUrl("https://www.dropbox.com/s/id/a.mp4")).toString(),
              "https://www.dropbox.com/s/id/a.mp4?dl=1");
    // Names are compared with their case, so DL=0 stays and dl=1 is added beside it.
    EXPECT_EQ(SharedLink::directURL(QUrl("https://www.dropbox.com/s/id/a.mp4?DL=0")).query(), "DL=0&dl=1");
    EXPECT_TRUE(SharedLink::follows(QUrl("https://www.dropbox.com/l/abc")));
    // An https Dropbox page of no known form may still lead to a link, so it is followed like a
    // short one. Folder and file links are already results and are not.
    EXPECT_TRUE(SharedLink::follows(QUrl("https://www.dropbox.com/somewhere")));
    EXPECT_FALSE(SharedLink::follows(QUrl("http://www.dropbox.com/l/abc")));
    EXPECT_FALSE(SharedLink::follows(QUrl("https://www.dropbox.com/scl/fo/a/b")));
    EXPECT_FALSE(SharedLink::follows(QUrl("https://www.dropbox.com/s/id/a.mp4")));
    EXPECT_FALSE(SharedLink::follows(QUrl("https://example.com/l/abc")));
    EXPECT_FALSE(SharedLink::follows(QUrl("www.dropbox.com/l/abc")));
}

}  // namespace
}  // namespace sonark::links
