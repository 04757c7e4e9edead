// Where the programs of the system keep their settings, under
// HKEY_LOCAL_MACHINE (the server's and the client machine's) and
// HKEY_CURRENT_USER (the desktop user's, under the client key's path), and
// the values that more than one program reads or writes.
#pragma once

#include <cstddef>

constexpr char kServiceKey[] = "SOFTWARE\\Marrowgate\\quillService\\1.0\\QuilletService";
constexpr char kClientKey[] = "SOFTWARE\\Marrowgate\\Quillet\\1.0\\Client";

// The client machine's values under kClientKey: Quillcore reads them, the
// desktop, Quilladmin, quillcmd and Quilltool read or set some of them.
namespace client_value {
constexpr char kServerName[] = "quillServer_Name";
constexpr char kNetInterface[] = "quillNetInterface";
constexpr char kClientUdpPort[] = "ClientUDP_PN";
constexpr char kServerUdpPort[] = "SrvUDP_PN";
constexpr char kServerConnPort[] = "SrvCon_PN";
constexpr char kMCastPort[] = "MCast_PN";
constexpr char kServerCtrlInfo[] = "ServerCtrlInfo";
constexpr char kLogFile[] = "LogFile";
constexpr char kLogVerbose[] = "LogVerbose";

// Buffer sizes of the text values (characters + terminating zero): a longer
// text reads as missing.
constexpr size_t kServerNameSize = 200;
constexpr size_t kNetInterfaceSize = 200;
constexpr size_t kLogFileSize = 260;
}  // namespace client_value

// Quillcore's values of the user, under kClientKey in HKEY_CURRENT_USER.
namespace engine_user_value {
// Seconds between two catch-ups while logged in (REG_DWORD); missing: 60,
// 0: only at login and renewal.
constexpr char kCatchUpInterval[] = "CatchUpInterval";
// Followed by "user/machine" in lower case: REG_BINARY, what the user on
// that machine has taken of the server's archive (engine/catch_up.h).
constexpr char kCatchUpMarkPrefix[] = "CatchUpMark:";
}  // namespace engine_user_value

// The service's value that its clients on the same machine read too: the
// database's path, set exactly when the service is installed here.
namespace service_value {
constexpr char kGroupSrvStg[] = "GroupSrvStg";
constexpr size_t kGroupSrvStgSize = 260;
}  // namespace service_value
