#pragma once

// The program's own words in the user's language, with no toolkit in the
// command line: a text is written in English where it is used, in a call of a
// function named Translate (where lupdate finds it for the catalogs in
// translations/), and the desktop part passes the layer's Translate, which
// looks it up in the catalog for the user's language. The command line keeps
// its words as they are.

#include <initializer_list>
#include <string>
#include <string_view>

// The texts as written, "%n" replaced.
std::string InEnglish(const char* Context, const char* Text, const char* Disambiguation = nullptr, int Count = -1);

// A way of putting texts into the user's language. Context groups texts for
// translators; Disambiguation tells two uses of one text apart; with
// Count >= 0, "%n" is Count in the language's plural form.
class TTranslate {
public:
  using TFunction = std::string (*)(const char* Context, const char* Text, const char* Disambiguation, int Count);
  constexpr TTranslate(TFunction Function = InEnglish) : Function_(Function) {}
  std::string operator()(const char* Context, const char* Text, const char* Disambiguation = nullptr,
                         int Count = -1) const {
    return Function_(Context, Text, Disambiguation, Count);
  }

private:
  TFunction Function_;
};

// Marks a text kept in a constant as one to translate where it is shown.
#define TRANSLATABLE(Context, Text) Text

// Text with "%1" to "%9" replaced by Args in turn; other text as it is.
std::string Fill(std::string_view Text, std::initializer_list<std::string_view> Args);
