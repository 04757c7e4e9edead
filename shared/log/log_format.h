// Formatting shared by the two log writers.
#pragma once

#include <cstdarg>
#include <string>

// printf-style formatting into a string of any length.
std::string FormatV(const char* format, va_list args);

// The local time as "MM/DD hh:mm:ss" followed by `tail`.
std::string LogTimeStamp(const char* tail);
