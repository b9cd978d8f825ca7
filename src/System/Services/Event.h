// What travels from producers to the consumers of an active object.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/serialization/access.hpp>
#include <boost/shared_ptr.hpp>

namespace VoSystem
{
namespace Services
{

// The base of every event: an opcode and nothing else. Events are handed around as
// boost::shared_ptr<Event const> and not changed after construction.
class Event : public boost::enable_shared_from_this<Event>
{
public:
  // The opcode of an event made without one (the largest 32-bit signed value).
  static constexpr int InvalidOpcode = 2147483647;

  Event();
  explicit Event(int opcode);
  virtual ~Event();

  // A plain Event with this event's opcode, whatever this event's class: derived events
  // do not override it.
  virtual boost::shared_ptr<Event> Clone() const;

  int Opcode() const { return myOpcode; }

  // Archive form: the opcode alone. Compiled for the binary archives in
  // EventSerialization.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  int myOpcode;
};

}  // namespace Services
}  // namespace VoSystem
