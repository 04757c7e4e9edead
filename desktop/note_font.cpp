/*
 * Converts between the stored Windows-style FontInfo description and QFont in both directions, and
 * supplies the note font from settings or a fixed default. Heights are stored as negative pixel
 * counts, so a font that is read, changed and stored again keeps its pixel size.
 */
#include "desktop/note_font.h"

#include <algorithm>

#include "shared/gui/ansi_text.h"

FontInfo DefaultNoteFontInfo() {
  FontInfo info;
  info.set_height(-20);
  info.set_weight(350);
  info.set_pitch_and_family(0x32);
  info.set_face_name("MS Sans");
  return info;
}

QFont FontFromInfo(const FontInfo& info) {
  QFont font(FromAnsi(info.face_name()));
  // A negative height is the character height in pixels; a positive one
  // the cell height, which Qt does not distinguish.
  int pixels = info.height() < 0 ? -info.height() : info.height();
  if (pixels > 0) font.setPixelSize(pixels);
  // The weight is clamped to 1..1000 before the cast, and a zero or negative weight leaves Qt's
  // default weight in place.
  if (info.weight() > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(info.weight(), 1, 1000)));
  font.setItalic(info.italic());
  font.setUnderline(info.underline());
  font.setStrikeOut(info.strike_out());
  return font;
}

FontInfo InfoFromFont(const QFont& font) {
  FontInfo info;
  // A font sized in points is converted at 96 pixels per inch and rounded, for example 12 pt gives
  // 12*96/72+0.5 = 16.5, stored as 16 pixels.
  int pixels = font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(font.pointSizeF() * 96 / 72 + 0.5);
  info.set_height(-pixels);
  info.set_weight(font.weight());
  info.set_italic(font.italic());
  info.set_underline(font.underline());
  info.set_strike_out(font.strikeOut());
  info.set_face_name(ToAnsi(font.family()));
  return info;
}

QFont StoredNoteFont() {
  FontInfo info;
  // When ReadFontInfo reports nothing stored, the default description is used instead of whatever
  // info holds.
  return FontFromInfo(CDesktopSettings::ReadFontInfo(&info) ? info : DefaultNoteFontInfo());
}
