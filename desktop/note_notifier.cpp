/*
 * Turns a note record into a desktop notification and sends it to the freedesktop notification
 * service on the session bus with an asynchronous Notify call. Each reply gives a notification id,
 * which is mapped to the note's archive id until the service reports the notification closed. A
 * click on its default action emits opened with that archive id. A process-wide test handler, when
 * set, receives every notification instead of the bus.
 */
#include "desktop/note_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include "desktop/desktop_strings.h"
#include "shared/gui/ansi_text.h"

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kOpenAction[] = "default";

// The handler is a function-local static, so SetHandler affects every CNoteNotifier in the
// process.
std::function<void(const NoteNotification&)>& Handler() {
  static std::function<void(const NoteNotification&)> handler;
  return handler;
}

}  // namespace

CNoteNotifier::CNoteNotifier(QObject* parent) : QObject(parent) {}

void CNoteNotifier::SetHandler(std::function<void(const NoteNotification&)> handler) {
  Handler() = std::move(handler);
}

NoteNotification CNoteNotifier::For(const NoteRecord& note) {
  NoteNotification shown;
  QString sender = FromAnsi(note.user());
  // The machine is added to the sender only when the record has one.
  if (!note.machine().empty()) sender = QString(text::kNotificationSender).arg(sender, FromAnsi(note.machine()));
  shown.summary =
      note.group().empty() ? sender : QString(text::kNotificationToGroup).arg(sender, FromAnsi(note.group()));
  QString body = FromAnsi(note.text()).simplified();
  // A body longer than kBodyChars keeps its first kBodyChars-1 characters plus an ellipsis, so 130
  // characters become 119 and the ellipsis, 120 in all.
  if (body.size() > kBodyChars) body = body.left(kBodyChars - 1) + QChar(0x2026);
  shown.body = body;
  shown.archive_id = note.archive_id();
  return shown;
}

void CNoteNotifier::Notify(const NoteRecord& note) {
  NoteNotification shown = For(note);
  // While a test handler is set, nothing is sent to the bus and no signals are connected.
  if (Handler()) return Handler()(shown);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The service's ActionInvoked and NotificationClosed signals are connected once, on the first
  // notification that reaches the bus.
  if (!m_Listening) {
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(OnClosed(uint, uint)));
    m_Listening = true;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // The body is escaped: servers may read markup in it, and the text is
  // whatever someone on the LAN typed.
  call << QString(text::kTitle) << uint(0) << QString("quillet") << shown.summary << shown.body.toHtmlEscaped()
       << QStringList{kOpenAction, text::kNotificationOpen} << QVariantMap{{"category", "im.received"}} << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  // The archive id is captured by value because the reply arrives later, and only a reply without
  // an error records the mapping.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id = shown.archive_id](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<uint> reply = *w;
    if (!reply.isError()) m_Shown[reply.value()] = id;
    w->deleteLater();
  });
}

void CNoteNotifier::OnActionInvoked(uint id, const QString& action) {
  auto shown = m_Shown.find(id);
  // Unknown ids, such as notifications from other programs, and actions other than the default one
  // are ignored.
  if (shown == m_Shown.end() || action != kOpenAction) return;
  emit opened(shown->second);
}

// Closed notifications leave the map, so it holds only the notifications still shown.
void CNoteNotifier::OnClosed(uint id, uint) { m_Shown.erase(id); }
