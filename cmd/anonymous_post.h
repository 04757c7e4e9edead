// One note posted without logging in: a connection request with code 5 over
// Quillcore's network object, identified by the note's machine and user
// names with the identified flag and the session both 0.
#pragma once

#include <span>

#include "shared/com/note_network_interface.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"

// What became of a post.
struct PostOutcome {
  enum Kind { kAccepted, kNoConnection, kNoAnswer, kRefused } kind;
  uint32_t status = 0;  // the reply's status, for kRefused
};

// Accepted when the server answered status 100 with nothing behind it.
// There is no renewal and no retry.
PostOutcome PostAnonymousNote(INoteNetwork* net, const NoteDatagram& note, std::span<const AddressEntry> addresses);
