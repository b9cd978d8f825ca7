/*
 * Writes and reads the general image attributes through one shared row table. The Referenced Image
 * Sequence is handled separately because each of its items holds two UIDs. Write puts the class
 * and instance UIDs of pair i into sequence item i. Read sizes the list from the sequence's item
 * count and fills it item by item.
 */
#include "Dicom/ImageModuleBase.h"

#include "Dicom/ModuleElements.h"

namespace VoDicom
{

namespace
{

// Integer fields use NumberRow and text fields use TextRow. The table order is the write order.
ElementRow<ImageModuleBase> const ImageElements[] = {
    NumberRow(0x0020, 0x0012, &ImageModuleBase::acquisitionNumber),    // AcquisitionNumber, IS
    NumberRow(0x0020, 0x0013, &ImageModuleBase::instanceNumber),       // InstanceNumber, IS
    NumberRow(0x0020, 0x1002, &ImageModuleBase::imagesInAcquisition),  // IS
    TextRow(0x0008, 0x0022, &ImageModuleBase::acquisitionDate),        // AcquisitionDate, DA
    TextRow(0x0008, 0x0023, &ImageModuleBase::contentDate),            // ContentDate, DA
    TextRow(0x0008, 0x0032, &ImageModuleBase::acquisitionTime),        // AcquisitionTime, TM
    TextRow(0x0008, 0x0033, &ImageModuleBase::contentTime),            // ContentTime, TM
};

// Referenced Image Sequence and the two UIDs of each of its items.
unsigned short const SequenceGroup = 0x0008;
unsigned short const SequenceElement = 0x1140;
unsigned short const ClassUidElement = 0x1150;
unsigned short const InstanceUidElement = 0x1155;

}  // namespace

// Delegates with instance number 0, so every number starts at 0.
ImageModuleBase::ImageModuleBase() : ImageModuleBase(0) {}

ImageModuleBase::ImageModuleBase(int number)
    : instanceNumber(number), imagesInAcquisition(0), acquisitionNumber(0)
{
}

boost::shared_ptr<Module> ImageModuleBase::Clone() const
{
  return boost::shared_ptr<Module>(new ImageModuleBase(*this));
}

void ImageModuleBase::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, ImageElements);
  // For two referenced images this inserts into items 0 and 1, each with both UIDs. With none, no
  // sequence insert is made.
  for (std::size_t i = 0; i < referencedImages.size(); ++i)
  {
    dataSet.Insert(SequenceGroup, SequenceElement, SequenceGroup, ClassUidElement,
                   referencedImages[i].first, i);
    dataSet.Insert(SequenceGroup, SequenceElement, SequenceGroup, InstanceUidElement,
                   referencedImages[i].second, i);
  }
}

void ImageModuleBase::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, ImageElements);
  unsigned long const count = dataSet.SequenceSize(SequenceGroup, SequenceElement);
  // Resizing to the item count drops any references beyond it; for example, 3 held and 1 item read
  // leaves 1.
  referencedImages.resize(count);
  for (unsigned long i = 0; i < count; ++i)
  {
    std::string classUid;
    std::string instanceUid;
    dataSet.Get(classUid, SequenceGroup, SequenceElement, SequenceGroup, ClassUidElement, i);
    dataSet.Get(instanceUid, SequenceGroup, SequenceElement, SequenceGroup, InstanceUidElement, i);
    referencedImages[i] = ReferencedImage(classUid, instanceUid);
  }
}

}  // namespace VoDicom
