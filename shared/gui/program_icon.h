// The icon a program's windows show: the one its menu entry shows.
#pragma once

#include <QIcon>

// The icon theme's icon of that name (the menus' own), or else the pictures
// built into the program, rendered from the same drawing as the installed ones.
QIcon ProgramIcon(const QString& name);
