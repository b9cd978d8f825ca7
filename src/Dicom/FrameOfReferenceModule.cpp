/*
 * Maps the frame-of-reference UID and the position reference indicator to their tags through one
 * table that Write and Read share. The module only carries the texts and never makes a UID itself.
 */
#include "Dicom/FrameOfReferenceModule.h"

#include "Dicom/ModuleElements.h"

namespace VoDicom
{

namespace
{

ElementRow<FrameOfReferenceModule> const FrameElements[] = {
    TextRow(0x0020, 0x0052, &FrameOfReferenceModule::frameOfReferenceUid),         // UI
    TextRow(0x0020, 0x1040, &FrameOfReferenceModule::positionReferenceIndicator),  // LO
};

}  // namespace

FrameOfReferenceModule::FrameOfReferenceModule() = default;

FrameOfReferenceModule::FrameOfReferenceModule(std::string const& uid, std::string const& indicator)
    : frameOfReferenceUid(uid), positionReferenceIndicator(indicator)
{
}

boost::shared_ptr<Module> FrameOfReferenceModule::Clone() const
{
  // A member-wise copy, so the clone keeps the same frame-of-reference UID.
  return boost::shared_ptr<Module>(new FrameOfReferenceModule(*this));
}

void FrameOfReferenceModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, FrameElements);
}

void FrameOfReferenceModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, FrameElements);
}

}  // namespace VoDicom
