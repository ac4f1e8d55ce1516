/*
 * Prints FONT_LENGTH and smile_face in hex, and exits with 0 only if FONT starts with 0x18.
 */
#include <stdio.h>

#include "all.h"

int main(void) {
  unsigned I;
  printf("FONT %u smile_face %u\n", (unsigned)FONT_LENGTH, (unsigned)sizeof smile_face);
  for (I = 0; I < smile_face_LENGTH; ++I) printf("%02X%s", smile_face[I], I + 1 < smile_face_LENGTH ? " " : "\n");
  return FONT[0] == 0x18 ? 0 : 1;
}
