// A program's help file beside the program, opened with the desktop's own
// handler at a topic; nothing happens when the file is not installed.
#pragma once

// Topic 0 opens the contents.
void OpenHelp(const char* file_name, int topic);
