// The desktop's Post command: write a note in "Note Text", address it in
// "Note Address", and send it through the engine.
#pragma once

#include <functional>

#include "shared/com/note_interface.h"

class QWidget;

// Runs the command to its end; nothing is sent when the user cancels. With
// read_block the user may address every group, else only the user's own.
// The post itself runs off the window's thread while Note Text stays open; a
// failure is shown and the dialog keeps the note for another try. A post
// that no server answered also calls no_server.
void RunPostCommand(QWidget* parent, INote* note, bool read_block, const std::function<void()>& no_server = {});
