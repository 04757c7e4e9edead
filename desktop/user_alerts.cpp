/*
 * Routes messages and beeps through replaceable handlers: a set handler takes the call instead of
 * the message box or system beep. An empty function restores the default.
 */
#include "desktop/user_alerts.h"

#include <QApplication>
#include <QMessageBox>

#include "desktop/desktop_strings.h"

namespace user_alerts {
namespace {
std::function<void(QWidget*, const QString&)> g_message;
std::function<void()> g_beep;
}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
  if (g_message) return g_message(parent, text);
  QMessageBox::information(parent, text::kTitle, text);
}

void Beep() {
  if (g_beep) return g_beep();
  QApplication::beep();
}

void SetMessageHandler(std::function<void(QWidget*, const QString&)> handler) { g_message = std::move(handler); }
void SetBeepHandler(std::function<void()> handler) { g_beep = std::move(handler); }

}  // namespace user_alerts
