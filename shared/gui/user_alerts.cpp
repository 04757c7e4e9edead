/*
 * Routes every message box, Yes/No question and beep through a replaceable handler. Each call
 * first runs the handler a test has set, and falls back to the real Qt box or beep only while that
 * handler is empty. The handlers are plain file-scope functions with no locking around them.
 */
#include "shared/gui/user_alerts.h"

#include <QApplication>
#include <QMessageBox>

namespace user_alerts {
namespace {
std::function<void(QWidget*, const QString&, Severity)> g_message;
std::function<bool(QWidget*, const QString&)> g_question;
std::function<void()> g_beep;
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, Severity severity) {
  if (g_message) return g_message(parent, text, severity);
  const QString title = QApplication::applicationName();
  switch (severity) {
    case Severity::kInformation: QMessageBox::information(parent, title, text); break;
    case Severity::kWarning: QMessageBox::warning(parent, title, text); break;
    case Severity::kError: QMessageBox::critical(parent, title, text); break;
  }
}

bool AskYesNo(QWidget* parent, const QString& text) {
  // With no handler set, only a Yes click gives true; No, or any other way the box is closed,
  // gives false.
  if (g_question) return g_question(parent, text);
  return QMessageBox::question(parent, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void Beep() {
  if (g_beep) return g_beep();
  QApplication::beep();
}

void SetMessageHandler(std::function<void(QWidget*, const QString&, Severity)> handler) {
  // Moving in an empty function clears the handler, so the next call shows the real box again.
  g_message = std::move(handler);
}
void SetQuestionHandler(std::function<bool(QWidget*, const QString&)> handler) { g_question = std::move(handler); }
void SetBeepHandler(std::function<void()> handler) { g_beep = std::move(handler); }

}  // namespace user_alerts
