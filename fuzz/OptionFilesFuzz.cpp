// The option and switch files: an option file registered with an option store (as the
// process store reads ".voopts" files), an option file parsed on its own against a group,
// and the switch file of a switch set.
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "FuzzSupport.h"
#include "System/Utilities/ConfigurationFile.h"
#include "System/Utilities/OptionValueChecks.h"
#include "System/Utilities/ProgramOptionsImpl.h"
#include "System/Utilities/SwitchSet.h"

namespace
{

namespace po = boost::program_options;

po::options_description Group()
{
  po::options_description group("Fuzzed");
  group.add_options()("Fuzz.Number", po::value<int>(), "")("Fuzz.Ratio", po::value<double>(), "")(
      "Fuzz.Text", po::value<std::string>(), "")("Fuzz.Flag", po::value<bool>(), "")(
      "Fuzz.Names", po::value<std::vector<std::string>>()->composing(), "")(
      "Fuzz.Count", po::value<unsigned short>(), "");
  return group;
}

template <class T>
void Read(VoSystem::ProgramOptionsImpl& store, char const* name)
{
  store.Get<T>(name);
}

}  // namespace

// The first byte picks the reader, the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  if (size < 1)
  {
    return 0;
  }
  boost::filesystem::path const file = VoFuzz::WriteFile("fuzz.voopts", data + 1, size - 1);
  switch (data[0] % 3)
  {
    case 0:
      VoFuzz::Refusable(
          [&]
          {
            VoSystem::ProgramOptionsImpl store;
            char const* const programName[] = {"fuzz"};
            store.SetupCommandLine(1, programName);
            store.AddOptions(Group());
            store.AddConfigFile(file, VoSystem::ProgramOptionsImpl::Recon);
            Read<int>(store, "Fuzz.Number");
            Read<double>(store, "Fuzz.Ratio");
            Read<std::string>(store, "Fuzz.Text");
            Read<bool>(store, "Fuzz.Flag");
            Read<std::vector<std::string>>(store, "Fuzz.Names");
            Read<unsigned short>(store, "Fuzz.Count");
          });
      break;
    case 1:
      VoFuzz::Refusable(
          [&]
          {
            VoSystem::ConfigurationFile const configuration(file, Group());
            int number = 0;
            configuration.Get("Fuzz.Number", number);
            std::vector<std::string> names;
            configuration.Get("Fuzz.Names", names);
            configuration.SwitchEnabled("Fuzz.Flag");
          });
      break;
    default:
      VoFuzz::Refusable(
          [&]
          {
            VoSystem::SwitchConfig switches("Fuzz", file);
            switches.IsEnabled("Key");
            switches.IsDisabled("");
          });
      break;
  }
  return 0;
}

// Option and switch files as the tests write them.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  std::string const options =
      "# options\nFuzz.Number=42\nFuzz.Ratio=0.5\nFuzz.Text=some text\nFuzz.Flag=true\n"
      "Fuzz.Names=a\nFuzz.Names=b\nFuzz.Count=7\n[Fuzz]\nUnknown=1\n";
  std::string const switches =
      "Fuzz.AllEnabled=false\nFuzz.AllDisabled=false\nFuzz.Key=Key\nFuzz.Key=Other\n";
  seeds.push_back(std::string(1, '\0') + options);
  seeds.push_back(std::string(1, '\1') + options);
  seeds.push_back(std::string(1, '\2') + switches);
}
