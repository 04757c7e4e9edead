#include "shared/gui/user_alerts.h"

#include <QApplication>
#include <QMessageBox>

namespace user_alerts {
namespace {
std::function<void(QWidget*, const QString&)> g_message;
std::function<bool(QWidget*, const QString&)> g_question;
std::function<void()> g_beep;
}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
  if (g_message) return g_message(parent, text);
  QMessageBox::information(parent, QApplication::applicationName(), text);
}

bool AskYesNo(QWidget* parent, const QString& text) {
  if (g_question) return g_question(parent, text);
  return QMessageBox::question(parent, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void Beep() {
  if (g_beep) return g_beep();
  QApplication::beep();
}

void SetMessageHandler(std::function<void(QWidget*, const QString&)> handler) { g_message = std::move(handler); }
void SetQuestionHandler(std::function<bool(QWidget*, const QString&)> handler) { g_question = std::move(handler); }
void SetBeepHandler(std::function<void()> handler) { g_beep = std::move(handler); }

}  // namespace user_alerts
