// The XML object files and the documents of the key-path archives: a processing-control file
// (loaded, copied and written again), the archive header document and the archived-file
// list of a disk archive.
#include <set>
#include <string>
#include <vector>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/set.hpp>

#include "Common/ArchiveDocuments.h"
#include "Common/ArchiveHeader.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "FuzzSupport.h"
#include "System/Archive/DiskArchive.h"
#include "System/Serialization/SerializerBase.h"
#include "support/ReferenceControl.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Control::Param;
typedef VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                                 VoSystem::DiskArchive::ArchivedFileSet>
    FileListSerializer;

}  // namespace

// The first byte picks the reader, the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  if (size < 1)
  {
    return 0;
  }
  std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  switch (data[0] % 3)
  {
    case 0:
      VoFuzz::Refusable(
          [&]
          {
            fs::path const file = VoFuzz::WriteFile("control.xml", text);
            VoRecon::Control::ProcessingControl control;
            control.LoadFromXml(file);
            control.CreateNewPopulatedFromMe()->SaveAsXml(VoFuzz::WorkDirectory() /
                                                          "control-out.xml");
          });
      break;
    case 1:
      VoFuzz::Refusable([&] { VoRecon::ArchiveDocuments::ReadHeader(text); });
      break;
    default:
      VoFuzz::Refusable(
          [&]
          {
            VoSystem::DiskArchive::ArchivedFileSet files;
            FileListSerializer::LoadObject(files, text);
          });
      break;
  }
  return 0;
}

// A processing control of the value kinds the reconstruction stores, an archive header and
// an archived-file list, each written by the system.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  fs::path const directory = VoFuzz::WorkDirectory() / "seed";
  fs::create_directories(directory);
  VoRecon::Control::ProcessingControl control;
  control.Add(boost::make_shared<Param>("TransformXRes", 256));
  control.Add(boost::make_shared<Param>("ScaleFactor", 0.5f));
  control.Add(boost::make_shared<Param>("Gain", -2.25));
  control.Add(boost::make_shared<Param>("PulseSequence", std::string("epi2")));
  control.Add(boost::make_shared<Param>("RampSamplingEnabled", true));
  control.Add(boost::make_shared<Param>("Channel", static_cast<unsigned short>(7)));
  control.Add(boost::make_shared<Param>("SliceTable", VoTest::ReferenceSliceTable(2)));
  fs::path const file = directory / "control.xml";
  control.SaveAsXml(file);
  seeds.push_back(std::string(1, '\0') + VoFuzz::ReadFile(file));

  seeds.push_back(std::string(1, '\1') +
                  VoRecon::ArchiveDocuments::Write(boost::shared_ptr<VoRecon::ArchiveHeader const>(
                      boost::make_shared<VoRecon::ArchiveHeader>())));

  VoSystem::DiskArchive::ArchivedFileSet list;
  list.insert(VoSystem::DiskArchive::ArchivedFileInfo("TmpKey", "ref.h5", "Files/ref.h5"));
  list.insert(VoSystem::DiskArchive::ArchivedFileInfo("", "a/b.dat", "Files/b.dat"));
  seeds.push_back(std::string(1, '\2') + FileListSerializer::BuildBuffer(list));
}
