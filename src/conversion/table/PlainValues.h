#pragma once

// A quick check for the values of the table's own layout, at memory speed.

#include <string_view>

// True when Values is values such as 0x3C, 0xA or 7, separated by a comma and
// at most one blank or tab after it, from its first byte to its last: text
// that C and the assembler read alike. False means only "not sure": the full
// reading of the line decides.
bool ArePlainValues(std::string_view Values);

// True when Text holds a control byte (below 0x20 but a tab, or 0x7F).
bool HoldsControlByte(std::string_view Text);
