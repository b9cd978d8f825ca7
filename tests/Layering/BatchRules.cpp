#include "Layering/BatchRules.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/filesystem.hpp>
#include <json/reader.h>
#include <json/value.h>

#include "support/ChildProcess.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace VoTest
{
namespace BatchRules
{

namespace
{

namespace bfs = boost::filesystem;

// One declaration that ctags reports at namespace scope of a unit.
struct ScopedDeclaration
{
  std::string path;
  int line = 0;
  std::string kind;
  std::string name;
  std::string namespacePath;  // the named namespaces around it, anonymous ones left out
  bool fileLocal = false;
  std::string aliasOf;  // for a typedef or using-declaration: what it names ("" otherwise)
};

std::vector<std::string> SplitScope(std::string const& scope)
{
  std::vector<std::string> parts;
  for (std::size_t start = 0; !scope.empty();)
  {
    std::size_t const end = scope.find("::", start);
    parts.push_back(scope.substr(start, end - start));
    if (end == std::string::npos)
    {
      break;
    }
    start = end + 2;
  }
  return parts;
}

bool IsAnonymousName(std::string const& name)
{
  return name.rfind("__anon", 0) == 0;
}

// A function-like macro's call at namespace scope (TEST, TYPED_TEST_SUITE ...), which ctags
// takes for a function or a prototype: the name alone, in capitals.
bool IsMacroCall(std::string const& kind, std::string const& name)
{
  static std::regex const capitals("[A-Z][A-Z0-9_]*");
  return (kind == "function" || kind == "prototype") && std::regex_match(name, capitals);
}

std::string WithoutSpaces(std::string text)
{
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; }),
             text.end());
  return text;
}

// What a using-declaration names ("A::B::Name"), taken from its source line.
std::string UsingTarget(std::string const& pattern)
{
  static std::regex const declaration(
      "using\\s+(typename\\s+)?(::)?\\s*([A-Za-z_][\\w:\\s]*?)\\s*;");
  std::smatch match;
  if (std::regex_search(pattern, match, declaration))
  {
    return WithoutSpaces(match[3].str());
  }
  return WithoutSpaces(pattern);
}

// Two declarations of one name in two units that declare the same entity and so may meet in a
// batch: the same typedef or alias (same type) or using-declarations of the same entity (one
// spelled relative to the other's namespace, "Rows::Add" and "VoRecon::Rows::Add").
bool SameAlias(ScopedDeclaration const& a, ScopedDeclaration const& b)
{
  if (a.aliasOf.empty() || a.kind != b.kind)
  {
    return false;
  }
  if (a.aliasOf == b.aliasOf)
  {
    return true;
  }
  if (a.kind != "name")
  {
    return false;
  }
  std::string const& shorter = a.aliasOf.size() < b.aliasOf.size() ? a.aliasOf : b.aliasOf;
  std::string const& longer = a.aliasOf.size() < b.aliasOf.size() ? b.aliasOf : a.aliasOf;
  return longer.size() > shorter.size() + 2 &&
         longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0 &&
         longer.compare(longer.size() - shorter.size() - 2, 2, "::") == 0;
}

// Whether one namespace path ("VoRecon::Legacy::", "" for the global one) is the other or
// encloses it.
bool Encloses(std::string const& a, std::string const& b)
{
  std::string const& shorter = a.size() < b.size() ? a : b;
  std::string const& longer = a.size() < b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0;
}

std::string Shown(std::string const& path, std::string const& top)
{
  bfs::path const relative = bfs::path(path).lexically_relative(top);
  if (!relative.empty() && relative.begin()->string() != "..")
  {
    return relative.generic_string();
  }
  return path;
}

std::string StringField(Json::Value const& tag, char const* field)
{
  Json::Value const& value = tag[field];
  return value.isString() ? value.asString() : std::string();
}

// Every declaration at namespace scope and every using-directive of the files, from one run
// of ctags.
std::vector<ScopedDeclaration> NamespaceScopeDeclarations(std::vector<std::string> const& files,
                                                          std::string const& ctags)
{
  if (files.empty())
  {
    return {};
  }
  ProcessResult const version = RunProgram({ctags, "--version"});
  if (version.exitCode != 0 || version.output.find("Universal Ctags") == std::string::npos)
  {
    throw std::runtime_error("\"" + ctags +
                             "\" is not Universal Ctags (scripts/install-deps.sh installs "
                             "universal-ctags): " +
                             version.output);
  }
  TempDirectory directory("vo-batch-rules-");
  std::string const tags = directory.File("tags.json");
  std::vector<std::string> arguments = {
      ctags, "--output-format=json", "--language-force=C++",
      // prototypes, using-declarations and using-directives too; no macros, headers, members
      // or enumerators (scoped by their class or enumeration)
      "--kinds-C++=+pUN-dhme", "--extras=+r", "--fields=+nKzpSfe",
      "--fields-C++=+{properties}{template}{specialization}", "--pattern-length-limit=0", "-o",
      tags};
  arguments.insert(arguments.end(), files.begin(), files.end());
  ProcessResult const run = RunProgram(arguments);
  if (run.exitCode != 0)
  {
    throw std::runtime_error(ctags + " failed (exit code " + std::to_string(run.exitCode) +
                             "): " + run.output);
  }

  std::vector<ScopedDeclaration> declarations;
  // The lines of the classes at namespace scope, per file: ctags puts a friend function that
  // is defined in its class at namespace scope, where ordinary lookup never finds it.
  std::map<std::string, std::vector<std::pair<int, int>>> classLines;
  std::istringstream lines(ReadFile(tags));
  std::unique_ptr<Json::CharReader> const reader(Json::CharReaderBuilder().newCharReader());
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);)
  {
    ++lineNumber;
    Json::Value tag;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &tag, &errors) || !tag.isObject())
    {
      throw std::runtime_error(tags + ":" + std::to_string(lineNumber) +
                               ": not a JSON object: " + errors);
    }
    std::string const scopeKind = StringField(tag, "scopeKind");
    if (StringField(tag, "_type") != "tag" || (!scopeKind.empty() && scopeKind != "namespace"))
    {
      continue;
    }
    ScopedDeclaration declaration;
    declaration.path = StringField(tag, "path");
    declaration.line = tag["line"].asInt();
    declaration.kind = StringField(tag, "kind");
    declaration.name = StringField(tag, "name");
    bool anonymous = false;
    for (std::string const& part : SplitScope(StringField(tag, "scope")))
    {
      if (IsAnonymousName(part))
      {
        anonymous = true;
      }
      else
      {
        declaration.namespacePath += part + "::";
      }
    }
    std::string const properties = "," + StringField(tag, "properties") + ",";
    // A using-declaration belongs to its unit wherever it stands: at global or named namespace
    // scope it also reaches the later units of a batch, where it joins their overloads.
    declaration.fileLocal =
        anonymous || properties.find(",static,") != std::string::npos || declaration.kind == "name";
    if (declaration.kind == "typedef")
    {
      std::string const type = StringField(tag, "typeref");
      declaration.aliasOf = WithoutSpaces(type.empty() ? StringField(tag, "pattern") : type);
    }
    else if (declaration.kind == "name")
    {
      declaration.aliasOf = UsingTarget(StringField(tag, "pattern"));
    }
    static std::set<std::string> const classKinds = {"class", "struct", "union"};
    if (classKinds.count(declaration.kind) != 0 && tag["end"].isInt())
    {
      classLines[declaration.path].emplace_back(declaration.line, tag["end"].asInt());
    }
    bool const specialization =
        StringField(tag, "template") == "<>" || tag.isMember("specialization");
    static std::set<std::string> const nameKinds = {
        "function", "prototype", "variable", "class", "struct", "union", "enum", "typedef", "name"};
    if (declaration.kind == "using" ||
        (declaration.fileLocal && nameKinds.count(declaration.kind) != 0 &&
         !IsAnonymousName(declaration.name) && !IsMacroCall(declaration.kind, declaration.name) &&
         !specialization))
    {
      declarations.push_back(declaration);
    }
  }
  auto const inClass = [&](ScopedDeclaration const& declaration)
  {
    for (auto const& [first, last] : classLines[declaration.path])
    {
      if (declaration.line > first && declaration.line <= last)
      {
        return true;
      }
    }
    return false;
  };
  declarations.erase(std::remove_if(declarations.begin(), declarations.end(), inClass),
                     declarations.end());
  return declarations;
}

// "a:1, b:2 and c:3"
std::string Listed(std::vector<std::string> const& items)
{
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
  {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

}  // namespace

std::vector<ManifestTarget> ReadManifest(std::string const& path)
{
  std::ifstream file(path);
  if (!file)
  {
    throw std::runtime_error(path +
                             ": cannot be read (it is written when CMake configures "
                             "the tree with the tests)");
  }
  std::vector<ManifestTarget> targets;
  int lineNumber = 0;
  for (std::string line; std::getline(file, line);)
  {
    ++lineNumber;
    if (line.empty() || line[0] == '#')
    {
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string field; std::getline(words, field, '\t');)
    {
      fields.push_back(field);
    }
    auto const malformed = [&]()
    {
      return std::runtime_error(path + ":" + std::to_string(lineNumber) +
                                ": not a manifest line: \"" + line + "\"");
    };
    if (fields.size() == 4 && fields[0] == "target")
    {
      ManifestTarget target;
      target.name = fields[1];
      target.batchFolder = fields[2];
      try
      {
        target.batches = std::stoi(fields[3]);
      }
      catch (std::exception const&)
      {
        throw malformed();
      }
      targets.push_back(target);
    }
    else if (fields.size() == 3 && fields[0] == "unit" && (fields[1] == "0" || fields[1] == "1") &&
             !targets.empty())
    {
      targets.back().units.push_back({fields[2], fields[1] == "1"});
    }
    else
    {
      throw malformed();
    }
  }
  return targets;
}

BatchFindings CheckBatchRules(std::vector<ManifestTarget> const& targets, std::string const& ctags,
                              std::string const& top)
{
  BatchFindings findings;
  std::set<std::string> batched;
  for (ManifestTarget const& target : targets)
  {
    for (ManifestUnit const& unit : target.units)
    {
      if (unit.batched)
      {
        batched.insert(unit.path);
      }
    }
  }
  findings.unitsChecked = static_cast<int>(batched.size());
  std::map<std::string, std::vector<ScopedDeclaration>> byFile;
  for (ScopedDeclaration& declaration :
       NamespaceScopeDeclarations({batched.begin(), batched.end()}, ctags))
  {
    (declaration.kind == "using" ? findings.directives : findings.fileLocalNames) += 1;
    byFile[declaration.path].push_back(std::move(declaration));
  }

  for (ManifestTarget const& target : targets)
  {
    // name -> unit -> its declarations of the name
    std::map<std::string, std::map<std::string, std::vector<ScopedDeclaration const*>>> names;
    for (ManifestUnit const& unit : target.units)
    {
      if (!unit.batched)
      {
        continue;
      }
      for (ScopedDeclaration const& declaration : byFile[unit.path])
      {
        if (declaration.kind == "using")
        {
          findings.violations.push_back(Shown(unit.path, top) + ":" +
                                        std::to_string(declaration.line) + ": using namespace " +
                                        declaration.name +
                                        "; at namespace scope of a batched unit of " + target.name);
        }
        else
        {
          names[declaration.name][unit.path].push_back(&declaration);
        }
      }
    }
    for (auto const& [name, units] : names)
    {
      if (units.size() < 2)
      {
        continue;
      }
      // Two declarations of the name meet when one's namespace encloses the other's (code in
      // the inner one finds the inner declaration first, and never looks further), unless they
      // declare one entity. Names in sibling namespaces do not meet.
      std::set<std::string> clashing;
      for (auto first = units.begin(); first != units.end(); ++first)
      {
        for (auto second = std::next(first); second != units.end(); ++second)
        {
          for (ScopedDeclaration const* a : first->second)
          {
            for (ScopedDeclaration const* b : second->second)
            {
              if (Encloses(a->namespacePath, b->namespacePath) && !SameAlias(*a, *b))
              {
                clashing.insert(first->first);
                clashing.insert(second->first);
              }
            }
          }
        }
      }
      if (clashing.empty())
      {
        continue;
      }
      std::vector<std::string> places;
      for (std::string const& path : clashing)
      {
        auto const& declarations = units.at(path);
        int const first =
            (*std::min_element(declarations.begin(), declarations.end(),
                               [](ScopedDeclaration const* a, ScopedDeclaration const* b)
                               { return a->line < b->line; }))
                ->line;
        places.push_back(Shown(path, top) + ":" + std::to_string(first));
      }
      findings.violations.push_back(target.name + ": file-local name " + name + " in " +
                                    Listed(places));
    }
  }
  std::sort(findings.violations.begin(), findings.violations.end());
  return findings;
}

std::vector<std::string> UnitsInBuildBatches(ManifestTarget const& target)
{
  static std::regex const include("^\\s*#\\s*include\\s*\"([^\"]+)\"");
  std::vector<std::string> units;
  for (int batch = 0; batch < target.batches; ++batch)
  {
    std::string const source = target.batchFolder + "/unity_" + std::to_string(batch) + "_cxx.cxx";
    std::ifstream file(source);
    if (!file)
    {
      throw std::runtime_error(source + ": batch source of " + target.name + " cannot be read");
    }
    for (std::string line; std::getline(file, line);)
    {
      std::smatch match;
      if (std::regex_search(line, match, include))
      {
        units.push_back(match[1].str());
      }
    }
  }
  std::sort(units.begin(), units.end());
  return units;
}

}  // namespace BatchRules
}  // namespace VoTest
