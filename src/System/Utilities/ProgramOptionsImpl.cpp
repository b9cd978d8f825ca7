// The program option store: declarations, the command line and the parsed view.

#include "System/Utilities/ProgramOptionsImpl.h"

#include <atomic>
#include <iostream>
#include <sstream>
#include <typeinfo>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/OptionFile.h"

namespace po = boost::program_options;

namespace VoSystem
{

namespace
{

// Width of the usage listing and of the description column.
constexpr unsigned LineLength = 80;
constexpr unsigned MinDescriptionLength = 40;

// Two declarations of one name are the same option when their values have the same type
// (or neither takes a typed value and both take the same number of tokens).
bool SameValueType(const po::option_description& a, const po::option_description& b)
{
  // A value made with po::value<T>() has a semantic derived from typed_value_base. A plain switch
  // such as "Help" has an untyped semantic, so the cast gives null.
  const auto* typedA = dynamic_cast<const po::typed_value_base*>(a.semantic().get());
  const auto* typedB = dynamic_cast<const po::typed_value_base*>(b.semantic().get());
  if (typedA == nullptr || typedB == nullptr)
  {
    // A typed and an untyped declaration never match. Two untyped switches match when both take at
    // most 0 tokens.
    return typedA == nullptr && typedB == nullptr &&
           a.semantic()->max_tokens() == b.semantic()->max_tokens();
  }
  return typedA->value_type() == typedB->value_type();
}

bool IsRedeclaration(const po::option_description& candidate,
                     const std::vector<boost::shared_ptr<po::option_description>>& declared)
{
  // An option with only a short name is never a redeclaration, so it is always accepted.
  if (candidate.long_name().empty())
  {
    return false;
  }
  for (const auto& option : declared)
  {
    // The same long name with a different value type is not skipped and is added a second time.
    if (option->long_name() == candidate.long_name() && SameValueType(*option, candidate))
    {
      return true;
    }
  }
  return false;
}

// The caption of a group: the library prints it, followed by a colon, as the listing's
// first line, while option lines start with blanks.
std::string GroupCaption(const po::options_description& group)
{
  // Streams the whole group and keeps its first line. A caption "Recon" prints "Recon:" and gives
  // "Recon". A group without a caption starts with an indented option line and gives "".
  std::ostringstream listing;
  listing << group;
  const std::string text = listing.str();
  const std::string firstLine = text.substr(0, text.find('\n'));
  if (firstLine.size() > 1 && firstLine[0] != ' ' && firstLine.back() == ':')
  {
    return firstLine.substr(0, firstLine.size() - 1);
  }
  return std::string();
}

}  // namespace

boost::shared_ptr<ProgramOptionsImpl> ProgramOptionsImpl::Instance()
{
  // Both are function statics, handed to CreateSingletonOnce, which builds the store with the
  // lambda.
  static boost::shared_ptr<ProgramOptionsImpl> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(
      inst_handle, inst_hint,
      [] { return boost::shared_ptr<ProgramOptionsImpl>(new ProgramOptionsImpl); });
}

ProgramOptionsImpl::ProgramOptionsImpl()
    : myOptions(LineLength, MinDescriptionLength), myCommandLineParsed(false), myReady(false)
{
}

ProgramOptionsImpl::~ProgramOptionsImpl() = default;

boost::recursive_mutex& ProgramOptionsImpl::Lock() const
{
  return myMutex;
}

void ProgramOptionsImpl::SetupCommandLine(int argc, const char* const* argv)
{
  // A failed registration is traced while the lock is held: the shared trace handle is made
  // first, so that its creation never waits for the static mutex under this lock.
  Trace::Instance();
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Once ready, later calls return at once and the first command line is kept.
  if (myReady)
  {
    return;
  }

  myArguments.clear();
  myArgumentPointers.clear();
  // A null argv gives no arguments, and a null entry becomes "".
  for (int i = 0; i < argc && argv != nullptr; ++i)
  {
    myArguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  // Pointers are taken only after every string is in place, because emplace_back may reallocate
  // and move the strings, which can change what c_str() returns.
  for (const std::string& argument : myArguments)
  {
    myArgumentPointers.push_back(argument.c_str());
  }
  // Set before the lookups below, because AllOptionsInternal throws while myReady is false.
  myReady = true;

  const auto defaults = DefaultConfigFiles();
  po::options_description group(LineLength, MinDescriptionLength);
  group.add_options()("Help,H", "Print usage")(
      "VoSystem.SystemOptions", po::value<std::string>()->default_value(defaults.first.string()),
      "Specify the name of the System options file")(
      "VoSystem.SystemPlatformOptions",
      po::value<std::string>()->default_value(defaults.second.string()),
      "Specify the name of the platform-specific (ex. Windows, Linux) System options file");
  AddOptions(group);

  // This first lookup parses the command line. With "--Help" or "-H" the usage is printed and
  // setup goes on.
  if (Has("Help"))
  {
    PrintUsage();
  }
  // Both keys have defaults, so each has a value: the path given on the command line, otherwise
  // the default path.
  for (const char* key : {"VoSystem.SystemOptions", "VoSystem.SystemPlatformOptions"})
  {
    const boost::optional<std::string> file = Get<std::string>(key);
    if (file)
    {
      AddConfigFile(*file, System);
    }
  }
}

void ProgramOptionsImpl::AddOptions(const po::options_description& group)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // The view is dropped even when every option ends up skipped, so the next lookup parses again.
  myView.reset();

  std::vector<boost::shared_ptr<po::option_description>> accepted;
  bool skipped = false;
  for (const auto& option : group.options())
  {
    if (IsRedeclaration(*option, myOptions.options()) || IsRedeclaration(*option, accepted))
    {
      skipped = true;
    }
    else
    {
      accepted.push_back(option);
    }
  }
  // With nothing skipped, the group is added as given, caption included.
  if (!skipped)
  {
    myOptions.add(group);
    return;
  }
  if (accepted.empty())
  {
    return;
  }
  // With a three-option group where one option is already declared, the other two are added under
  // the same caption.
  po::options_description remainder(GroupCaption(group), LineLength, MinDescriptionLength);
  for (const auto& option : accepted)
  {
    remainder.add(option);
  }
  myOptions.add(remainder);
}

void ProgramOptionsImpl::AddPositionalOption(const std::string& name, int maxCount)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  myView.reset();
  // Per boost, a maxCount of -1 takes any number of positional tokens.
  myPositional.add(name.c_str(), maxCount);
}

bool ProgramOptionsImpl::Ready() const
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return myReady;
}

bool ProgramOptionsImpl::Has(const std::string& name)
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  // Counts defaulted entries too, so an option declared with a default is always present.
  return AllOptionsInternal().count(name) > 0;
}

po::variables_map ProgramOptionsImpl::AllOptions()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  return AllOptionsInternal();
}

void ProgramOptionsImpl::PrintUsage()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  std::cout << std::endl;
  std::cout << "Usage: " << myOptions << std::endl;
}

const po::variables_map& ProgramOptionsImpl::AllOptionsInternal()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  if (!myReady)
  {
    // Use before the store is ready is reported at this fixed location, which callers match.
    throw CommonExceptionBaseT<AssertExceptionInfo>(
        FixedCodeLocation("ProgramOptionsImpl", 202, "AllOptionsInternal"), "", true);
  }
  // CheckForChangedConfigFiles runs only when a view already exists.
  bool rebuild = !myView;
  if (!rebuild && CheckForChangedConfigFiles())
  {
    rebuild = true;
  }
  // With no arguments myCommandLineParsed stays false, so every lookup rebuilds the view.
  if (!rebuild && !myCommandLineParsed)
  {
    rebuild = true;
  }
  if (rebuild)
  {
    RefreshOptions();
  }
  return *myView;
}

void ProgramOptionsImpl::RefreshOptions()
{
  boost::recursive_mutex::scoped_lock lock(myMutex);
  myView.reset(new po::variables_map);

  if (!myArgumentPointers.empty())
  {
    po::command_line_parser parser(static_cast<int>(myArgumentPointers.size()),
                                   myArgumentPointers.data());
    // Unknown command-line arguments do not throw; the view keeps only declared options.
    parser.options(myOptions).allow_unregistered();
    if (myPositional.max_total_count() > 0)
    {
      parser.positional(myPositional);
    }
    po::store(parser.run(), *myView);
    myCommandLineParsed = true;
  }

  // po::store keeps the first value it gets for a key (a later source replaces only a default). So
  // the command line wins over Application files, Application over Recon, and Recon over System.
  for (Priorities priority : {Application, Recon, System})
  {
    StoreFromConfigFiles(myConfigFiles[priority]);
  }
  // Runs the declared notifiers and the required-option checks, so it can throw after every source
  // has been stored.
  po::notify(*myView);
}

}  // namespace VoSystem
