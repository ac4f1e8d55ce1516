/* The other C file that uses the font. */
#include "font.h"

unsigned char Right(unsigned char I) { return FONT[(unsigned char)(FONT_LENGTH - 1 - I % FONT_LENGTH)]; }
