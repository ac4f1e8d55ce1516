/* One of two C files that use the font. */
#include "font.h"

unsigned char Left(unsigned char I) { return FONT[I % FONT_LENGTH]; }
