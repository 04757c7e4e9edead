/*
 * Handles a client's UDP traffic and its TCP requests to the server. InitNetwork opens a socket on
 * the client port, a multicast socket when asked for and an outgoing socket, then starts a read
 * thread that waits on the first two. Each datagram goes through HandOverDatagram, where
 * ActsOnDatagram filters it by type, source, server address and search state before it reaches
 * INote::MsgRecvHandler. The Note supplies the server and own addresses through SetServerIP and
 * SetMyIP, and the search state through a callback. A command-line sender opens no sockets and
 * uses only the connection calls.
 */
#include "engine/note_network.h"

#include <string>
#include <system_error>
#include <vector>

#include "engine/datagram_source.h"
#include "engine/quillcore_log.h"
#include "engine/server_calls.h"
#include "platform/net/ipv4.h"
#include "shared/net/connection_io.h"
#include "shared/net/name_resolution.h"

using platform::BSTR;
using platform::E_FAIL;
using platform::E_POINTER;
using platform::FAILED;
using platform::HRESULT;
using platform::S_OK;
using platform::SUCCEEDED;
using platform::VARIANT;

namespace {

// The bytes of a caller's byte array; false for anything else.
bool ArrayBytes(const VARIANT* v, std::vector<uint8_t>* bytes) {
  return v && SUCCEEDED(platform::ReadByteArrayVariant(*v, bytes));
}

}  // namespace

// Destruction shuts the network down, joining the read thread before the members it reads go away.
CNoteNetwork::~CNoteNetwork() { ShutdownNet(); }

// m_StateLock orders this with ShutdownNet; a second call fails until a shutdown. An interface
// text that does not parse becomes 0, which binds to any address. Each failure path closes what
// was opened and leaves the object uninitialised, so InitNetwork can be tried again.
HRESULT CNoteNetwork::InitNetwork(INote* pNoteNotify, int32_t bUseMCast, int32_t bCmdLine) {
  std::lock_guard lock(m_StateLock);
  if (m_bInitialized) return E_FAIL;
  m_Settings = CClientSettings::ReadNetworkSettings(!bCmdLine);
  m_InterfaceAddress = 0;
  if (!m_Settings.interface_address.empty()) {
    uint32_t address = platform::InetAddr(m_Settings.interface_address);
    m_InterfaceAddress = address == platform::kInAddrNone ? 0 : address;
  }
  if (bCmdLine) {
    // Requests only: no datagrams come to a command-line sender.
    m_bInitialized = true;
    return S_OK;
  }
  if (!pNoteNotify) return E_POINTER;

  m_bUseMCast = bUseMCast != 0;
  if (m_bUseMCast) QUILLCORE_LOG(CEngineLog::kNormal, "Using multicast.");
  if (m_InterfaceAddress != 0)
    QUILLCORE_LOG(CEngineLog::kNormal, "Binding to network, IP address %s", m_Settings.interface_address.c_str());
  else
    QUILLCORE_LOG(CEngineLog::kNormal, "Binding to network, IP address: 0.0.0.0");
  QUILLCORE_LOG(CEngineLog::kNormal, "Using multicast address: %s, ttl is: %d", m_Settings.mcast_group.c_str(),
                m_Settings.mcast_hops);

  m_Waiter = std::make_unique<platform::SocketWaiter>();
  if (!ConfigPort()) {
    QUILLCORE_LOG(CEngineLog::kNormal, "ERROR: Failed to configure ports.");
    CloseSockets();
    return E_FAIL;
  }
  m_pNoteNotify = pNoteNotify;
  // Set before the thread starts, or its loop would end at once.
  m_bRunning = true;
  bool started = false;
  if (m_Waiter->ok()) {
    try {
      m_ReadThread = std::thread(&CNoteNetwork::ReadThread, this);
      started = true;
    } catch (const std::system_error&) {
    }
  }
  if (!started) {
    QUILLCORE_LOG(CEngineLog::kNormal, "ERROR: Failed to start read thread.");
    m_bRunning = false;
    m_pNoteNotify = nullptr;
    CloseSockets();
    return E_FAIL;
  }
  QUILLCORE_LOG(CEngineLog::kNormal, "Started read thread OK.");
  m_bInitialized = true;
  return S_OK;
}

// Succeeds only if the client-port socket and the outgoing socket opened, and the multicast socket
// too when multicast is used. The outgoing socket takes a port the system picks. A failed
// multicast TTL on it is only logged. The caller closes whatever half opened.
bool CNoteNetwork::ConfigPort() {
  m_GroupAddress = platform::InetAddr(m_Settings.mcast_group);
  m_UDPSocket = platform::OpenUdpSocket(m_InterfaceAddress, m_Settings.client_port);
  if (m_bUseMCast) {
    m_MCastSocket = platform::OpenMulticastSocket(m_Settings.mcast_port, m_GroupAddress, m_InterfaceAddress);
    if (m_MCastSocket != platform::kInvalidSocket)
      platform::SetMulticastSending(m_MCastSocket, m_Settings.mcast_hops, m_InterfaceAddress);
  }
  m_OutUDPSocket = platform::OpenUdpSocket(m_InterfaceAddress, 0);
  if (m_OutUDPSocket != platform::kInvalidSocket &&
      !platform::SetMulticastSending(m_OutUDPSocket, m_Settings.mcast_hops, m_InterfaceAddress))
    QUILLCORE_LOG(CEngineLog::kNormal, "Failed to set ttl (setsockopt()) on m_OutUDPSocket");
  return m_UDPSocket != platform::kInvalidSocket && m_OutUDPSocket != platform::kInvalidSocket &&
         (!m_bUseMCast || m_MCastSocket != platform::kInvalidSocket);
}

// Both arrays hold two entries, but only the first is watched without multicast. The loop ends
// when m_bRunning drops or the waiter reports nothing ready, which ShutdownNet's wake brings
// about.
void CNoteNetwork::ReadThread() {
  const int sockets[] = {m_UDPSocket, m_MCastSocket};
  const size_t count = m_bUseMCast ? 2 : 1;
  bool readable[2] = {};
  while (m_bRunning) {
    bool ready = m_Waiter->WaitReadable(std::span(sockets, count), std::span(readable, count));
    if (!m_bRunning || !ready) break;
    for (size_t i = 0; i < count; ++i)
      if (readable[i]) HandOver(sockets[i]);
  }
}

// A failed receive drops the datagram. Without a search callback, nothing counts as a search.
void CNoteNetwork::HandOver(int socket) {
  // A fresh datagram is zeroed, so a short one is handed over zero-filled.
  Datagram datagram;
  uint32_t source = 0;
  if (platform::ReceiveDatagram(socket, datagram.bytes(), &source) < 0) return;
  HandOverDatagram(m_pNoteNotify, datagram.bytes(), source, m_ServerIP, m_Searching && m_Searching());
}

// The filter runs before the byte array is made, so ignored datagrams only cost a log line.
void HandOverDatagram(INote* note, std::span<const uint8_t> bytes, uint32_t source, uint32_t server_ip,
                      bool searching) {
  Datagram datagram = ReceivedDatagram(bytes);
  if (!ActsOnDatagram(datagram.id(), source, server_ip, searching)) {
    QUILLCORE_LOG(CEngineLog::kVerbose, "Ignored message type %d from %s.", datagram.id(),
                  platform::FormatIPv4(source).c_str());
    return;
  }
  platform::Variant message;
  if (FAILED(platform::MakeByteArrayVariant(datagram.bytes(), message.get()))) return;
  note->MsgRecvHandler(message.get());
}

// The thread is stopped and joined before the sockets close, so it never waits on a closed socket.
// m_pNoteNotify is cleared last, once no thread can call it.
HRESULT CNoteNetwork::ShutdownNet() {
  std::lock_guard lock(m_StateLock);
  if (!m_bInitialized) return S_OK;
  m_bInitialized = false;
  m_bRunning = false;
  if (m_ReadThread.joinable()) {
    // Datagram 14 to itself wakes the read thread; the waiter makes sure of
    // it when the datagram cannot arrive (an address that is not this one).
    platform::SendDatagram(m_OutUDPSocket, Datagram(kMsgWake).bytes(), m_MyIP, m_Settings.client_port);
    m_Waiter->Wake();
    m_ReadThread.join();
  }
  CloseSockets();
  m_pNoteNotify = nullptr;
  return S_OK;
}

void CNoteNetwork::CloseSockets() {
  for (int* socket : {&m_UDPSocket, &m_MCastSocket, &m_OutUDPSocket}) {
    platform::CloseSocket(*socket);
    *socket = platform::kInvalidSocket;
  }
}

// Fails without sending when the message is no byte array. The bytes are copied into a Datagram
// before sending.
HRESULT CNoteNetwork::SendDatagramTo(VARIANT* message, uint32_t address, uint16_t port, uint32_t source) {
  std::vector<uint8_t> bytes;
  if (!ArrayBytes(message, &bytes)) return E_FAIL;
  Datagram datagram;
  datagram.Assign(bytes);
  return platform::SendDatagram(m_OutUDPSocket, datagram.bytes(), address, port, source) ? S_OK : E_FAIL;
}

HRESULT CNoteNetwork::SendMsgToServer(VARIANT* vMsgArray) {
  // The server takes a login's logouts, ping answers and acknowledgements
  // only from the address its connections came from.
  const uint32_t source = m_InterfaceAddress ? 0 : ConnectionSource(m_MyIP);
  return SendDatagramTo(vMsgArray, m_ServerIP, m_Settings.udp_port, source);
}

HRESULT CNoteNetwork::SendMCastMsg(VARIANT* vMsgArray) {
  if (!m_bUseMCast) return E_FAIL;
  return SendDatagramTo(vMsgArray, m_GroupAddress, m_Settings.mcast_port);
}

HRESULT CNoteNetwork::GetInetAddr(const char* lpInIP, uint32_t* lpIP) {
  if (!lpInIP || !lpIP) return E_POINTER;
  uint32_t address = platform::InetAddr(lpInIP);
  // A text that is no address must not turn into the broadcast address.
  *lpIP = address == platform::kInAddrNone ? 0 : address;
  return address == platform::kInAddrNone ? E_FAIL : S_OK;
}

// Always returns S_OK; a name that does not resolve shows up only as address 0. Discover and
// IdentifyMachine test that address rather than the result.
HRESULT CNoteNetwork::ResolveHostIP(const char* lpAddrOrName, BSTR* pbsHostName, uint32_t* lpIPAdr) {
  if (!lpAddrOrName || !pbsHostName || !lpIPAdr) return E_POINTER;
  std::string host_name;
  *lpIPAdr = ::ResolveHostIP(lpAddrOrName, &host_name);
  *pbsHostName = platform::AnsiToBstr(host_name);
  return S_OK;
}

HRESULT CNoteNetwork::GetNetAddFromNum(uint32_t dwNetAddr, BSTR* pbsAddrChar) {
  if (!pbsAddrChar) return E_POINTER;
  *pbsAddrChar = platform::AnsiToBstr(platform::FormatIPv4(dwNetAddr));
  return S_OK;
}

// Reads straight into the caller's non-empty byte array. Refused maps to kConnectionRefused and
// other errors to E_FAIL. On a timeout, the bytes read so far are still reported, with
// kReadTimedOut. Example: a 512-byte buffer and a peer that sends 100 bytes and closes gives 100
// and S_OK.
HRESULT CNoteNetwork::ReadMsg(uint32_t dwSocket, VARIANT* pRespVarBuf, uint32_t* lpdwBytesRead) {
  if (!pRespVarBuf || !lpdwBytesRead) return E_POINTER;
  *lpdwBytesRead = 0;
  if (pRespVarBuf->vt != (platform::VT_ARRAY | platform::VT_UI1) || !pRespVarBuf->parray) return E_FAIL;
  platform::SAFEARRAY* array = pRespVarBuf->parray;
  void* data = nullptr;
  if (array->rgsabound[0].cElements == 0 || FAILED(platform::SafeArrayAccessData(array, &data))) return E_FAIL;
  ConnectionRead read = ReadConnection(static_cast<int>(dwSocket),
                                       std::span(static_cast<uint8_t*>(data), array->rgsabound[0].cElements));
  platform::SafeArrayUnaccessData(array);
  if (read.end == platform::IoStatus::kError || read.end == platform::IoStatus::kRefused) {
    QUILLCORE_LOG(CEngineLog::kNormal, "Error on network read.");
    return read.end == platform::IoStatus::kRefused ? kConnectionRefused : E_FAIL;
  }
  if (read.end == platform::IoStatus::kTimeout) {
    QUILLCORE_LOG(CEngineLog::kNormal, "TIME OUT out on network read.");
    QUILLCORE_LOG(CEngineLog::kVerbose, "Overlapped read error on network.");
  }
  QUILLCORE_LOG(CEngineLog::kVerbose, "Read %d bytes in %d read operations", read.bytes, read.operations);
  *lpdwBytesRead = static_cast<uint32_t>(read.bytes);
  // A read that went quiet failed; a peer that closed early just sent less.
  return read.end == platform::IoStatus::kTimeout ? kReadTimedOut : S_OK;
}

// *lpSocketID receives the socket even on failure, as the invalid socket value, so callers must go
// by the result.
HRESULT CNoteNetwork::ConnectToServer(uint32_t* lpSocketID) {
  if (!lpSocketID) return E_POINTER;
  // Without an own address of this machine (a command-line sender has
  // none), from the configured interface as before.
  uint32_t local = ConnectionSource(m_MyIP);
  if (local == 0) local = m_InterfaceAddress;
  // Every request is sent before anything is read: it may open the
  // connection itself.
  int socket = platform::ConnectTcp(m_ServerIP, m_Settings.conn_port, local, kConnectionWaitMs, true);
  *lpSocketID = static_cast<uint32_t>(socket);
  return socket == platform::kInvalidSocket ? E_FAIL : S_OK;
}

// Only a full write counts as S_OK; a refusal keeps its own code so callers can tell it from other
// failures.
HRESULT CNoteNetwork::SendMsg(uint32_t SocketID, VARIANT* pOutVarArrary) {
  std::vector<uint8_t> bytes;
  if (!ArrayBytes(pOutVarArrary, &bytes)) return E_FAIL;
  switch (WriteConnection(static_cast<int>(SocketID), bytes).status) {
    case platform::IoStatus::kData: return S_OK;
    case platform::IoStatus::kRefused: return kConnectionRefused;
    default: return E_FAIL;
  }
}

// Always reports S_OK, whatever closing the socket did.
HRESULT CNoteNetwork::CloseConnection(uint32_t SocketID) {
  platform::CloseSocket(static_cast<int>(SocketID));
  return S_OK;
}

// Read by later sends, by connections and by the read thread's filter. 0 means no server is known.
HRESULT CNoteNetwork::SetServerIP(uint32_t ServerIPAddr) {
  m_ServerIP = ServerIPAddr;
  return S_OK;
}

HRESULT CNoteNetwork::SetMyIP(uint32_t dwMyIPAddr) {
  m_MyIP = dwMyIPAddr;
  return S_OK;
}

// An empty function counts as not searching in HandOver.
void CNoteNetwork::SetSearchState(std::function<bool()> searching) { m_Searching = std::move(searching); }
