// The speed buttons' glyphs, drawn in code: each a 32 x 16 image holding the normal
// picture on the left and its greyed disabled picture on the right, as two-state
// glyphs are laid out.
#pragma once

#include <QImage>

namespace tester {

QImage PublishGlyph();        // a white right arrow on a green disc
QImage UnpublishGlyph();      // a waste bin with a green recycling mark
QImage BroadcastGlyph();      // an envelope
QImage BroadcastManyGlyph();  // an envelope with a yellow burst at its corner

// The program's icon, size x size pixels: the envelope with the burst, drawn as the
// glyphs are, for the window and for the icon files a desktop shows.
QImage TesterIcon(int size);

}  // namespace tester
