// The problem texts of a link source: the failure a link check or a link
// job meets becomes one of them, word for word what the links section
// compares against, and the listing pass holds back the videos of a link
// whose problem needs the user (or a new day).
#include "core/DropboxFailure.h"
#include "links/LinkProblems.h"
#include "model/scan/ListingPass.h"

#include <gtest/gtest.h>

namespace sonark::test::link_check_problem_text {

using K = DropboxFailure::Kind;
namespace problems = links::link_problems;

TEST(LinkCheckProblemText, EachFailureGetsItsText) {
    const struct {
        const char* what;
        DropboxFailure failure;
        bool passwordInUse;
        QString text;
    } cases[] = {
        {"refused with a password in use", DropboxFailure(K::linkDenied), true,
         QStringLiteral("The password doesn't work any more. Enter the new one.")},
        {"refused without a password", DropboxFailure(K::linkDenied), false,
         QStringLiteral("Dropbox won't open this link. If it has a password, enter it. A link for the sender's team "
                        "only can't be read.")},
        {"gone", DropboxFailure(K::linkGone), true, QStringLiteral("This link doesn't work any more. Ask for a new one.")},
        {"unsupported", DropboxFailure(K::linkUnsupported), false,
         QStringLiteral("Sonark can't read this kind of link. Ask for a shared folder link.")},
        {"downloads off", DropboxFailure(K::linkNoDownloads), true,
         QStringLiteral("Downloads are off for this link, so Sonark can't read its videos. Ask the sender to allow "
                        "downloads.")},
        {"permission", DropboxFailure(K::needsPermission), false,
         QStringLiteral("Reading links needs one more permission from Dropbox. Connect again to allow it.")},
        {"link item lost", DropboxFailure(K::linkLost), false,
         QStringLiteral("The link itself isn't on this computer any more. Paste the link again to keep scanning.")},
        {"not connected", DropboxFailure(K::notConnected), false,
         QStringLiteral("Dropbox isn't connected. Links are read through your Dropbox sign-in: connect it to read "
                        "this one.")},
        {"not connected, password in use", DropboxFailure(K::notConnected), true, problems::notConnected},
        {"paused", DropboxFailure(K::linkPausedToday), false,
         QStringLiteral("Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read "
                        "tomorrow.")},
        {"server trouble", DropboxFailure::http(500), false, DropboxFailure::userTextOf(K::http, 500)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(links::linkProblemText(c.failure, c.passwordInUse), c.text) << c.what;
        EXPECT_FALSE(c.text.isEmpty()) << c.what;
    }
}

// The core's own texts of the link failures are the same words: a link job
// that stores a failure's text and a card that compares with a constant
// must agree.
TEST(LinkCheckProblemText, TheFailuresSayTheSameWords) {
    const struct {
        K kind;
        const QString& text;
    } cases[] = {
        {K::linkGone, problems::gone},
        {K::linkDenied, problems::denied},
        {K::linkUnsupported, problems::unsupported},
        {K::linkNoDownloads, problems::noDownloads},
        {K::needsPermission, problems::needsPermission},
        {K::linkLost, problems::lost},
        {K::linkPausedToday, problems::paused},
    };
    for (const auto& c : cases) EXPECT_EQ(DropboxFailure::userTextOf(c.kind), c.text) << DropboxFailure::kindName(c.kind);
}

TEST(LinkCheckProblemText, HeldLinksAreThoseWaitingForTheUserOrTomorrow) {
    SourceRow link;
    link.kind = SourceRow::Kind::dropboxLink;
    for (const QString* text : {&problems::lost, &problems::gone, &problems::passwordChanged, &problems::denied,
                                &problems::unsupported, &problems::noDownloads, &problems::needsPermission,
                                &problems::paused, &problems::notConnected}) {
        link.problem = *text;
        EXPECT_TRUE(ListingPass::isHeldLink(link)) << text->toStdString();
    }
    // A passing failure, a problem one character off, no problem: read.
    for (const QString& text : {DropboxFailure::userTextOf(K::http, 500), QString(problems::paused).chopped(1), QString()}) {
        link.problem = text;
        EXPECT_FALSE(ListingPass::isHeldLink(link)) << text.toStdString();
    }
    SourceRow folder;
    folder.kind = SourceRow::Kind::videoFolder;
    folder.problem = problems::paused;
    EXPECT_FALSE(ListingPass::isHeldLink(folder)) << "only shared links are held";
}

}  // namespace sonark::test::link_check_problem_text
