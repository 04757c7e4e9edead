// INoteNetwork ("INoteNetwork Interface"): Quillcore's network object, class
// NoteNetwork. It owns the client's sockets and read thread, sends datagrams
// to the server and the group, and carries the TCP requests. Custom
// interface, in process only. Addresses are IPv4 in network byte order.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "shared/quillcore_ids.h"

class INote;

// ReadMsg's result for a connection that went quiet until the wait ran out.
constexpr platform::HRESULT kReadTimedOut = platform::HResultFromWin32(1460);  // ERROR_TIMEOUT
// ReadMsg's result when no server listened: a connection that opens with
// its request learns it only then.
constexpr platform::HRESULT kConnectionRefused = platform::HResultFromWin32(1225);  // ERROR_CONNECTION_REFUSED

class INoteNetwork : public platform::IUnknown {
 public:
  static constexpr platform::IID kIid = platform::GuidOf(kIidINoteNetwork);

  // 3. pNoteNotify gets every datagram through MsgRecvHandler on the read
  // thread; it is kept without an added reference (the Note owns this
  // object) until ShutdownNet. With bCmdLine only the ports and the
  // interface are read: TCP requests only, no datagrams.
  virtual platform::HRESULT InitNetwork(INote* pNoteNotify, int32_t bUseMCast, int32_t bCmdLine) = 0;
  // Ends the read thread before it returns and closes every socket.
  virtual platform::HRESULT ShutdownNet() = 0;
  // A 660-byte datagram to (server address, server UDP port).
  virtual platform::HRESULT SendMsgToServer(platform::VARIANT* vMsgArray) = 0;
  // A 660-byte datagram to (group, multicast port); E_FAIL with multicast off.
  virtual platform::HRESULT SendMCastMsg(platform::VARIANT* vMsgArray) = 0;
  // The text parameters carry single-byte text, as the engine passes it.
  virtual platform::HRESULT GetInetAddr(const char* lpInIP, uint32_t* lpIP) = 0;
  // S_OK with address 0 for a name that does not resolve.
  virtual platform::HRESULT ResolveHostIP(const char* lpAddrOrName, platform::BSTR* pbsHostName,
                                          uint32_t* lpIPAdr) = 0;
  virtual platform::HRESULT GetNetAddFromNum(uint32_t dwNetAddr, platform::BSTR* pbsAddrChar) = 0;
  // Fills the caller's byte array (its length is the length wanted) from the
  // connection; *lpdwBytesRead may be less than asked. S_OK when all came or
  // the peer closed; kReadTimedOut when it went quiet; kConnectionRefused
  // when no server listened; another failure when the connection failed (a
  // peer that closed on unread data resets it).
  virtual platform::HRESULT ReadMsg(uint32_t dwSocket, platform::VARIANT* pRespVarBuf, uint32_t* lpdwBytesRead) = 0;
  // A connection to the server's request port. It may open only with the
  // first SendMsg, which carries the request in its opening: a server that
  // does not listen is then told by SendMsg or ReadMsg (kConnectionRefused).
  virtual platform::HRESULT ConnectToServer(uint32_t* lpSocketID) = 0;
  // Sends all of the byte array: S_OK, kConnectionRefused, or another failure.
  virtual platform::HRESULT SendMsg(uint32_t SocketID, platform::VARIANT* pOutVarArrary) = 0;
  virtual platform::HRESULT CloseConnection(uint32_t SocketID) = 0;
  virtual platform::HRESULT SetServerIP(uint32_t ServerIPAddr) = 0;
  // 15
  virtual platform::HRESULT SetMyIP(uint32_t dwMyIPAddr) = 0;

 protected:
  ~INoteNetwork() = default;
};
