// The desktop's Post command: write a note in "Note Text", address it in
// "Note Address", and send it through the engine.
#pragma once

#include "shared/com/note_interface.h"

class QWidget;

// Runs the command to its end; nothing is sent when the user cancels. With
// read_block the user may address every group, else only the user's own.
// Failures are shown in message boxes; the note is not kept for another try.
void RunPostCommand(QWidget* parent, INote* note, bool read_block);
