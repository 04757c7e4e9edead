// The note font: built from its stored Windows description (FontInfo), or
// the default note font when none is stored, and described back for storing.
#pragma once

#include <QFont>

#include "desktop/desktop_settings.h"

// Height -20, weight 350, "MS Sans" (the closest the machine has).
FontInfo DefaultNoteFontInfo();
QFont FontFromInfo(const FontInfo& info);
FontInfo InfoFromFont(const QFont& font);
// FontInfo when stored, else the default.
QFont StoredNoteFont();
