/* Reads the font through both files; prints what they read where it can. */
unsigned char Left(unsigned char I);
unsigned char Right(unsigned char I);

volatile unsigned char Sink;

#ifdef PRINT
#include <stdio.h>
int main(void) {
  unsigned char I;
  for (I = 0; I < 16; ++I) printf("%02X%s", Left(I), I < 15 ? " " : "\n");
  for (I = 0; I < 16; ++I) printf("%02X%s", Right(I), I < 15 ? " " : "\n");
  return 0;
}
#else
int main(void) {
  Sink = (unsigned char)(Left(Sink) + Right(Sink));
  return 0;
}
#endif
