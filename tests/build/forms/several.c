#include <stdio.h>

#include "all.h"

int main(void) {
  unsigned I;
  printf("FONT %u sprite %u\n", (unsigned)FONT_LENGTH, (unsigned)sizeof sprite);
  for (I = 0; I < sprite_LENGTH; ++I) printf("%02X%s", sprite[I], I + 1 < sprite_LENGTH ? " " : "\n");
  return FONT[0] == 0x18 ? 0 : 1;
}
