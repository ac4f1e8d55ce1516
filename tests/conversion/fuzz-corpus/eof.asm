x
db   1
db   1
db   1
db   1
db   1
db   1
db   1
db   9 tail
