// The exchange of messages with the scanner's mailboxes, and the description of one mailbox.
// This system carries no message anywhere: the interface bound by default emulates every
// operation with one line in the "CMInterface" trace and reports success.
#pragma once

#include <cstdint>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "Legacy/PoolHeader/MessagePackets.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace Legacy
{

class CMEntry;

class CMInterface : private boost::noncopyable
{
public:
  // One mailbox: a name, and an identifier that is looked up by name when it is unknown.
  class MailboxInfo
  {
  public:
    // Empty name, identifier 0.
    MailboxInfo();
    explicit MailboxInfo(std::int16_t identifier);
    // Identifier InvalidID(): resolved by name on first use.
    explicit MailboxInfo(std::string const& name);
    MailboxInfo(std::string const& name, std::int16_t identifier);

    static std::int16_t InvalidID() { return -1; }

    // The identifier, looked up once through the interface when it is InvalidID(). Not to be
    // resolved by two threads at once.
    std::int16_t ID() const;
    // With `required`, an empty name fails an assertion.
    std::string const& Name(bool required) const;
    // "<name or Unknown>:<identifier>".
    std::string ToString() const;

  private:
    mutable std::int16_t myIdentifier;
    std::string myName;
    boost::shared_ptr<CMInterface> myInterface;
  };

  CMInterface();
  virtual ~CMInterface();

  virtual bool Lookup(std::string const& name, MailboxInfo& mailbox) const;
  virtual void BuildHeader(_OP_HDR_TYPE& header, MailboxInfo const& source,
                           MailboxInfo const& destination, std::uint16_t opcode,
                           std::uint64_t length) const;
  virtual void UpdateHeader(_OP_HDR_TYPE& header, std::uint32_t sequence) const;
  virtual bool Send(MailboxInfo const& destination, _OP_HDR_TYPE& message,
                    MailboxInfo const& sender) const;
  virtual bool Receive(MailboxInfo const& mailbox, _OP_HDR_TYPE& buffer, std::uint64_t size,
                       std::int16_t timeout, MailboxInfo& sender) const;
  virtual bool Define(std::string const& name, MailboxInfo& mailbox) const;
  virtual bool Send(CMEntry const& entry);

  // Bytes of a message header.
  static std::uint64_t HeaderStructSize();
  // The process-wide trace "CMInterface", made on first use.
  static boost::shared_ptr<VoSystem::Trace> const& SharedTrace();
  // Makes `implementation` the one every later mailbox takes; mailboxes made earlier keep
  // theirs.
  static void BindImplementation(boost::shared_ptr<CMInterface> const& implementation);
  // The bound implementation; the emulation is bound first when none is.
  static boost::shared_ptr<CMInterface> New();

private:
  boost::shared_ptr<VoSystem::Trace> myTrace;
};

}  // namespace Legacy
}  // namespace VoRecon
