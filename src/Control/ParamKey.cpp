/*
 * Forwards each constructor to the hashing key base, adding no state or behavior of its own.
 */
#include "Control/ParamKey.h"

namespace VoRecon
{
namespace Control
{

ParamKey::ParamKey() : VoSystem::StringHashKey() {}

ParamKey::ParamKey(std::string const& name) : VoSystem::StringHashKey(name) {}

ParamKey::ParamKey(char const* name) : VoSystem::StringHashKey(name) {}

ParamKey::~ParamKey() = default;

}  // namespace Control
}  // namespace VoRecon
