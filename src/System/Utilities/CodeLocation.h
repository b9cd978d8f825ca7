// The place in the source where a trace entry is recorded or an exception is raised.
#pragma once

#include <cstddef>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>

namespace VoSystem
{

// File name, line and function of a site. Built from a site's literals it only stores
// the pointers (no copy, no allocation); loaded from an archive it owns its texts.
class CodeLocation
{
public:
  CodeLocation();
  CodeLocation(char const* file, int line, char const* function);
  CodeLocation(CodeLocation const& other);
  CodeLocation& operator=(CodeLocation const& other);
  ~CodeLocation();

  char const* FileName() const { return myFileName; }
  int LineNumber() const { return myLine; }
  char const* FunctionName() const { return myFunctionName; }

private:
  friend class boost::serialization::access;

  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  char const* myFileName;
  int myLine;
  char const* myFunctionName;
  std::string myFileNameStore;
  std::string myFunctionNameStore;
};

// A location that messages must name as it stands, independent of where this code lives:
// the file, line and function that a failure has always been reported with, which callers,
// logs and stored records match (with __LINE__ where only the file and function are fixed).
// Each call says why its location is fixed; every other site uses VO_CODE_LOCATION.
inline CodeLocation FixedCodeLocation(char const* file, int line, char const* function)
{
  return CodeLocation(file, line, function);
}

// Makes sure the archive registration of CodeLocation is linked into the program; the
// serialization source calls it from a static initialiser, and anything that loads a
// location through a base pointer may call it too. Returns true.
bool RegisterCodeLocationSerialization();

namespace Detail
{

// A file name without directory and extension, computed at compile time.
template <std::size_t N>
struct SiteFileName
{
  char text[N];
};

template <std::size_t N>
constexpr SiteFileName<N> MakeSiteFileName(char const (&path)[N])
{
  std::size_t begin = 0;
  std::size_t end = N - 1;
  for (std::size_t i = 0; i + 1 < N; ++i)
  {
    if (path[i] == '/' || path[i] == '\\')
    {
      begin = i + 1;
    }
  }
  for (std::size_t i = begin; i + 1 < N; ++i)
  {
    if (path[i] == '.')
    {
      end = i;
    }
  }
  if (end <= begin)
  {
    end = N - 1;  // a name that starts with its only point (".hidden") keeps it
  }
  SiteFileName<N> result{};
  std::size_t out = 0;
  for (std::size_t i = begin; i < end; ++i)
  {
    result.text[out++] = path[i];
  }
  result.text[out] = '\0';
  return result;
}

}  // namespace Detail
}  // namespace VoSystem

// The code location of the site where it is written: the source file's name without
// directory and extension (static storage, computed by the compiler), the line and the
// plain name of the enclosing function.
#define VO_CODE_LOCATION                                                                       \
  ::VoSystem::CodeLocation(                                                                    \
      []() -> char const*                                                                      \
      {                                                                                        \
        static constexpr auto voSiteFileName = ::VoSystem::Detail::MakeSiteFileName(__FILE__); \
        return voSiteFileName.text;                                                            \
      }(),                                                                                     \
      __LINE__, __func__)
