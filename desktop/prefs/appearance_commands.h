// The Fonts and Color commands: the note font and the note background, each
// picked in the standard dialog and stored in the desktop's settings.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

// True when a font was chosen (and stored as FontInfo); the caller then
// rebuilds the note font from the stored one.
bool RunFontCommand(QWidget* parent);
// True when a colour was chosen (and stored as NoteBKColor).
bool RunColorCommand(QWidget* parent);

// NoteBKColor holds red in the low byte, then green, then blue.
QColor ColorFromNoteColor(uint32_t note_color);
uint32_t NoteColorFromColor(const QColor& color);
// Black or white, whichever reads on the given background: the note colour
// is the user's, the theme's text colour may vanish on it.
QColor ReadableTextOn(const QColor& background);

// The pickers answer nothing when the user cancels. Tests replace them; an
// empty function restores the standard dialog.
namespace appearance_pickers {
using FontPicker = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;
using ColorPicker = std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)>;
void SetFontPicker(FontPicker picker);
void SetColorPicker(ColorPicker picker);
}  // namespace appearance_pickers
