// The gradient-coil coefficients read from the site's coefficient file "gw_coils.dat" in the
// scanner-configuration directory.
#pragma once

#include <fstream>
#include <ios>
#include <map>
#include <string>
#include <vector>

#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "System/Utilities/FileSource.h"
#include "System/Utilities/SourcedData.h"

namespace VoRecon
{

// Loads the record once, at construction: a failed load (missing file, parse error) makes
// the constructor fail after a syslog entry 2227974. The record never changes afterwards,
// even when the file does; it may be copied from any thread.
class GradwarpFileSource : public VoSystem::SourcedData<GradientCoilSphericalHarmonics>
{
public:
  // The file's reader. A file is lines of a key and a value separated by spaces; empty lines
  // and lines that start with '#' are skipped. Each of the 32 keys of the record must be given
  // exactly once, in any order; anything else is refused with the line that shows it.
  class Source : public VoSystem::FileSource
  {
  public:
    Source();

    // Text mode, for reading.
    std::ios_base::openmode GetFileOpenMode() const override;

    // Checks one line (numbered from 1) and keeps its value.
    void ReadLine(std::string const& line, unsigned short lineNumber);
    // Converts the value text of a key as a float stream extraction does and keeps it.
    void AddNextCoefficientValue(std::string const& name, std::string const& value,
                                 unsigned short lineNumber);
    // Fills every word of the record from the value of its key; the file's last line number
    // is the one reported for a key that no line gave.
    void FillCoefficientStructure(GradientCoilSphericalHarmonics& record,
                                  unsigned short lastLineNumber) const;

  protected:
    void FillValue(ValueCarrierBase& carrier, std::ifstream& file) override;

  private:
    struct Value
    {
      int word;
      float value;
      unsigned short lineNumber;
    };

    std::map<std::string, int> myKeys;  // the accepted names and their words
    std::vector<Value> myValues;        // in the order of the lines
  };

  GradwarpFileSource();

  // A copy of the record loaded at construction.
  GradientCoilSphericalHarmonics Coefficients() const;

private:
  void Load() const;

  mutable bool myLoaded;
  mutable GradientCoilSphericalHarmonics myCoefficients;
};

}  // namespace VoRecon
