// The character generator of the RCU2's display (picture 150): the dot glyphs
// of codes 0x20 to 0x7F, every other code as its two hexadecimal digits in
// miniature, rendered into a plain RGB bitmap.
#pragma once

#include <stdint.h>

// The character generator (picture 150): 16 x 16 cells of IO_CELL_WIDTH x
// IO_CELL_HEIGHT pixels, the glyph of code b in column b mod 16 and row
// b div 16, as three bytes R, G, B per pixel, row by row.
enum {
    IO_CHARSET_WIDTH = 480,
    IO_CHARSET_HEIGHT = 800,
    IO_CELL_WIDTH = 30,
    IO_CELL_HEIGHT = 50,
    IO_GLYPH_COPY_WIDTH = 29,   // the part of a cell copied to the display
    IO_GLYPH_COPY_HEIGHT = 48,
};
// Renders the character generator into `rgb` (IO_CHARSET_WIDTH *
// IO_CHARSET_HEIGHT * 3 bytes). Cannot fail.
void io_charset_render(uint8_t *rgb);
// The character generator, rendered on first use and kept.
const uint8_t *io_charset(void);
// The 5 x 7 dot rows of code b (0x20 to 0x7F; bit 4 is the left column);
// answers 0 for codes the table does not hold.
int io_glyph_rows(uint8_t b, uint8_t rows[7]);
