// The emulated mailbox interface and the mailbox description.

#include "Legacy/CMInterface.h"

#include <atomic>
#include <mutex>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Exceptions/ExceptionInfo.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/Assert.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Function-local static, so the pointer is constructed on the first call. It holds the
// implementation that New() hands out. It stays empty until BindImplementation or the first New()
// fills it. Both of those read and write it only while holding BindingMutex().
boost::shared_ptr<CMInterface>& BoundImplementation()
{
  static boost::shared_ptr<CMInterface> implementation;
  return implementation;
}

// Guards the binding, so that download data made on several threads bind one emulation.
std::mutex& BindingMutex()
{
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// Every constructor calls New(), so making any MailboxInfo takes the binding lock and binds the
// emulation if nothing is bound yet. The mailbox keeps the interface that was bound at that
// moment. Identifier 0 is not InvalidID(), so ID() on a default mailbox returns 0 without a
// lookup.
CMInterface::MailboxInfo::MailboxInfo() : myIdentifier(0), myName(), myInterface(New()) {}

CMInterface::MailboxInfo::MailboxInfo(std::int16_t identifier)
    : myIdentifier(identifier), myName(), myInterface(New())
{
}

// Starting at InvalidID() defers the lookup to the first ID() call; a name that never has its ID()
// read is never looked up.
CMInterface::MailboxInfo::MailboxInfo(std::string const& name)
    : myIdentifier(InvalidID()), myName(name), myInterface(New())
{
}

CMInterface::MailboxInfo::MailboxInfo(std::string const& name, std::int16_t identifier)
    : myIdentifier(identifier), myName(name), myInterface(New())
{
}

// Asks the interface this mailbox was made with to Lookup its name into a fresh mailbox, then
// caches that mailbox's ID(). The name must not be empty, since Name(true) asserts. Example: with
// the emulation, Lookup leaves `found` untouched, so MailboxInfo("scan") resolves to 0, and
// ToString gives "scan:0".
std::int16_t CMInterface::MailboxInfo::ID() const
{
  if (myIdentifier == InvalidID())
  {
    // Default-constructed, so its ID() returns 0 directly unless Lookup has written an identifier
    // into it.
    MailboxInfo found;
    myInterface->Lookup(Name(true), found);
    myIdentifier = found.ID();
  }
  return myIdentifier;
}

// The assertion is the only effect of `required`; with false, an empty name is returned as it is.
std::string const& CMInterface::MailboxInfo::Name(bool required) const
{
  if (required)
  {
    VoSystem::Assert<VoSystem::CommonExceptionBaseT<VoSystem::AssertExceptionInfo>>(
        !myName.empty(), VO_CODE_LOCATION);
  }
  return myName;
}

// Calls ID(), so formatting a mailbox made only from a name triggers its lookup. A default mailbox
// formats as "Unknown:0".
std::string CMInterface::MailboxInfo::ToString() const
{
  std::string const& name = Name(false);
  return (name.empty() ? std::string("Unknown") : name) + ":" + std::to_string(ID());
}

// Every instance, emulated or derived, writes to the same process-wide trace.
CMInterface::CMInterface() : myTrace(SharedTrace()) {}

CMInterface::~CMInterface() {}

// The emulation writes nothing into the mailbox, so callers get back what they passed in, and
// success.
bool CMInterface::Lookup(std::string const& name, MailboxInfo&) const
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "Lookup emulated for name %s.", name);
  return true;
}

// The header is left unchanged. Formatting both mailboxes may resolve their identifiers through
// Lookup.
void CMInterface::BuildHeader(_OP_HDR_TYPE&, MailboxInfo const& source,
                              MailboxInfo const& destination, std::uint16_t, std::uint64_t) const
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "BuildHeader emulated from %s, to %s.", source.ToString(),
                          destination.ToString());
}

void CMInterface::UpdateHeader(_OP_HDR_TYPE&, std::uint32_t) const
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "UpdateHeader emulated");
}

bool CMInterface::Send(MailboxInfo const& destination, _OP_HDR_TYPE&,
                       MailboxInfo const& sender) const
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "Send emulated for destination %s, sender %s.", destination.ToString(),
                          sender.ToString());
  return true;
}

// Neither the buffer nor `sender` is filled; the reported success carries no message.
bool CMInterface::Receive(MailboxInfo const& mailbox, _OP_HDR_TYPE&, std::uint64_t, std::int16_t,
                          MailboxInfo& sender) const
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "Receive emulated from %s, sender %s.", mailbox.ToString(),
                          sender.ToString());
  return true;
}

bool CMInterface::Define(std::string const& name, MailboxInfo& mailbox) const
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "Define emulated for Mailbox Name:%s--MailboxInfo Name:ID-%s .", name,
                          mailbox.ToString());
  return true;
}

bool CMInterface::Send(CMEntry const&)
{
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "Send emulated for sending message embedded in CMEntry");
  return true;
}

// Size of the header type as compiled here, in bytes.
std::uint64_t CMInterface::HeaderStructSize()
{
  return sizeof(_OP_HDR_TYPE);
}

// The handle and its atomic hint are function-local statics handed to CreateSingletonOnce. The
// lambda builds the trace named "CMInterface" when the handle is first made.
boost::shared_ptr<VoSystem::Trace> const& CMInterface::SharedTrace()
{
  static boost::shared_ptr<VoSystem::Trace> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      [] { return boost::shared_ptr<VoSystem::Trace>(new VoSystem::Trace("CMInterface")); });
}

// Replaces the bound pointer under the same mutex as New(). Binding an empty pointer makes the
// next New() bind a fresh emulation again.
void CMInterface::BindImplementation(boost::shared_ptr<CMInterface> const& implementation)
{
  std::lock_guard<std::mutex> lock(BindingMutex());
  BoundImplementation() = implementation;
}

// Checking and filling under one lock means threads that race on first use all receive the same
// emulation instance.
boost::shared_ptr<CMInterface> CMInterface::New()
{
  std::lock_guard<std::mutex> lock(BindingMutex());
  boost::shared_ptr<CMInterface>& bound = BoundImplementation();
  if (!bound)
  {
    bound.reset(new CMInterface);
  }
  return bound;
}

}  // namespace Legacy
}  // namespace VoRecon
