// The download-data XML: the document of a scan archive (a shared pointer to the download
// data under "DownloadData") and the object form the calibration raw file stores, each loaded
// and then turned into a processing control as the reconstruction does.
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/ArchiveDocuments.h"
#include "FuzzSupport.h"
#include "Legacy/Pfile.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "System/Serialization/SerializerBase.h"
#include "support/Pfile/SyntheticPfile.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Legacy::RvDownloadData;
typedef VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                                 RvDownloadData>
    Serializer;

void Use(boost::shared_ptr<VoRecon::DownloadData const> const& data)
{
  VoRecon::Legacy::RvControlSource source;
  source.Initialize(data);
  source.CreateQuorvantaProcessingControl();
}

}  // namespace

// The first byte picks the form, the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  if (size < 1)
  {
    return 0;
  }
  std::string const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
  {
    VoFuzz::Refusable([&] { Use(VoRecon::ArchiveDocuments::ReadDownloadData(text)); });
  }
  else
  {
    VoFuzz::Refusable(
        [&]
        {
          auto const loaded = boost::make_shared<RvDownloadData>();
          Serializer::LoadObject(*loaded, text, "DownloadData");
          Use(loaded);
        });
  }
  return 0;
}

// The download data of a synthetic scan in both forms.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  VoTest::PfileLayout layout;
  fs::path const directory = VoFuzz::WorkDirectory() / "seed";
  fs::create_directories(directory);
  std::vector<fs::path> const files = VoTest::SyntheticPfile(layout).Write(directory);
  boost::shared_ptr<VoRecon::Legacy::Pfile> const pfile = VoRecon::Legacy::Pfile::Create(
      files.at(0), VoRecon::Legacy::Pfile::Single,
      VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::None, 0, "", ""));
  boost::shared_ptr<RvDownloadData const> const downloadData = pfile->DownloadData();
  seeds.push_back(std::string(1, '\0') +
                  VoRecon::ArchiveDocuments::Write(
                      boost::shared_ptr<VoRecon::DownloadData const>(downloadData)));
  seeds.push_back(std::string(1, '\1') +
                  Serializer::BuildOpenDocument(*downloadData, "DownloadData"));
}
