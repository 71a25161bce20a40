#pragma once

class QScrollArea;

namespace sonark::kit {

// Keeps a resizable scroll area of wrapped text from laying its page out at
// every width between "with" and "without the scroll bar". With an as-needed
// vertical bar, Qt asks a tall page's height once per pixel of the bar's
// width to decide whether the bar is needed; a page of hundreds of cards then
// lays out a dozen times per change. The keeper decides it once per layout
// (the page's height at the width left beside the bar against the view's
// height) and pins the bar on or off, which is what Qt would have chosen.
void fitScrollBar(QScrollArea* area);

}  // namespace sonark::kit
