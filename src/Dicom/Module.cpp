/*
 * Runs a subclass's Write or Read, then clears the dirty flag; construction starts dirty.
 */
#include "Dicom/Module.h"

namespace VoDicom
{

Module::Module() : myDirty(true) {}

Module::~Module() = default;

void Module::WriteModule(DataSet const& dataSet)
{
  Write(dataSet);
  myDirty = false;
}

void Module::ReadModule(DataSet const& dataSet)
{
  Read(dataSet);
  myDirty = false;
}

}  // namespace VoDicom
