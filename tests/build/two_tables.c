/* Two converted tables in one translation unit: each array has its own name,
   and the qualifier is the compiler's own (none for gcc, __code for sdcc). */
#include "letter_a.h"
#include "sprite.h"

#ifdef __SDCC
/* The arrays stay in the image: the test reads them back from it. */
unsigned char Touch(unsigned char I) { return LETTER_A[I] ^ SPRITE[I]; }
void main(void) {}
#else
#include <stdio.h>

static void Show(const char *Name, const unsigned char *Bytes, size_t Count) {
  printf("%s", Name);
  for (size_t I = 0; I < Count; ++I) printf(" %02X", Bytes[I]);
  printf("\n");
}

int main(void) {
  Show("SPRITE", SPRITE, sizeof SPRITE);
  Show("LETTER_A", LETTER_A, sizeof LETTER_A);
  return 0;
}
#endif
