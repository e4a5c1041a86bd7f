// Fitting text to the fixed boxes of the window: the boxes keep their sizes, the font gives way.
#pragma once

#include <QFont>
#include <QStringList>

namespace morvanel {

// `font`, or the largest smaller size of it (in steps of half a point, down to 6 points) at which
// every text of `texts` is at most `width` pixels wide.
//
//   fontToFit(QFont("Sans", 9), {"QQ账号："}, 48) -> the same font at 7.5 points, say
QFont fontToFit(QFont font, const QStringList& texts, int width);

}  // namespace morvanel
