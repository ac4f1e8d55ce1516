#pragma once

// A file as the chooser previews it: a picture of rows of pixels and the words
// about it, made by the form (which knows what the file holds) and drawn by a
// backend (which knows only this).

#include <cstddef>
#include <string>
#include <vector>

struct TPreviewRow {
  std::vector<unsigned char> Bytes;  // side by side, most significant bit at the left, a set bit lit
  std::string NotDrawn;              // why the row cannot be drawn; empty when it can
};

struct TFilePreview {
  std::vector<TPreviewRow> Rows;  // top to bottom
  std::size_t Width = 0;          // pixels of the widest row
  std::size_t Height = 0;         // rows
  std::string Outcome;            // what confirming would do, one line under the picture
  std::string Description;        // for screen readers: "8 by 8 pixels, converts"
};
