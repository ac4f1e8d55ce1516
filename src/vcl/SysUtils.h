#pragma once

#include <string>

// The class library's exception base: it carries a message for a person.
class Exception {
public:
  explicit Exception(std::string Message) : Message_(std::move(Message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return Message_; }

private:
  std::string Message_;
};

// The directory separator of the platform's paths.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// The user's home folder.
std::string GetHomePath();
// Text in the user's language where the program's catalog for it has Text
// under Context (and Disambiguation, when given); Text itself otherwise. With
// Count >= 0, "%n" is Count, in the language's plural form. lupdate finds the
// texts to translate by this function's name.
std::string Translate(const char* Context, const char* Text, const char* Disambiguation = nullptr, int Count = -1);
// Whether the user may create files in Folder.
bool DirectoryIsWritable(const std::string& Folder);
