// The help file "Quillet.hlp" beside the program, opened with the desktop's
// own handler at a topic; nothing happens when the file is not installed.
#pragma once

// Topics of the dialogs; 0 opens the contents.
enum HelpTopic : int { kHelpNoteText = 4096, kHelpNoteAddress = 4097, kHelpGroups = 4098, kHelpPreferences = 4099 };

void OpenHelp(int topic);
