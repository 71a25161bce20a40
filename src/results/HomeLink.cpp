/*
 * Gives each link kind its text name by using the enum value as an index into a table, so
 * exportClips, value 12, reads "export".
 */
#include "results/HomeLink.h"

#include <array>

namespace sonark::HomeCards {

namespace {

// By Link::Kind.
constexpr std::array<const char16_t*, Link::kindCount> homeLinkNames{
    u"screen",     u"suggestions",       u"scanNow",       u"pause",        u"resume",
    u"connectDropbox", u"addTracks",     u"addFootage",    u"addPhotos",    u"addDropbox",
    u"addLink",    u"report",            u"export",        u"ruleUndone",   u"putRuleUndoneBack",
    u"addTracksLeft", u"openPhotosSettings", u"askICloud", u"openFirstFind", u"finishPath",
    u"revealData", u"pauseUpgrade",      u"resumeUpgrade", u"reviewCopies",
};

// Ties the table's size to the last kind: reviewCopies is 23, so 24 slots are needed.
static_assert(std::size_t(Link::Kind::reviewCopies) + 1 == homeLinkNames.size());

}  // namespace

QString Link::name() const { return QString::fromUtf16(homeLinkNames[std::size_t(kind)]); }

}  // namespace sonark::HomeCards
