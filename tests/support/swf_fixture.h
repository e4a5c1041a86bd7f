// Tiny Flash files for the player's tests and benchmark: a stage of one background colour with one
// solid rectangle on it, and optionally an action that loads a second file; and the check that a
// picture of the view shows such a movie.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace morvanel::testing {

struct SwfMovie {
    QSize stage{270, 184};  // pixels
    QColor background{0x33, 0x66, 0xcc};
    QRect shape{0, 0, 135, 184};  // pixels; empty: no shape
    QColor fill{0xff, 0xcc, 0x00};
    // Non-empty: the first frame loads this address into level 1, above the movie.
    QString load_into_level1;
    bool compressed = false;  // "CWS" (zlib) rather than "FWS"
    bool tone = false;        // the first frame starts a tone that lasts as long as the test
    qsizetype padding = 0;    // bytes of metadata that make the file larger, nothing more
};

QByteArray swf_file(const SwfMovie& movie);

// Whether `image` shows the movie's one frame at scale 1: its rectangle, and its background
// everywhere else, away from anti-aliased edges. The image must have the stage's size.
bool shows_movie(const QImage& image, const SwfMovie& movie);

}  // namespace morvanel::testing
