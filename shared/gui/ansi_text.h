// The desktop's edge between Qt's Unicode and the system's single-byte
// (Windows-1252) fields: a character the code page lacks becomes '?'.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"

QString FromAnsi(std::string_view ansi);
std::string ToAnsi(const QString& text);

// A BSTR for one engine call, freed at the end of the statement's scope.
class CBstr {
 public:
  explicit CBstr(const QString& text) : m_Value(platform::AnsiToBstr(ToAnsi(text))) {}
  ~CBstr() { platform::SysFreeString(m_Value); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;
  platform::BSTR get() const { return m_Value; }

 private:
  platform::BSTR m_Value;
};
