// The notes the desktop keeps across restarts: the list's notes from the
// network, in the list's order with their read state, in a file beside the
// user's own hive ("<hive>.notes": ~/.config/quillet/HKCU.notes, or
// $QUILLET_ROOT/registry/users/<user>.notes). The file is nothing but note
// records one after another, as the engine hands them over.
#pragma once

#include <QString>
#include <vector>

#include "shared/records/note_record.h"

namespace kept_notes {

QString Path();

// The list holds more than its size while none of its notes is read; no
// list of ours comes near this many.
constexpr size_t kMaxKept = 20000;

// The sound notes of the file, in its order, at most kMaxKept; a missing or
// unreadable file gives none. A record is sound when its time is
// set, its text is not empty, each text field ends inside its width and it
// is not a local message; it comes back without what lay behind its texts.
std::vector<NoteRecord> Load();

// Replaces the file with the notes of these records (local messages are
// left out), whole or not at all: a new file, then renamed over the old
// one, readable by the user only. Two desktops of one user each write
// their whole list, so the last one to write wins. False when it could
// not be written.
bool Save(const std::vector<NoteRecord>& records);

}  // namespace kept_notes
