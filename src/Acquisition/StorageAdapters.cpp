#include "Acquisition/StorageAdapters.h"

namespace VoRecon
{
namespace Acquisition
{

ControlAdapter::~ControlAdapter() {}

FrameAdapter::~FrameAdapter() {}

}  // namespace Acquisition
}  // namespace VoRecon
