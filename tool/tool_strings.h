// Quilltool's own texts, as administrators know them.
#pragma once

namespace text {
// Each text is a constexpr char array, so every file that includes this header gets its own
// internal copy, and sizeof counts the terminating null.
constexpr char kAppName[] = "Quilltool";
constexpr char kTitle[] = "Quillet Tool - Desktop Client";
// The adjacent string literals are joined into one text whose lines end in newline characters, so
// it can be printed as it stands.
constexpr char kCommandLineHelp[] =
    "Usage: quilltool [Qt options]\n"
    "Quilltool edits this machine's Quillet network settings: the server, the ports,\n"
    "the network interface and the log.\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n";
// An ampersand in a Qt menu or label text marks the letter after it as the keyboard mnemonic and
// is not shown itself.
constexpr char kAboutItem[] = "&About Quilltool...";
constexpr char kAboutTitle[] = "About Quilltool";
constexpr char kAboutText[] = "Quilltool Version 1.5.0";

// Port numbers.
constexpr char kPortsBox[] = "Port Numbers";
// The leading asterisk ties this label to kServerSetNote; kConnectionLabel and kDatagramLabel
// carry it too, while kClientDatagramLabel does not.
constexpr char kMulticastLabel[] = "*&Multicast:";
constexpr char kMulticastHelp[] =
    "Port number all multicast packets are sent to. The service and all the desktop clients must use the same "
    "number.";
constexpr char kConnectionLabel[] = "*Connection &Listening:";
constexpr char kConnectionHelp[] =
    "Port number the service listens on for client connections.  A client will make a connection to the service "
    "when it retrieves group information and posts a note. The service and clients must use the same number.";
constexpr char kDatagramLabel[] = "*&Datagram (UDP):";
constexpr char kDatagramHelp[] = "Port number the service listens on for client messages, such as client alive. ";
constexpr char kClientDatagramLabel[] = "&Client Datagram (UDP):";
constexpr char kClientDatagramHelp[] =
    "Port number the client systems listen to for messages from the service.  This is for those clients that do "
    "not receive multicast packets.  The service and clients must use the same number.";
// The asterisk here repeats the marker on the three server-set port labels, so the note explains
// them.
constexpr char kServerSetNote[] = "* These port numbers are automatically set by the Quillet server.";

// Network interface.
constexpr char kInterfaceBox[] = "Network Interface";
constexpr char kInterfaceLabel[] = "&IP Address:";
constexpr char kInterfaceHelp[] =
    "This is the IP address the Quillet service is bound to.  All network messages will then use this interface.";
constexpr char kInterfaceCardsHelp[] =
    "This is needed on machines with more than one network card.  An IP address of 0.0.0.0 means that the "
    "system determines what network interface to use, usually the default network.";

// Logging.
constexpr char kLoggingBox[] = "Logging";
constexpr char kVerboseBox[] = "&Verbose";
constexpr char kLogFileLabel[] = "&Logfile Directory:";
constexpr char kBrowseButton[] = "&Browse";
// This is a file name rather than a caption, so it holds no mnemonic ampersand.
constexpr char kLogFileName[] = "quilldebug.log";

// Multicast hops.
constexpr char kHopsBox[] = "MultiCast Hops";
constexpr char kHopsLabel[] = "Number of hops a multicast packet will take:";
constexpr char kHopsNote[] = "Used by Quillet server only.";

// Refusals on OK.
constexpr char kBadPort[] =
    "To avoid any conflicts with other network applications, please use a port number between 10000 and 65535.  "
    "The IANA Service Name and Transport Protocol Port Number Registry "
    "(https://www.iana.org/assignments/service-names-port-numbers) lists the well-known and registered port "
    "numbers.";
// Together with kBadPort and kBadAddress, this states the limits that entries must meet: ports
// from 10000 to 65535, no port repeated, and each address part from 0 to 255.
constexpr char kDuplicatePorts[] = "There are duplicate port numbers.  Port numbers must be unique.";
constexpr char kBadAddress[] = "Invalid IP address.  Must be between 0.0.0.0 and 255.255.255.255.";
}  // namespace text
