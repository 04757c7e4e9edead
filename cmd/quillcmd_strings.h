// Quillcmd's own texts.
#pragma once

// Written to standard output with fputs, which adds no newline, so the text ends with its own. It
// is shown for -? or an empty line, and also ahead of the error when the line is invalid or the
// note file cannot be read.
constexpr char kUsageText[] =
    "Quillcmd syntax is:\n"
    "-t \"message text\"  | -f textfile  [-u user1/mach;user2/mach; ...] [-g group1;group2;...]\n"
    "where:\n"
    "-t    message text between quotes.\n"
    "-f  Path to filename containing message text.\n"
    "-u   List of users.\n"
    "-g  List of groups.\n"
    "Example: quillcmd -t \"some message\" -u Joe/JMach\n"
    "Either -t or -f are required.\n";

// Printed whenever the network object cannot be prepared, followed by one of the more precise
// reasons below when one is known.
constexpr char kNoComObjects[] = "Error, unable to create COM objects.";

// What quillcmd says on standard error when it fails (beside the usage,
// and beside the message above, which stays as it is).
constexpr char kInvalidCommandLine[] = "quillcmd: the command line is not valid";
// main adds a space and the file name in single quotes after this text.
constexpr char kUnreadableFile[] = "quillcmd: cannot read the note file";
constexpr char kNoValidAddress[] = "quillcmd: none of the addresses is valid (users are USER/MACHINE); nothing was posted";
constexpr char kNoServerName[] = "quillcmd: no server is named in this machine's Quillet settings (quillServer_Name)";
constexpr char kServerNameUnknown[] = "quillcmd: the server's name does not resolve to an address";
constexpr char kNoConnection[] = "quillcmd: the server could not be reached";
constexpr char kNoAnswer[] = "quillcmd: the server did not answer";
constexpr char kPostRefused[] = "quillcmd: the server refused the note (no valid address, or none logged in)";
constexpr char kServerBusy[] = "quillcmd: the server is too busy; try again";
// For any refusal status other than the two above, main adds a space and the status number.
constexpr char kPostFailed[] = "quillcmd: the server refused the note, status";
