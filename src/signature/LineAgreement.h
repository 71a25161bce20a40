#pragma once

#include "signature/MatchedMediaItem.h"
#include "signature/Session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The windows of one video (12 s every 6 s) hear one track in turn: a line too
// weak to stand alone in one window is still a match when a nearby window's
// match of the same reference lies on it, at the offset its start moves to.
namespace sonark::lineagreement {

// One window of a video as a session answered it.
struct Window {
    double start = 0;                       // seconds into the video
    std::vector<MatchedMediaItem> matches;  // what the session matched
    std::vector<Session::WeakLine> weak;    // its weak lines (Session::weakLines)
    std::vector<Session::Lead> leads;       // its strongest regions of votes (Session::leads)
    // Lines its regions showed but left among their recording's places
    // (`shownThroughLeads`), for `agreedAmongOwnPlaces`.
    std::vector<MatchedMediaItem> leftAmongOwnPlaces;
};

// A match confirms lines of windows starting at most this many seconds from
// its own: its window and the next two each way. On a development corpus of
// real recordings under speech (three seeds), 18 s gains one window more at
// +5 dB than 12 s, 6 s three windows fewer.
inline constexpr double reachSeconds = 12.5;
// The line's offset lies this close to where the match puts the reference at
// the line's window (a line's offset errs by a frame or two; a looping
// track's other passages lie seconds away); 0.3 to 1 s found the same windows.
inline constexpr double offsetSeconds = 0.5;
// The line's tempo and pitch agree with the match's within this much (a weak
// line's fit errs by a few tenths of a percent).
inline constexpr double changeTolerance = 0.006;
// A line is not confirmed when another line of its window, of another
// recording or elsewhere in its own, holds this share of its landmarks: a
// looping track shows its passage at several offsets, and a match at a wrong
// one (already a false match) would otherwise spread to its neighbours. On the
// corpus 0.9 keeps every false match out; 0.6 to 0.8 lose true windows too.
// Rivals that are all its own recording at other places leave it confirmed
// when a nearby match puts the recording at none of them: the place the
// video's windows hear in turn is then the line's.
inline constexpr double rivalShare = 0.9;
// Lines of one reference further apart than this (seconds) are rivals.
inline constexpr double rivalSeconds = 1.5;

// Over several shards most of them hold none of a video's music, and matching
// the video's windows there reads all that a match reads for chance votes. A
// glance at each window (Session::glance) looks up a tenth of its triplets,
// each in its own ratio cell alone: a shard is matched only when two windows
// at most `glanceReach` apart hold, among their `glanceLeads` strongest
// regions, one line of a reference (the later window's region as many cells on
// as its start lies seconds later, within a cell), with at least `glanceVotes`
// votes in each. On the development corpus among 30,000 references (11 shards,
// three seeds), every shard in which matching heard a track showed such a
// line, the weakest at 7 votes while glances looked in every ratio cell a
// triplet's frames may reach, and four in five of the videos' other shards
// showed none; at 8 a shard holding a snippet at -5 dB showed none, and the
// snippet's five windows were lost. In its own ratio cell a glance makes
// nearly half fewer lookups and draws fewer votes, chance votes most of all.
// In a catalog of real music a weak snippet's own line often shows no more
// than 5 votes there, and at 6 whether its shard was matched at all hung on a
// chance line of some other reference that the shard happened to hold: among
// 100,000 references (seeds 11-13, fillers of real music) eight snippets at 0
// to -10 dB were lost that the catalog alone finds. At 5 votes five of them
// come back, and no window is lost there, among 3,000 and 30,000 references,
// or on nine corpora that played no part in setting the mark; the match takes
// a fifth to two fifths more where the shards hold real music. A label's
// shards hold tracks with their six copies each, and there a true line shows
// weaker still: among 30,000 fingerprints of such tracks (seeds 11-13) six
// snippets the catalog alone finds were lost whole at 5 votes, one of them a
// semitone-shifted track at +10 dB, and all came back with every shard
// matched. At 4 votes four of them come back, and on eight seeds nine
// snippets in all, with no window lost and no false match more (nor among the
// package music no catalog holds, 10,527 windows), for a sixth to a quarter
// more match; the 64 strongest regions were not what kept them out (256 bring
// none back).
inline constexpr std::size_t glanceLeads = 64;
inline constexpr int glanceReach = 3;
inline constexpr std::uint32_t glanceVotes = 4;
// A scan's windows overlap by half, so a window whose glance shows a line
// shares half its sound, and with it most often some of the votes, with each
// of its neighbours. A shard glances at every other window first, then at the
// windows next to one whose glance holds a region of at least `glanceWarm`
// votes: at 30,000 references (seeds 11, 29, 42, 44 and 45, and the package
// music no catalog holds) every video reads on every shard the windows it
// reads when every window is glanced at, with 0.6 of the glances on the
// development corpora and 0.8 on the package music, with the mark one under
// 5 votes. With the mark at `glanceVotes` itself one video of the package
// music read two windows fewer there. At 4 votes a mark of 3 found the same
// snippets of a label's catalog as a mark of 4 (seeds 11 and 67, hard seed
// 60) for a fifth more match again (some two fifths over 5 votes, against a
// sixth), so the mark is the line's own.
inline constexpr std::uint32_t glanceWarm = glanceVotes;

// Neighbouring windows share half their sound, so a region of chance votes
// that the shared half draws shows in both of them on one line: a line
// through two neighbours is partly one stretch of sound heard twice, where
// windows further apart share none. Among 30,000 fingerprints of tracks
// alone, the glances of the passes of a video's speed and stretch copies
// (QueryCopies) showed a line at `glanceVotes` in nine of ten videos of
// music no catalog holds, most of them through neighbours alone, and each
// such pass read nearly all of its windows in full. Those passes ask a line
// through neighbours for `glanceNeighbourVotes` in each window (through
// windows further apart `glanceVotes`, as ever), and read in full around the
// video's matches as heard, which a change of 4 % shares with them. The weakest
// line through neighbours of a snippet changed by 7 % that only such a pass
// finds (development corpus, seed 109) held 8 votes. The passes moved in key
// alone keep `glanceVotes`: a semitone snippet under a voice shows weakly in
// their glances, and some they find are read only around a chance line (hard
// seed 31: a semitone down at -10 dB, around another recording's line of 5
// votes in each window, none outside the seconds they share).
inline constexpr std::uint32_t glanceNeighbourVotes = 8;

// Whether window `k` and one of the `glanceReach` windows before it show such
// a line in their glances (each window's strongest regions, Session::glance,
// in window order, `hopSeconds` apart), which makes the shard worth matching
// there: how many windows before `k` the earliest such window lies, 0 when
// none does. A line through neighbouring windows needs `neighbourVotes` in
// each (at least `glanceVotes`). Asked window by window, once the video's
// glances are in.
std::size_t glanceLineFrom(const std::vector<std::vector<Session::Lead>>& glances, std::size_t k, double hopSeconds,
                           std::uint32_t neighbourVotes = glanceVotes);

// Whether a line plays its recording at the recording's own tempo (within
// `changeTolerance`): a line through a copy played slower or faster
// (`MediaItem::rateKey`) at the copy's inverse tempo is the recording as it is.
bool atRecordingTempo(const MatchedMediaItem& line);

// For each window without a match, the weak line that a match of a nearby
// window confirms (the one of most landmarks, the first of those), as a match
// of its window; none otherwise. Only matches confirm: weak lines of windows
// that share half their sound agree by chance from that half (and on music
// the catalog does not hold), and windows apart rarely both hold a line. One
// window alone gains nothing. `windows` are in order of their start.
std::vector<std::optional<MatchedMediaItem>> confirmed(const std::vector<Window>& windows);

// A window that holds the track a nearby match hears may still find no line of
// it to confirm: under a voice or a telephone band too few of its landmarks
// survive for their region to rank among the candidates looked at, while many
// of its peaks still lie where the match puts the reference. The line a match
// predicts for such a window is one line, not the best of many, so its peaks
// alone can show it: at least `predictedFrames` query frames meet a reference
// peak along it, `predictedExcess` more than on any of its moved copies (the
// peak check's own thresholds for a weak line of 9 moments, Verify.h). On a
// development corpus of real recordings under speech, the right lines so
// predicted in windows of a telephone band at 0 dB meet 20 to 28 frames over
// 3 or 4 on their copies.
inline constexpr int predictedFrames = 14;
inline constexpr int predictedExcess = 12;
// A weak line of the window elsewhere whose peaks exceed chance by this share
// of the predicted line's excess makes it ambiguous (as among weak lines,
// Verify.h).
inline constexpr double predictedRivalShare = 0.6;
// A weak line predicts as a match does when its own window's peaks exceed
// chance along it by this many frames, with no rival there (a line elsewhere
// with `predictedRivalShare` of that), and the window it predicts shares no
// sound with its own. Chance lines in the corpus's other-music and speech-only
// videos exceed their copies by at most 1 frame, by 5 on lines of 6 to 8
// moments elsewhere.
inline constexpr int weakSourceExcess = 6;
// Short of `predictedExcess` in the window itself, such a line still counts
// when the window's peaks and the weak line's own window's together exceed
// chance by this many frames, with `pairedWindowExcess` over chance on
// `pairedWindowFrames` or more in the window (`shownByPeaks`). On ten
// development and hard corpora (their catalogs with the copies) it let in 36
// windows more, none of another track, none outside its snippet and none in
// the other-music and speech-only videos, and the whole job a snippet more at
// -5 dB and one at -10 dB; among 30,000 references none of 13,488 windows of
// music the catalog does not hold matched, with it or without. At 12 (6 and
// 6) it let in nothing false either.
inline constexpr int pairedWeakExcess = 14;

// Lines meeting fewer frames than this show nothing, and their copies need not
// be counted (Session::peaksAlong): the least a rival needs
// (`predictedRivalShare` of `predictedExcess`) and more than a weak line
// predicting needs over chance.
inline constexpr int copiesFrom = 8;

// The query peaks of window `window` met along `line` and on its best moved
// copy (Session::peaksAlong of the session holding its reference, from
// `copiesFrom`); none when no session holds it.
using MeasureLine = std::function<std::optional<Session::LinePeaks>(std::size_t window, const MatchedMediaItem& line)>;

// For each window with neither a match nor a `confirmed` line, the line a
// match of a nearby window (as for `confirmed`) predicts there (from the
// middle of its window, at its pitch, and at the tempo of the nearer axis of
// change, none or speed, when its fit lies that close, or at its recording's
// own tempo (`atRecordingTempo`): a line off those predicts nothing), when
// the window's peaks show it; none otherwise, and none
// when two different lines are shown or a weak line of the window elsewhere
// nearly as well, or when the window's weak line at the predicted place was
// refused for a rival (a looping track shows its passage at several offsets).
// When no line a match predicts is shown or refused, the lines the window's
// peaks may show are those weak lines of windows 12 s away predict
// (`weakSourceExcess`), and failing those, one of them the two windows' peaks
// show together (`pairedWeakExcess`). A line shown so predicts nothing
// further. Its score is 0: no landmark of its own agrees.
std::vector<std::optional<MatchedMediaItem>> shownByPeaks(const std::vector<Window>& windows,
                                                          const std::vector<std::optional<MatchedMediaItem>>& confirmed,
                                                          const MeasureLine& measure);

// Under a voice and a noise floor a landmark's three peaks rarely survive
// together, so a window may hold a track's line in none of its landmarks
// while many of the line's single peaks are there: its region of votes ranks
// far below the regions chance makes. A window 12 s away, which shares no
// sound with it, draws votes on the same line too: regions that two such
// windows both hold among their strongest, on one line, are where the peaks
// are looked through for a line (Session::linesThrough). On the hard corpora
// (speech, a noise floor and a change, three seeds) the true region of a
// window that found nothing ranked some 200 to 800th of its window's
// regions, and of the regions so paired (some 75 a window, in speech-only
// videos as in music) the true one was within the first 10 by the votes of
// both at the median, never under 20 votes together; the first 24 found the
// windows the first 32 did, the first 16 fewer. Among 3,000 references a few
// dense recordings drew votes at every place of every window and took all 24
// places with themselves. At most 2 a reference, the development corpus at
// 3,000 and 30,000 references found windows of its quietest ratio it had
// lost there, and with its catalog alone lost none; at most 1 lost a
// recording's true place where it was its second strongest.
inline constexpr std::size_t leadsKept = 1024;
inline constexpr std::size_t leadsLooked = 24;
inline constexpr std::size_t leadsPerReference = 2;
inline constexpr std::uint32_t leastPairedVotes = 20;

// A line through a copy played slower or faster at the copy's inverse tempo
// plays the recording as it is (`atRecordingTempo`), off the copy's own axes
// of change. Such a line through a paired region counts when no other does,
// at `recordingTempoExcess` frames over chance: the excess by which a line of
// few moments stands on its peaks alone (`peakcheck::fewMomentsExcess`; the
// 20,000 unrelated queries of bench_signature_engine reach 17). On the hard
// and development corpora (seven corpora, 78 references and their copies,
// the first 16 regions of every window without a match, paired or not), no
// line of another track, none outside its snippet and none in the
// other-music and speech-only videos came to more than 10 frames over
// chance on an axis of change, nor to more than 9 at the recording's tempo,
// while lines of the right track at the recording's tempo alone came to 41.
inline constexpr int recordingTempoExcess = 20;

// A snippet under a voice and a noise floor may leave every window short of
// a line its peaks show alone, while two windows 12 s apart each show it a
// little (`shownThroughLeads`). On seven development and hard corpora (their
// catalogs with the copies) two windows together let in no window of another
// track, none outside its snippet and none in the other-music and
// speech-only videos even at half these marks (10 frames over chance, 3 in
// each), which found 4 windows more than these (12 more than none).
inline constexpr int pairedLineExcess = 20;
inline constexpr int pairedWindowExcess = 6;
inline constexpr int pairedWindowFrames = 10;

// The lines the query of window `window` shows through `regions`, measured as
// `MeasureLine` measures a line (Session::linesThrough from `copiesFrom`).
using MeasureLeads =
    std::function<std::vector<Session::WeakLine>(std::size_t window, const std::vector<Session::Lead>& regions)>;

// For each window without a match, the line its peaks show through one of
// its regions of votes that a window starting 12 s before or after it holds
// on the same line (each region with the partner's next to where the line
// moves in 12 s, strongest pairs first, at most `leadsLooked`, one of
// neighbouring cells, at most `leadsPerReference` a reference): at least
// `predictedFrames` frames, `predictedExcess` over chance, on an axis of
// change as a predicted line (none, or speed), with no line through another
// region elsewhere showing `predictedRivalShare` of that, nor one at a
// further place of its own recording among the strongest `leadsLooked`
// (looked through once a line shows); failing any, a line at its recording's
// tempo as `recordingTempoExcess` says. When every such rival is the
// recording itself at another place (a loop, a repeated passage), the one of
// those places that a match of a nearby window puts it at is the line: the
// windows of a video hear one place in turn. (Among thousands of references
// a window's true region draws fewer votes than with its catalog alone, so
// more of its lines rest on these regions, where a repeat rivals them.) Its
// score is 0. On the hard corpora no such line of another track, nor any in
// the other-music and speech-only videos, came within 2 frames of those
// thresholds. A later hard seed's other-music video held one at 13 over
// chance (22 frames, 9 on its copies), of a catalog piece by the composer of
// the music the video plays; 126 of the 437 right lines so shown over eight
// corpora stand at 12 to 14, so no mark on the line tells it apart. All
// windows' `leads` come from one catalog's session.
// When every rival is the recording itself and no nearby match settles the
// place, the window's `leftAmongOwnPlaces` (when given) gets the place of
// those its peaks show best (the shown line's on a tie), for
// `agreedAmongOwnPlaces`.
// With `measureLine`, a window where no line is let count may still hear one
// that a window 12 s away, with no match of its own either, shows too: two
// such windows share no sound, so what chance shows in one it rarely shows in
// the other at the place the line moves to. The line (on an axis of change)
// counts when its frames over chance in the two windows come to
// `pairedLineExcess`, with at least `pairedWindowFrames` frames and
// `pairedWindowExcess` over chance in each, and no line elsewhere in its
// window shows `predictedRivalShare` of its own excess.
std::vector<std::optional<MatchedMediaItem>> shownThroughLeads(
    const std::vector<Window>& windows, const MeasureLeads& measure,
    std::vector<std::optional<MatchedMediaItem>>* leftAmongOwnPlaces = nullptr, const MeasureLine& measureLine = {});

// A looping track plays one passage at several places of itself, and under a
// voice and a noise floor a window's peaks may show the place it hears only a
// little better than the others: the peak check leaves its line there
// (Session::WeakLine::amongOwnPlaces, unless a weak line of another recording
// rivals it), as may the lines through its regions (`leftAmongOwnPlaces`).
// The windows of a video hear one place in turn, so two windows without a
// match, within `reachSeconds` of each other, that leave one line so (on the
// recording's own time line, through one copy of it or two) both hear their
// recording there; a window that would so hear two places of it hears
// neither. On eleven development and hard corpora (their catalogs with the
// copies) such pairs gave 55 windows more, 49 at their track's right place
// and 6 one or more loop lengths away, and the whole job 9 snippets more (of
// 870, 2 of them a loop or a repeat away), with no false find more. (Taking
// the shown line's own place through regions, not the best shown one, put 7
// of 37 windows at another place on nine of them, against 2 of 30.)
std::vector<std::optional<MatchedMediaItem>> agreedAmongOwnPlaces(const std::vector<Window>& windows);

// The steps, as a video's windows are matched: each window's line
// `agreedAmongOwnPlaces`, its `confirmed` line, then its line `shownByPeaks`,
// added to its matches. With `measureLeads`, first each window's line
// `shownThroughLeads` (with the lines two windows show together, measured by
// `measure`). Each line so added confirms and predicts in the steps after it
// as a match does.
void addAgreedLines(std::vector<Window>& windows, const MeasureLine& measure, const MeasureLeads& measureLeads = {});

// A looping track plays one passage at several places of itself, and a
// video's windows hearing it may each match another of them, whole loops
// apart: a row of matches of one recording with no three on one line. For
// each window that matches a recording `wanted` picks, the lines that matches
// of that recording in nearby windows (as for `confirmed`, lines of their own
// landmarks only) predict there (as `shownByPeaks` draws them), elsewhere
// than its own matches put it, when its peaks show them: at least
// `predictedFrames` frames, `predictedExcess` over the line's moved copies,
// which reach less far than a loop. The window hears the passage there as
// well. Their score is 0. A window with no match of the recording gets none:
// only the place of a track already heard is in question.
std::vector<std::vector<MatchedMediaItem>> otherPlaces(const std::vector<Window>& windows, const MeasureLine& measure,
                                                       const std::function<bool(const MatchedMediaItem&)>& wanted);

}  // namespace sonark::lineagreement
