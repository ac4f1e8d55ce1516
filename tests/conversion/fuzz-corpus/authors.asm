; smiley
smiley:	db	b'00111100'	; top */
	db	H'42', 0A5h
  db .129, D'60', O'74'
  DB A'A', 'z', (1<<7)|0x19
  de 60
  dw 1
  db "Hi"
  db 0x3C
