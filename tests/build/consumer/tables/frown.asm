; frown
top:    db B'00111100'  ; top row
	db H'42'
	db 0A5h
  db .129
  db 0x99
  DB (1<<7)|0x25
  db 0x42   
  db 0x3C
