#pragma once

#include <QString>

class QFont;
class QSize;

// Returns text as it fits into room when drawn in font: every line that is
// wider than room is broken at word boundaries where it can be, anywhere
// where it cannot, with a line break written at each place; and when the
// lines would be more than room's height holds, those in the middle give
// way to one line "…", so that the beginning and the end both show. A text
// that fits comes back unchanged. The work is bounded by room, not by the
// text's length.
QString FitText(const QString& text, const QFont& font, const QSize& room);
