#include "System/Services/Event.h"

namespace VoSystem
{
namespace Services
{

constexpr int Event::InvalidOpcode;

Event::Event() : myOpcode(InvalidOpcode) {}

Event::Event(int opcode) : myOpcode(opcode) {}

Event::~Event() = default;

boost::shared_ptr<Event> Event::Clone() const
{
  // Copies the Event part only; the copy's shared-from-this link is its own.
  return boost::shared_ptr<Event>(new Event(*this));
}

}  // namespace Services
}  // namespace VoSystem
