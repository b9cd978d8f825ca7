// The preparation data a scan is made with; its content belongs to the acquisition side and
// is not needed by the parameter store.
#pragma once

namespace VoRecon
{

class PrepData
{
public:
  virtual ~PrepData() = default;
};

}  // namespace VoRecon
