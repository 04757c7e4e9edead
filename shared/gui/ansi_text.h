// The desktop's edge between Qt's Unicode and the system's single-byte
// (Windows-1252) fields: a character the code page lacks becomes '?'.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"

QString FromAnsi(std::string_view ansi);
std::string ToAnsi(const QString& text);

// A BSTR of a window's text for one engine call.
class CBstr : public platform::Bstr {
 public:
  explicit CBstr(const QString& text) : platform::Bstr(ToAnsi(text)) {}
};
