// Quillcmd's own texts.
#pragma once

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

constexpr char kNoComObjects[] = "Error, unable to create COM objects.";
