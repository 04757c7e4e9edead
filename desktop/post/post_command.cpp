/*
 * Runs one Post command on two address lists that live on this stack frame for the dialog's whole
 * run. The postRequested handler packs the note record and the chosen addresses, locks the dialog,
 * and sends both through BroadcastNote off the window's thread. The continuation closes the dialog
 * on success, or unlocks it and reports the failure.
 */
#include "desktop/post/post_command.h"

#include "desktop/desktop_strings.h"
#include "desktop/engine_calls.h"
#include "desktop/post/address_list.h"
#include "desktop/post/note_text_dialog.h"
#include "platform/com/com_ptr.h"
#include "shared/gui/ansi_text.h"
#include "shared/gui/byte_array.h"
#include "shared/gui/user_alerts.h"
#include "shared/records/note_record.h"
#include "shared/wire/request.h"

void RunPostCommand(QWidget* parent, INote* note, bool read_block, const std::function<void()>& no_server) {
  CAddressList chosen, available;
  CNoteTextDialog dialog(note, read_block, &chosen, &available, parent);
  // The handlers capture the dialog, the lists and no_server by reference. They run while the exec
  // below keeps this frame alive.
  QObject::connect(&dialog, &CNoteTextDialog::postRequested, &dialog, [&] {
    NoteRecord record;
    record.set_text(ToAnsi(dialog.NoteText()));
    std::vector<uint8_t> note_bytes(record.bytes().begin(), record.bytes().end());
    std::vector<uint8_t> addresses = chosen.CopyOut();
    // The count covers both kinds: one group and one user give 2, matching the two 94-byte entries
    // that CopyOut packs.
    auto count = static_cast<int32_t>(chosen.UserCount() + chosen.GroupCount());
    dialog.SetPosting(true);
    engine_calls::Run(&dialog, [&, engine = platform::ComPtr<INote>(note), note_bytes = std::move(note_bytes),
                                addresses = std::move(addresses), count]() -> engine_calls::Continuation {
      // With no addresses the VARIANT stays empty and the count is 0: the
      // server then delivers to everybody.
      CByteArray note_variant(note_bytes), address_variant(addresses);
      uint32_t code = 0;
      bool posted =
          platform::SUCCEEDED(engine->BroadcastNote(note_variant.get(), address_variant.get(), count, 0, &code));
      return [&, posted, code] {
        if (posted) return dialog.Posted();
        dialog.SetPosting(false);
        if (code == kStatusTooBusy)
          user_alerts::ShowMessage(&dialog, text::kServerTooBusy, user_alerts::Severity::kWarning);
        else
          user_alerts::ShowMessage(&dialog, text::kPostFailed, user_alerts::Severity::kError);
        // A failure that comes with code 0 means no server answered. That is the only case that
        // also calls no_server.
        if (code == 0 && no_server) no_server();
      };
    });
  });
  dialog.exec();
}
