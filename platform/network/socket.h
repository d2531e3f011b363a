#pragma once

// TCP sockets over IPv4 and IPv6 for the HTTP server and client. Failures come
// back as errno values; the network layer turns them into its own words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv::platform {

// The outcome of one non-blocking step on a socket or a TLS session.
enum class IoStatus { Done, WantRead, WantWrite, Closed, Failed };

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  ~Socket();

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Time-outs of blocking receives and sends; 0 waits for ever.
  bool SetTimeouts(int receiveMillis, int sendMillis);
  // Receives and sends that would wait return WantRead or WantWrite instead.
  bool SetNonBlocking();

  // One receive of at most `capacity` bytes. Done with `received` > 0, Closed
  // at the end of input, WantRead when a non-blocking socket has nothing or a
  // blocking one timed out, Failed with `error` otherwise.
  IoStatus Receive(char* out, size_t capacity, size_t& received, int* error = nullptr);
  // The first waiting byte without taking it.
  IoStatus Peek(unsigned char& byte);
  // One send; `sent` may be short. WantWrite when the socket is full or a
  // blocking send timed out.
  IoStatus Send(const char* data, size_t length, size_t& sent, int* error = nullptr);
  // Sends everything, retrying short sends; false at the first failure.
  bool SendAll(std::string_view data);

  void ShutdownSend();

 private:
  int fd_ = -1;
};

// True when the text is a dotted IPv4 address.
bool IsIpv4Address(std::string_view text);

// A listening IPv4 TCP socket on address:port; 0 or the errno of the failing
// step. `step` names it: "socket", "bind" or "listen".
int ListenTcp4(const std::string& address, int port, int backlog, Socket& out, std::string& step);
// The same on an IPv6 address, for IPv6 alone (an IPv4 listener of the same
// port stands beside it). EAFNOSUPPORT or EADDRNOTAVAIL where the machine has
// no IPv6 or not that address.
int ListenTcp6(const std::string& address, int port, int backlog, Socket& out, std::string& step);

// The port a socket is bound to; 0 when it cannot be read.
int LocalPort(const Socket& socket);

// One connection from a non-blocking listener: 0, EAGAIN when none waits, or
// another errno. `peer` is the client's address in text.
int AcceptTcp(const Socket& listener, Socket& out, std::string& peer);

// Connects to host:port within the time-out, which bounds the name lookup and
// the connecting together, trying each address in turn. 0 on success;
// kNameNotResolved when the name has no address; else the errno of the last
// attempt (ETIMEDOUT when the time ran out, also during the lookup).
// A lookup the caller stopped waiting for runs on until the system resolver
// gives up; past kMaxNameLookups of them at once a new one fails at once with
// EAGAIN, so a name server that never answers cannot pile up threads.
inline constexpr int kNameNotResolved = -1;
inline constexpr int kMaxNameLookups = 16;
int ConnectTcp(const std::string& host, int port, int timeoutMillis, Socket& out);

// One address of a lookup, kept for later sends (a syslog target).
struct SocketAddress {
  int family = 0;
  int type = 0;
  int protocol = 0;
  size_t length = 0;
  std::array<unsigned char, 128> bytes{};
};

// The first address the resolver lists for host and service (a port number
// or a service name, as given), for a stream (TCP) or datagram (UDP) socket,
// within the time-out. 0, kNameNotResolved, or an errno as ConnectTcp gives.
int ResolveFirstAddress(const std::string& host, const std::string& service, bool stream, int timeoutMillis,
                        SocketAddress& out);
// A blocking socket of the address's family, type and protocol; 0 or errno.
int OpenSocketFor(const SocketAddress& address, Socket& out);
// Connects a stream socket to the address within the time-out; on success
// `socket` is the connected one. 0 or errno (ETIMEDOUT when time ran out).
int ConnectSocketTo(Socket& socket, const SocketAddress& address, int timeoutMillis);
// One datagram of the whole message; 0, or errno (EMSGSIZE when it could not
// go whole).
int SendDatagram(const Socket& socket, const SocketAddress& address, std::string_view message);
// One send on a connected socket that must take the whole message; 0, or
// errno (ETIMEDOUT when the send time-out ran out, EMSGSIZE when only part
// of it went).
int SendWhole(const Socket& socket, std::string_view message);
// The error the system holds for the socket (a datagram refused by its
// receiver's machine: ECONNREFUSED), cleared by the asking; 0 when none.
int TakeSocketError(const Socket& socket);
// Waits up to the time-out for the system to hold an error for the socket
// and takes it; 0 when none came.
int WaitSocketError(const Socket& socket, int timeoutMillis);
// True when the peer of a connection has closed it or reset it: the end of
// input is waiting. Bytes it sent are read and dropped.
bool PeerHasClosed(const Socket& socket);

// The lookups running on helper threads now, abandoned ones included.
int RunningNameLookups();

// Waits until the socket can be read; false on time-out.
bool WaitReadable(const Socket& socket, int timeoutMillis);
// Waits until the socket can be written; false on time-out.
bool WaitWritable(const Socket& socket, int timeoutMillis);

// A write to a connection the peer has closed fails with EPIPE rather than
// ending the process. Our own sends say so per call; the TLS library writes
// with plain write(), so the signal is ignored for the whole process, once,
// before the first TLS session or server starts.
void IgnoreBrokenPipes();

}  // namespace tarv::platform
