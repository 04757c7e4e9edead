#include "desktop/post/post_command.h"

#include "desktop/desktop_strings.h"
#include "desktop/post/address_list.h"
#include "desktop/post/note_text_dialog.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/user_alerts.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"

void RunPostCommand(QWidget* parent, INote* note, bool read_block) {
  CAddressList chosen, available;
  CNoteTextDialog dialog(note, read_block, &chosen, &available, parent);
  if (dialog.exec() != QDialog::Accepted) return;

  NoteRecord record;
  record.set_text(ToAnsi(dialog.NoteText()));
  CByteArray note_bytes(record.bytes());
  // With no addresses the VARIANT stays empty and the count is 0: the server
  // then delivers to everybody.
  CByteArray addresses(chosen.CopyOut());
  auto count = static_cast<int32_t>(chosen.UserCount() + chosen.GroupCount());
  uint32_t code = 0;
  if (platform::FAILED(note->BroadcastNote(note_bytes.get(), addresses.get(), count, 0, &code)))
    user_alerts::ShowMessage(parent, code == kStatusTooBusy ? text::kServerTooBusy : text::kPostFailed);
}
