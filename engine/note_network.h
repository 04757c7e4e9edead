// CNoteNetwork, class NoteNetwork: the client's network object. It owns the
// client UDP socket, the multicast socket (when multicast is on) and
// m_OutUDPSocket, from which every datagram is sent; its read thread hands
// each datagram that the client acts on (datagram_source.h) to the Note's
// MsgRecvHandler. Request connections are opened, written, read and closed
// through it, from the client's own address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "shared/config/client_settings.h"
#include "platform/com/com_object.h"
#include "platform/net/socket.h"
#include "shared/com/note_interface.h"
#include "shared/com/note_network_interface.h"
#include "shared/wire/datagram.h"

class CNoteNetwork : public platform::ComObject<INoteNetwork> {
 public:
  CNoteNetwork() = default;
  // Shuts down if the owner did not.
  ~CNoteNetwork() override;

  platform::HRESULT InitNetwork(INote* pNoteNotify, int32_t bUseMCast, int32_t bCmdLine) override;
  platform::HRESULT ShutdownNet() override;
  platform::HRESULT SendMsgToServer(platform::VARIANT* vMsgArray) override;
  platform::HRESULT SendMCastMsg(platform::VARIANT* vMsgArray) override;
  platform::HRESULT GetInetAddr(const char* lpInIP, uint32_t* lpIP) override;
  platform::HRESULT ResolveHostIP(const char* lpAddrOrName, platform::BSTR* pbsHostName, uint32_t* lpIPAdr) override;
  platform::HRESULT GetNetAddFromNum(uint32_t dwNetAddr, platform::BSTR* pbsAddrChar) override;
  platform::HRESULT ReadMsg(uint32_t dwSocket, platform::VARIANT* pRespVarBuf, uint32_t* lpdwBytesRead) override;
  platform::HRESULT ConnectToServer(uint32_t* lpSocketID) override;
  platform::HRESULT SendMsg(uint32_t SocketID, platform::VARIANT* pOutVarArrary) override;
  platform::HRESULT CloseConnection(uint32_t SocketID) override;
  platform::HRESULT SetServerIP(uint32_t ServerIPAddr) override;
  platform::HRESULT SetMyIP(uint32_t dwMyIPAddr) override;

  // Not part of INoteNetwork: how the read thread learns whether the Note it
  // serves is searching for a server. Called before InitNetwork; without
  // it no search ever runs.
  void SetSearchState(std::function<bool()> searching);

 private:
  bool ConfigPort();
  void ReadThread();
  void HandOver(int socket);
  // 660 bytes of the caller's array (zero-filled behind a shorter one) to
  // (address, port) from m_OutUDPSocket, leaving from source (0: the
  // socket's own address).
  platform::HRESULT SendDatagramTo(platform::VARIANT* message, uint32_t address, uint16_t port, uint32_t source = 0);
  void CloseSockets();

  // Serialises InitNetwork and ShutdownNet; nothing else takes it.
  std::mutex m_StateLock;
  bool m_bInitialized = false;
  NetworkSettings m_Settings;
  bool m_bUseMCast = false;
  uint32_t m_InterfaceAddress = 0;
  uint32_t m_GroupAddress = 0;
  INote* m_pNoteNotify = nullptr;  // no reference: the Note owns this object
  int m_UDPSocket = platform::kInvalidSocket;
  int m_MCastSocket = platform::kInvalidSocket;
  int m_OutUDPSocket = platform::kInvalidSocket;
  std::unique_ptr<platform::SocketWaiter> m_Waiter;  // a woken waiter stays woken: one per start
  std::thread m_ReadThread;
  std::atomic<bool> m_bRunning = false;
  std::atomic<uint32_t> m_ServerIP = 0;
  std::atomic<uint32_t> m_MyIP = 0;
  std::function<bool()> m_Searching;
};

// The read thread's way from a datagram received from source to note: the
// bytes (zero-filled or cut to 660) reach MsgRecvHandler only when a client
// of the server at server_ip acts on them.
void HandOverDatagram(INote* note, std::span<const uint8_t> bytes, uint32_t source, uint32_t server_ip,
                      bool searching);
