#pragma once

// sonark-engine-eval --landing JOBS: where the peaks of a query window go
// when a noise floor is added, measured against the clean reference.
//
// JOBS holds one tab-separated line per window: the reference file, the
// query file with the floor, the same query without it, the window's start
// in the query (seconds), where that start lies in the reference (seconds),
// and a label. Each window is signed from both queries as a scan signs it;
// its lag to the reference is found to the frame on the query without the
// floor (the reading of the query may shift it by a few frames). Then, per
// label and for each query: how many of the reference's indexed peaks in the
// window a query peak lands on (within the matcher's reach: 2 frames, 2 % in
// frequency), and for those it misses, why: the query picked a peak there
// but the thinner ranked it out, the place was the loudest of its
// neighbourhood but under the least contrast, or another bin (of the floor
// or of the music) was louder around it. And the query's peaks a second, and
// those that land on no reference peak, by octave and by rank: what the floor
// made. And of the reference's triplets in the window, how many the query
// holds all three peaks of, how many of those it makes (the reference's
// targets must be among the first a query anchor pairs), and at which of its
// anchor's targets it holds the reference's. The windows keep the query's
// peaks a second, as a scan's do.
int landingMain(const char* jobsFile);
