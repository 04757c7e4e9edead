// Note: getting ready, finding the server, logging in and out.
#include <mutex>

#include "engine/note.h"
#include "engine/note_network.h"
#include "engine/quillcore_log.h"
#include "engine/server_calls.h"
#include "platform/com/task_memory.h"
#include "platform/machine.h"
#include "platform/net/ipv4.h"
#include "platform/text/codepage.h"
#include "shared/config/client_settings.h"

using platform::BSTR;
using platform::E_FAIL;
using platform::E_POINTER;
using platform::FAILED;
using platform::HRESULT;
using platform::S_OK;
using platform::SUCCEEDED;

namespace {

// Discover resets this manual-reset event and waits on it for up to kDiscoveryWaitMs; OnServerInfo
// sets it once a search's answer is stored and saved. It stays set until the next Discover resets
// it.
constexpr char kDiscoveryEventName[] = "NoteNetEvent_231";

// The verbose engine log, once asked for by any Note, stays on.
std::atomic<bool> g_bVerboseLog{false};

// Sent with every Login and ReLogin. ResetState puts it back on each InitNotes: beep on a new
// note, come on top with one, and allow preferences to be changed.
ClientConfig DefaultConfig() {
  ClientConfig config;
  config.set_BeepOnNewMsg(1);
  config.set_OnTopWithNewMsg(1);
  config.set_CanChangePrefs(1);
  return config;
}

}  // namespace

// Shutting down joins the catch-up thread and stops the ping answers before the network is
// released. None of them then runs on after the members it uses are gone.
CNote::~CNote() { ShutdownNotes(); }

// With no network (before InitNotes, after ShutdownNotes or a failed StartNetwork), or when the
// byte array cannot be made, the datagram is dropped. The send's own result never reaches the
// caller.
void CNote::SendToServer(const Datagram& datagram) {
  if (!m_pNet) return;
  platform::Variant message;
  if (SUCCEEDED(platform::MakeByteArrayVariant(datagram.bytes(), message.get())))
    m_pNet->SendMsgToServer(message.get());
}

// The network must exist before LoadServerInfo and IdentifyMachine, which resolve names through
// m_pNet. If StartNetwork fails, the method returns with m_pNet null (ShutdownNotes released it)
// and m_hNotifyWnd zero, so Discover and Login then fail at once.
HRESULT CNote::InitNotes(uint32_t hNoteNotifyWnd, BSTR bsNoteVersion, BSTR bsLogFile, int32_t bVerbose,
                         int32_t bUseMCast) {
  ShutdownNotes();  // a second InitNotes starts afresh
  ResetState();
  OpenLog(bsLogFile, bVerbose);
  // The caller's version text is kept to a prefix of at most 20 ANSI bytes.
  m_ClientMach.set_szQuilletVers(platform::AnsiPrefix(platform::BstrToAnsi(bsNoteVersion), 20));
  m_ClientMach.set_szQuillcoreVers(kEngineVersion);
  m_ClientMach.set_dwMachType(0);  // no Windows version to report

  // ShutdownNotes above stopped the ping answers, so they are allowed again before the network
  // that delivers pings is started.
  AllowPingAnswers();
  HRESULT hr = StartNetwork(bUseMCast);
  if (FAILED(hr)) return hr;
  LoadServerInfo();
  // Created unset, in manual-reset mode, under a fixed name.
  m_pDiscovery = platform::CreateNamedEvent(kDiscoveryEventName, platform::Event::ResetMode::kManual, false);
  IdentifyMachine();

  m_hNotifyWnd = hNoteNotifyWnd;
  QUILLCORE_LOG(CEngineLog::kVerbose, "Successfull initialization of note object.");
  return S_OK;
}

// Clears what an earlier init, login or search left: no session, no admin flag, no server, no own
// address, no search and unloaded groups. The server fields change under m_InfoLock because other
// methods read them under that lock.
void CNote::ResetState() {
  m_hNotifyWnd = 0;
  m_ClientMach = ClientMachine();
  m_ClientCfg = DefaultConfig();
  m_dwSecureID = 0;
  m_bAdminLogin = false;
  {
    std::lock_guard lock(m_InfoLock);
    m_SrvInfo = SrvInfo();
    m_ServerHost.clear();
    m_dwServerIP = 0;
  }
  m_dwMyIP = 0;
  m_MyIPText.clear();
  m_Search = Search::kIdle;
  m_bFound = false;
  m_Groups.set_loaded(false);
}

// Without a file name, the log keeps whatever setting it had. The name is cut one byte short of
// kLogFileSize. Verbose logging is passed as the shared flag, so one Note that asked for it keeps
// it on for later ones. The banner is written only when the log is enabled.
void CNote::OpenLog(BSTR bsLogFile, int32_t bVerbose) {
  if (bsLogFile) {
    if (bVerbose) g_bVerboseLog = true;
    QuillcoreLog().SetLog(platform::AnsiPrefix(platform::BstrToAnsi(bsLogFile), client_value::kLogFileSize - 1), g_bVerboseLog);
  }
  if (QuillcoreLog().enabled())
    QUILLCORE_LOG(CEngineLog::kNormal, "---------- Initalizing Note Object (WINSOCK 2.0)---------------");
}

// m_pNet is set only once InitNetwork succeeds; on failure the ComPtr releases the half-built
// network. The callback lets the network's read thread ask whether a search is running, which
// decides whether server answers are acted on.
HRESULT CNote::StartNetwork(int32_t bUseMCast) {
  platform::ComPtr<CNoteNetwork> net(new CNoteNetwork);
  net->SetSearchState([this] { return m_Search != Search::kIdle; });
  HRESULT hr = net->InitNetwork(this, bUseMCast, 0);
  if (FAILED(hr)) {
    QUILLCORE_LOG(CEngineLog::kVerbose, "ERROR Failed to initalize network.");
    return hr;
  }
  m_pNet = net.Get();
  return S_OK;
}

// The saved record is matched against the configured name. If the saved name is empty, the
// configured name (up to 40 bytes) is taken. Example: saved "alpha", configured "beta": the record
// becomes one that names only beta and is saved, and beta is then resolved. A saved IP text is
// used as it stands; only a fresh resolve writes the record back.
void CNote::LoadServerInfo() {
  SrvInfo info;
  if (!CClientSettings::ReadServerInfo(&info)) {
    info = SrvInfo();
    QUILLCORE_LOG(CEngineLog::kVerbose, "No Teamquill server information.");
  }
  // The configured server name wins: what was saved about another server
  // is dropped.
  const std::string configured = CClientSettings::ServerName();
  if (info.szSrvMachName().empty()) info.set_szSrvMachName(platform::AnsiPrefix(configured, 40));
  if (!platform::AnsiEqualNoCase(configured, info.szSrvMachName())) {
    info = SrvInfo();
    info.set_szSrvMachName(configured);
    CClientSettings::WriteServerInfo(info);
  }
  // Stays 0 when the name is empty, the saved text is no address or resolving fails. That 0 is
  // still passed to SetServerIP unless the name is empty.
  uint32_t server_ip = 0;
  if (!info.szSrvMachName().empty()) {
    if (!info.szSrvIPAddr().empty()) {
      m_pNet->GetInetAddr(info.szSrvIPAddr().c_str(), &server_ip);
    } else {
      platform::Bstr host;
      if (SUCCEEDED(m_pNet->ResolveHostIP(info.szSrvMachName().c_str(), host.Receive(), &server_ip))) {
        platform::Bstr text;
        m_pNet->GetNetAddFromNum(server_ip, text.Receive());
        info.set_szSrvIPAddr(platform::AnsiPrefix(text.ansi(), 25));
        CClientSettings::WriteServerInfo(info);
      } else {
        QUILLCORE_LOG(CEngineLog::kNormal, "Failed to resolve server IP address");
      }
    }
    m_pNet->SetServerIP(server_ip);
  }
  {
    std::lock_guard lock(m_InfoLock);
    m_SrvInfo = info;
    m_ServerHost = info.szSrvMachName();
    m_dwServerIP = server_ip;
  }
}

// Records the machine name (up to 40 bytes) and this machine's address. The network needs the
// address for SendMsgToServer's source and for the datagram that wakes its read thread. m_MyIPText
// goes into search requests. A missing UDP port setting falls back to kDefaultClientPort.
void CNote::IdentifyMachine() {
  const std::string computer = platform::AnsiPrefix(platform::ComputerName(), 40);
  {
    std::lock_guard lock(m_ClientLock);
    m_ClientMach.set_szMachineName(computer);
  }
  platform::Bstr host;
  uint32_t my_ip = 0;
  if (FAILED(m_pNet->ResolveHostIP(computer.c_str(), host.Receive(), &my_ip))) my_ip = 0;
  // A machine whose name does not resolve still has the address it binds to.
  if (my_ip == 0 && !CClientSettings::NetInterface().empty())
    m_pNet->GetInetAddr(CClientSettings::NetInterface().c_str(), &my_ip);
  m_dwMyIP = my_ip;
  m_pNet->SetMyIP(my_ip);
  platform::Bstr text;
  m_pNet->GetNetAddFromNum(my_ip, text.Receive());
  m_MyIPText = platform::AnsiPrefix(text.ansi(), 24);

  uint16_t port = CClientSettings::ClientUdpPort();
  std::lock_guard lock(m_ClientLock);
  m_ClientMach.set_dwMachIPAddr(my_ip);
  m_ClientMach.set_wClientUDPPort(port == CRegistryValues::kPortMissing ? kDefaultClientPort : port);
}

// The catch-up thread is joined first because it sends through m_pNet. The network is shut down,
// which joins its read thread, before it is released. With m_pNet already null, only the first two
// steps run, and S_OK is still returned.
HRESULT CNote::ShutdownNotes() {
  StopCatchUp(true);
  StopPingAnswers();
  if (m_pNet) {
    m_pNet->ShutdownNet();
    m_pNet.Reset();
    QUILLCORE_LOG(CEngineLog::kVerbose, "Note object shutdown OK.");
  }
  return S_OK;
}

// The host is copied under m_InfoLock and the lock is released before ServerObjectOn runs, so the
// lock is not held during that call.
platform::ComPtr<INoteServer> CNote::ServerObject() {
  std::string host;
  {
    std::lock_guard lock(m_InfoLock);
    host = m_ServerHost;
  }
  return ServerObjectOn(host, m_dwMyIP);
}

// An alive check sends a server-info request by unicast to the known server, resolving the saved
// name when the IP is 0. A search sends by multicast, which fails at once without multicast.
// m_Search is set before sending so that OnServerInfo accepts the answer. A timeout or a failed
// send puts it back to idle. The result is true only if OnServerInfo stored an answer.
bool CNote::Discover(Search kind) {
  if (!m_pNet || !m_pDiscovery) return false;
  SearchDatagram request(kind == Search::kAliveCheck ? kMsgServerInfoRequest : kMsgSearch);
  request.set_address(m_MyIPText);
  if (kind == Search::kAliveCheck) {
    uint32_t server_ip;
    std::string host;
    {
      std::lock_guard lock(m_InfoLock);
      server_ip = m_dwServerIP;
      host = m_SrvInfo.szSrvMachName();
    }
    if (server_ip == 0) {
      platform::Bstr name;
      if (host.empty() || FAILED(m_pNet->ResolveHostIP(host.c_str(), name.Receive(), &server_ip))) return false;
      m_pNet->SetServerIP(server_ip);
      std::lock_guard lock(m_InfoLock);
      m_dwServerIP = server_ip;
    }
    if (server_ip == 0) return false;  // a name nobody knows: nowhere to send
  }
  m_Search = kind;
  m_bFound = false;
  m_pDiscovery->Reset();
  platform::Variant message;
  platform::MakeByteArrayVariant(request.bytes(), message.get());
  HRESULT sent =
      kind == Search::kAliveCheck ? m_pNet->SendMsgToServer(message.get()) : m_pNet->SendMCastMsg(message.get());
  if (FAILED(sent) || !m_pDiscovery->Wait(kDiscoveryWaitMs)) {
    m_Search = Search::kIdle;
    return false;
  }
  return m_bFound;
}

// The exchange lets only one answer through per search: a second answer, or one after a timeout,
// finds the search idle and is dropped. An address text that does not parse leaves the server IP
// at 0.
void CNote::OnServerInfo(const Datagram& datagram) {
  QUILLCORE_LOG(CEngineLog::kVerbose, "Got server control message.");
  // Only an answer to a running search may name the server: outside one,
  // anyone on the LAN could re-point the client.
  if (m_Search.exchange(Search::kIdle) == Search::kIdle) return;
  ServerInfoDatagram answer = ReceivedDatagram<ServerInfoDatagram>(datagram.bytes());
  SrvInfo info;
  uint32_t server_ip = 0;
  if (m_pNet) m_pNet->GetInetAddr(answer.address().c_str(), &server_ip);
  {
    std::lock_guard lock(m_InfoLock);
    m_SrvInfo.set_szSrvMachName(answer.machine());
    m_SrvInfo.set_szSrvIPAddr(answer.address());
    m_SrvInfo.set_szMCastAddr(answer.mcast_group());
    m_SrvInfo.set_SrvUdpPort(answer.udp_port());
    m_SrvInfo.set_SrvConPort(answer.conn_port());
    m_SrvInfo.set_SrvMCastPort(answer.mcast_port());
    m_SrvInfo.set_MCastHops(answer.hops());
    m_SrvInfo.set_lLastUpdated(static_cast<int32_t>(std::time(nullptr)));
    m_ServerHost = answer.machine();
    m_dwServerIP = server_ip;
    info = m_SrvInfo;
  }
  if (m_pNet) m_pNet->SetServerIP(server_ip);
  // Saved before the search's waiter goes on: its login compares what the
  // server says with what is saved, and a half-written record would look
  // like changed settings.
  QUILLCORE_LOG(CEngineLog::kVerbose, "Saving server information.");
  CClientSettings::WriteServerInfo(info);
  m_bFound = true;
  if (m_pDiscovery) m_pDiscovery->Set();
}

// First the three ports are compared with the saved ones. Example: saved connection port 5000,
// server says 5001: the result is changed, and every nonzero port the server gives is written.
// Then the IP and multicast address texts are compared without regard to case. The record is
// rewritten only when the server names a multicast address.
bool CNote::SettingsChanged(const SrvInfo& server) {
  bool changed = false;
  const std::pair<const char*, uint16_t> ports[] = {{client_value::kMCastPort, server.SrvMCastPort()},
                                                    {client_value::kServerConnPort, server.SrvConPort()},
                                                    {client_value::kServerUdpPort, server.SrvUdpPort()}};
  for (const auto& [name, port] : ports)
    changed = changed || CClientSettings::Values().ReadPort(name) != port;
  if (changed)
    for (const auto& [name, port] : ports)
      if (port != 0) CClientSettings::WritePort(name, port);
  SrvInfo stored;
  if (!CClientSettings::ReadServerInfo(&stored)) stored = SrvInfo();
  if (!platform::AnsiEqualNoCase(stored.szSrvIPAddr(), server.szSrvIPAddr()) ||
      !platform::AnsiEqualNoCase(stored.szMCastAddr(), server.szMCastAddr())) {
    changed = true;
    if (!server.szMCastAddr().empty()) CClientSettings::WriteServerInfo(server);
  }
  return changed;
}

// *lpStatCode starts at kLoginImpossible. An alive check runs first, with a multicast search as
// fallback. Even when both fail, the login goes on to whatever host is saved. m_bLoggedOut is
// cleared before the login so that the catch-up thread can renew the session. Catch-up starts on
// any successful login, even one that then reports changed settings with E_FAIL.
HRESULT CNote::Login(BSTR lpMachName, BSTR lpUserName, BSTR lpPassword, int32_t bAdminLogin, int32_t* lpStatCode) {
  if (!lpStatCode) return E_POINTER;
  *lpStatCode = kLoginImpossible;
  if (!m_pNet) return E_FAIL;
  if (!Discover(Search::kAliveCheck)) {
    QUILLCORE_LOG(CEngineLog::kVerbose, "Server not alive, searching for server.");
    if (!Discover(Search::kMulticastSearch)) {
      *lpStatCode = kLoginServerNotFound;
      QUILLCORE_LOG(CEngineLog::kVerbose, "Didn't find server when searching.");
    }
  }
  platform::ComPtr<INoteServer> server = ServerObject();
  // When no server answered the search either, the caller hears that none
  // was found (2008) rather than a bare failure.
  if (!server) return E_FAIL;
  {
    std::lock_guard lock(m_ClientLock);
    m_ClientMach.set_szUserName(platform::AnsiPrefix(platform::BstrToAnsi(lpUserName), 50));
    m_ClientMach.set_szMachineName(platform::AnsiPrefix(platform::BstrToAnsi(lpMachName), 40));
    if (lpPassword) m_ClientMach.set_szPassword(platform::AnsiPrefix(platform::BstrToAnsi(lpPassword), 59));
  }

  {
    std::lock_guard lock(m_RenewLock);
    m_bLoggedOut = false;
  }
  uint32_t code = 0, session = 0;
  HRESULT hr = server->Login(&m_ClientMach, bAdminLogin, &m_ClientCfg, &code, &session);
  if (FAILED(hr)) {
    QUILLCORE_LOG(CEngineLog::kVerbose, "Failed to login, hResult = %x.", static_cast<uint32_t>(hr));
    // The server answered and said why: that reason reaches the caller.
    return hr == E_FAIL && code >= kNsWrongSession ? LoginRefusedResult(code) : hr;
  }
  m_dwSecureID = session;
  m_bAdminLogin = bAdminLogin != 0;
  *lpStatCode = kLoginDone;
  QUILLCORE_LOG(CEngineLog::kVerbose, "Successfull login.");
  StartCatchUp();
  SrvInfo* info = nullptr;
  // The server allocates the record, and it is freed here with CoTaskMemFree whether or not the
  // settings changed.
  if (SUCCEEDED(server->GetServerNetInfo(&info, &code)) && info) {
    if (SettingsChanged(*info)) {
      *lpStatCode = kLoginServerSettingsChanged;
      hr = E_FAIL;
    }
    platform::CoTaskMemFree(info);
  }
  return hr;
}

// m_RenewLock is held across the whole server login. A Logout therefore waits for a renewal
// already under way, and any renewal after it fails. Only S_OK counts as renewed, and only then
// does the session change.
HRESULT CNote::ReLogin(uint32_t* lpNewSecurID) {
  if (!lpNewSecurID) return E_POINTER;
  *lpNewSecurID = 0;
  std::lock_guard lock(m_RenewLock);
  if (m_bLoggedOut) return E_FAIL;
  platform::ComPtr<INoteServer> server = ServerObject();
  if (!server) return E_FAIL;
  uint32_t code = 0, session = 0;
  // The same kind of login as the last one: an administrator's session
  // renewed as a user's would lose its rights.
  HRESULT hr = server->Login(&m_ClientMach, m_bAdminLogin ? 1 : 0, &m_ClientCfg, &code, &session);
  if (hr == S_OK) {
    m_dwSecureID = session;
    *lpNewSecurID = session;
    WakeCatchUp();  // notes sent while the session was gone went nowhere
  }
  return hr;
}

// The flag is set first so that no renewal can log the user back in. StopCatchUp(false) only
// signals the thread and does not wait for it. The logout datagram carries the user and machine
// names of the last login.
HRESULT CNote::Logout() {
  {
    std::lock_guard lock(m_RenewLock);
    m_bLoggedOut = true;
  }
  StopCatchUp(false);
  UserDatagram logout(kMsgLogout);
  logout.set_user(m_ClientMach.szUserName());
  logout.set_machine(m_ClientMach.szMachineName());
  SendToServer(logout);
  return S_OK;
}

// The BSTR is newly made and belongs to the caller. The session is the one from the last login or
// renewal.
HRESULT CNote::GetConnectionInfo(BSTR* pServerName, uint32_t* lpSecureID, INoteNetwork** pNoteNet) {
  if (!pServerName || !lpSecureID || !pNoteNet) return E_POINTER;
  {
    std::lock_guard lock(m_InfoLock);
    *pServerName = platform::AnsiToBstr(m_ServerHost);
  }
  *lpSecureID = m_dwSecureID;
  *pNoteNet = m_pNet.Get();  // no reference added: valid until ShutdownNotes
  return S_OK;
}
