; the letter A, 8 pixels wide
glyph:	db	O'30'		; ...XX...
	db	D'60'
	db	B'01100110'
	db	66h, 0x66 ; two rows
	db	H'7E'
	de	.102
  db 0x66
  db 0
