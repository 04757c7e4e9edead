// Message boxes and beeps: every one the desktop shows or sounds goes
// through here, so that tests can see and answer them without a screen.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace user_alerts {

// What a message tells of, which its box shows by its icon.
enum class Severity { kInformation, kWarning, kError };

// Shows text in a modal message box with an OK button, titled with the
// program's name.
void ShowMessage(QWidget* parent, const QString& text, Severity severity = Severity::kInformation);
// Asks a Yes/No question; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text);
// The default beep.
void Beep();

// Tests replace both; an empty function restores the real one.
void SetMessageHandler(std::function<void(QWidget* parent, const QString& text, Severity severity)> handler);
void SetQuestionHandler(std::function<bool(QWidget* parent, const QString& text)> handler);
void SetBeepHandler(std::function<void()> handler);

}  // namespace user_alerts
