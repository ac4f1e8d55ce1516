#include <stdio.h>

#include "frown_table.h"
#include "smile-face.h"

static void Show(const char *Name, const unsigned char *Bytes, size_t Count) {
  printf("%s", Name);
  for (size_t I = 0; I < Count; ++I) printf(" %02X", Bytes[I]);
  printf("\n");
}

int main(void) {
  Show("smile_face", smile_face, sizeof smile_face);
  Show("FROWN", FROWN, sizeof FROWN);
  return 0;
}
