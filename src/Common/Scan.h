// The scan object that download data makes for a preparation; its content belongs to the
// acquisition side and is not needed by the parameter store.
#pragma once

namespace VoRecon
{

class Scan
{
public:
  virtual ~Scan() = default;
};

}  // namespace VoRecon
