/*
 * Converts between QString and single-byte text through the platform's UTF-16 code page functions,
 * passing QString's UTF-16 units without copying.
 */
#include "shared/gui/ansi_text.h"

#include "platform/text/codepage.h"

QString FromAnsi(std::string_view ansi) {
  std::u16string wide = platform::AnsiToUtf16(ansi);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string ToAnsi(const QString& text) {
  return platform::Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}
