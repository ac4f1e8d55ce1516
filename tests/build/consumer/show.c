/*
 * Prints three arrays from the included headers, a line each: the name, then its sizeof bytes in
 * two-digit hex.
 */
#include <stdio.h>

#include "frown_table.h"
#include "smile-face.h"
#include "tall.h"

static void Show(const char *Name, const unsigned char *Bytes, size_t Count) {
  printf("%s", Name);
  for (size_t I = 0; I < Count; ++I) printf(" %02X", Bytes[I]);
  printf("\n");
}

int main(void) {
  Show("smile_face", smile_face, sizeof smile_face);
  Show("FROWN", FROWN, sizeof FROWN);
  Show("TALL", TALL, sizeof TALL);
  return 0;
}
