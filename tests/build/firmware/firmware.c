/*
 * Reads SPRITE at a run-time index; main does nothing.
 */
#include "sprite.h"

unsigned char Row(unsigned char I) { return SPRITE[I]; }
void main(void) {}
