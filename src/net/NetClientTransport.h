#pragma once
// Whole messages to and from one peer.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

class Parameters;

class NetClientTransport {
 public:
  // where: the failed system call; reason: the system's error text.
  class Exception : public std::runtime_error {
   public:
    Exception(const std::string& where, const std::string& reason);
    const std::string& where() const { return m_where; }
    const std::string& reason() const { return m_reason; }

   private:
    std::string m_where;
    std::string m_reason;
  };

  class Handler {
   public:
    virtual ~Handler() = default;
    // Called once per receive attempt, with a whole message or with
    // nothing. The bytes are valid only during the call. True asks for
    // the next attempt, false ends the pass.
    virtual bool handleMessage(std::optional<std::span<const char>> message) = 0;
  };

  virtual ~NetClientTransport() = default;

  // One receive pass.
  virtual void loop(Handler& handler) = 0;
  // Waits at most micros for something to read; false when nothing came.
  // Unlike every other operation it may run while another thread uses the
  // transport: it changes nothing and reads nothing they change. The
  // default answers at once that there may be.
  virtual bool waitReadable(int micros);
  // One receive pass over what has already arrived: as loop, but no
  // attempt waits for a datagram. The default is loop.
  virtual void loopArrived(Handler& handler);
  // Sends one whole message; the byte count the system reported.
  virtual int send(std::span<const char> message) = 0;
  // The type byte followed by the wire form of params, through send.
  virtual int sendTaggedParams(char type, const Parameters& params);
};
