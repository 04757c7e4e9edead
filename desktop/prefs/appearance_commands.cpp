/*
 * The Fonts and Color commands open a picker seeded from the stored value and, on a pick, write
 * the choice to the desktop settings; a cancel returns false and stores nothing. Each picker is a
 * file-scope function that tests can set, and while it is empty the Qt dialog runs.
 */
#include "desktop/prefs/appearance_commands.h"

#include <QColorDialog>
#include <QFontDialog>

#include "desktop/desktop_settings.h"
#include "desktop/note_font.h"

namespace appearance_pickers {
namespace {
FontPicker g_font;
ColorPicker g_color;

std::optional<QFont> PickFont(QWidget* parent, const QFont& initial) {
  if (g_font) return g_font(parent, initial);
  bool ok = false;
  QFont font = QFontDialog::getFont(&ok, initial, parent);
  // QFontDialog clears ok on cancel, which becomes nullopt.
  return ok ? std::optional(font) : std::nullopt;
}

std::optional<QColor> PickColor(QWidget* parent, const QColor& initial) {
  if (g_color) return g_color(parent, initial);
  QColor color = QColorDialog::getColor(initial, parent);
  // QColorDialog answers an invalid colour on cancel.
  return color.isValid() ? std::optional(color) : std::nullopt;
}

}  // namespace

void SetFontPicker(FontPicker picker) { g_font = std::move(picker); }
void SetColorPicker(ColorPicker picker) { g_color = std::move(picker); }

}  // namespace appearance_pickers

bool RunFontCommand(QWidget* parent) {
  std::optional<QFont> font = appearance_pickers::PickFont(parent, StoredNoteFont());
  if (!font) return false;
  CDesktopSettings::WriteFontInfo(InfoFromFont(*font));
  return true;
}

bool RunColorCommand(QWidget* parent) {
  std::optional<QColor> color =
      appearance_pickers::PickColor(parent, ColorFromNoteColor(CDesktopSettings::NoteColor()));
  if (!color) return false;
  CDesktopSettings::SetNoteColor(NoteColorFromColor(*color));
  return true;
}

QColor ColorFromNoteColor(uint32_t note_color) {
  // For 0x00336699: red 0x99, green 0x66, blue 0x33; bits above the low 24 are ignored.
  return QColor(note_color & 0xFF, (note_color >> 8) & 0xFF, (note_color >> 16) & 0xFF);
}

QColor ReadableTextOn(const QColor& background) {
  // Relative luminance, weighted as the eye sees the three primaries.
  double luminance = 0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
  // Pure yellow gives 0.9278 and gets black; pure blue gives 0.0722 and gets white.
  return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

uint32_t NoteColorFromColor(const QColor& color) {
  // Inverse of ColorFromNoteColor; alpha is dropped and the top byte stays zero.
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}
