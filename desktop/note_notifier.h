// New notes announced on the desktop through the freedesktop notification
// service (org.freedesktop.Notifications on the session bus): who sent the
// note, to which group, and the start of its text; clicking the
// notification opens the note. Nothing here waits for the bus: a desktop
// without the service simply shows no notifications.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "shared/records/note_record.h"

struct NoteNotification {
  QString summary;     // "bob on pc2" or "bob on pc2 to Sales"
  QString body;        // the start of the text, as plain text
  int32_t archive_id;  // the note it opens
};

class CNoteNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBodyChars = 120;

  explicit CNoteNotifier(QObject* parent);

  static NoteNotification For(const NoteRecord& note);
  void Notify(const NoteRecord& note);

  // Tests: every notification goes to handler instead of the service; an
  // empty handler gives it back.
  static void SetHandler(std::function<void(const NoteNotification&)> handler);

 signals:
  // The user clicked the notification of this note.
  void opened(int32_t archive_id);

 private slots:
  void OnActionInvoked(uint id, const QString& action);
  void OnClosed(uint id, uint reason);

 private:
  bool m_Listening = false;
  std::map<uint, int32_t> m_Shown;  // notification id -> note
};
