#pragma once

// What each field of the clip order reads from a find and how its values
// compare, in one place: the order's own comparison and the clip table's
// prepared sort keys both go by it, so the two cannot drift apart.
#include "core/Rows.h"
#include "core/TextSortKeys.h"
#include "results/NextOpenFind.h"

#include <QString>

namespace sonark::clipSortFields {

// Whether the field sorts by a text (title, artist, file name); the others
// sort by a number.
bool isText(ClipSort::Field field);
// The text a text field sorts by.
const QString& textOf(ClipSort::Field field, const Clip& clip);
// How a text field's texts are ordered: file names as the file manager
// orders them, the other texts by the user's language, case ignored.
text::SortKeyMaker::Order textOrder(ClipSort::Field field);
// The order of two texts of the field: negative, zero or positive.
int compareTexts(ClipSort::Field field, const QString& a, const QString& b);
// The number a field that is not a text sorts by; `createdAt` stands for the
// find's date (a dated list keeps it beside the find). A surer confidence
// band has the higher number.
double numberOf(ClipSort::Field field, const Clip& clip, double createdAt);

}  // namespace sonark::clipSortFields
