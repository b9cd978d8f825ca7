#include "Control/RealtimeUpdate.h"

namespace VoRecon
{
namespace Control
{

RealtimeUpdate::RealtimeUpdate() : mySnapshotID(0) {}

RealtimeUpdate::RealtimeUpdate(unsigned int snapshotID) : mySnapshotID(snapshotID) {}

RealtimeUpdate::~RealtimeUpdate() = default;

}  // namespace Control
}  // namespace VoRecon
