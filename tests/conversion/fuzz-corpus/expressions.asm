; expressions
row0 db 0x80 | 0x3C & 0x0F, (.200 * .200) / .200, 0x10 << .1 - .2
  db HIGH 0x1234 + 1, LOW (-1), UPPER 0x123456, "Hi\n", 0
  db ROW | 0x80 & 0x0F, ROW + .2, -(~1), 0 == 1 < 2
  db Q'74', 74q, 74o, '\x41', '''
label:

  db row0
  db 1
  db 2
  db 3
  db 4
; after
  END
