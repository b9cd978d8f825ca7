#include "source11/Epi/CflTool.h"

namespace VoRecon
{
namespace Epi
{

std::mutex& CflToolLock()
{
  static std::mutex lock;
  return lock;
}

}  // namespace Epi
}  // namespace VoRecon
