#pragma once

#include <cstdint>
#include <string>

// A colour: 0x00BBGGRR, or a system colour (its index with the high bit set),
// which the backend resolves from the desktop's own palette.
using TColor = std::int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

struct TFont {
  TColor Color = clWindowText;
  int Height = -11;  // negative: character height in pixels
  std::string Name = "MS Sans Serif";
};
