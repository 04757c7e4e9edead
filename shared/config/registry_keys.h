// Where the programs of the system keep their settings, under
// HKEY_LOCAL_MACHINE (the server's and the client machine's) and
// HKEY_CURRENT_USER (the desktop user's, under the client key's path).
#pragma once

constexpr char kServiceKey[] = "SOFTWARE\\Marrowgate\\quillService\\1.0\\QuilletService";
constexpr char kClientKey[] = "SOFTWARE\\Marrowgate\\Quillet\\1.0\\Client";
