//Pelvorin made by Nusk

static const rom unsigned char IMAGE [] = {
