// The coded texts of the MR image module: image type, scanning sequence, sequence variant,
// scan options and imaged nucleus. Each is a table of rules walked by one routine.

#include "Legacy/DicomUtils.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "Dicom/ValueFormat.h"
#include "Legacy/CodeTable.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// The values the rules test, read once from the records.
struct CodeInputs
{
  int pseq;
  int iopt;
  int iopt2;
  int iopt3;
  int imode;
  int gpre;
  int prepPulse;
  int vasMode;
  int vasCollapse;
  int fracEcho;
  int satbits;
  int suppTech;
  int specnuc;
  int parax;
  int filterMode;   // 1 when the filter mode holds text
  int nexBelowOne;  // 1 when nex is below 1
  int seriesType;
};

using Field = int CodeInputs::*;

// One code or an inclusive range of codes.
struct Range
{
  // Implicit, so that a single code reads as a plain number in the tables.
  Range(int code) : first(code), last(code) {}
  Range(int from, int to) : first(from), last(to) {}
  int first;
  int last;
};

enum class Test
{
  OneOf,
  BitSet,
  BitClear,
  NonZero,
  Positive
};

struct Condition
{
  Field field;
  Test test;
  std::vector<Range> codes;
  int bit;
};

Condition OneOf(Field field, std::initializer_list<Range> codes)
{
  return {field, Test::OneOf, codes, 0};
}
Condition BitSet(Field field, int bit)
{
  return {field, Test::BitSet, {}, bit};
}
Condition BitClear(Field field, int bit)
{
  return {field, Test::BitClear, {}, bit};
}
Condition NonZero(Field field)
{
  return {field, Test::NonZero, {}, 0};
}
Condition Positive(Field field)
{
  return {field, Test::Positive, {}, 0};
}

// A word (or a whole text) that applies when every condition holds.
struct Rule
{
  std::vector<Condition> when;
  char const* text;
};

bool InCodes(int value, std::vector<Range> const& codes)
{
  for (Range const& range : codes)
  {
    if (value >= range.first && value <= range.last)
    {
      return true;
    }
  }
  return false;
}

bool Holds(Condition const& condition, CodeInputs const& inputs)
{
  int const value = inputs.*condition.field;
  bool const bit = (static_cast<unsigned int>(value) >> condition.bit & 1u) != 0;
  switch (condition.test)
  {
    case Test::OneOf:
      return InCodes(value, condition.codes);
    case Test::BitSet:
      return bit;
    case Test::BitClear:
      return !bit;
    case Test::NonZero:
      return value != 0;
    case Test::Positive:
      return value > 0;
  }
  return false;
}

bool Holds(Rule const& rule, CodeInputs const& inputs)
{
  for (Condition const& condition : rule.when)
  {
    if (!Holds(condition, inputs))
    {
      return false;
    }
  }
  return true;
}

// The text of the first rule that holds.
std::string FirstText(std::vector<Rule> const& rules, CodeInputs const& inputs,
                      char const* fallback)
{
  for (Rule const& rule : rules)
  {
    if (Holds(rule, inputs))
    {
      return rule.text;
    }
  }
  return fallback;
}

// The words of every rule that holds, in table order, separated by backslashes; "NONE" when
// none holds. Repeats stay.
std::string WordList(std::vector<Rule> const& rules, CodeInputs const& inputs)
{
  std::string words;
  for (Rule const& rule : rules)
  {
    if (Holds(rule, inputs))
    {
      words += rule.text;
      words += '\\';
    }
  }
  if (words.empty())
  {
    return "NONE";
  }
  words.pop_back();
  return words;
}

CodeInputs Inputs(_MRIMAGEDATATYPE const& image)
{
  CodeInputs inputs{};
  inputs.pseq = image.pseq;
  inputs.iopt = image.iopt;
  inputs.iopt2 = image.iopt2;
  inputs.iopt3 = image.iopt3;
  inputs.imode = image.imode;
  inputs.gpre = image.gpre;
  inputs.prepPulse = image.prep_pulse;
  inputs.vasMode = image.vas_mode;
  inputs.vasCollapse = image.vas_collapse;
  inputs.fracEcho = image.frac_echo;
  inputs.satbits = image.satbits;
  inputs.suppTech = image.supp_tech;
  inputs.specnuc = image.specnuc;
  inputs.filterMode = VoDicom::Format(image.filter_mode, sizeof(image.filter_mode)).empty() ? 0 : 1;
  inputs.nexBelowOne = image.nex < 1.0f ? 1 : 0;
  return inputs;
}

Field const Pseq = &CodeInputs::pseq;
Field const Iopt = &CodeInputs::iopt;
Field const Iopt2 = &CodeInputs::iopt2;
Field const Iopt3 = &CodeInputs::iopt3;
Field const Imode = &CodeInputs::imode;
Field const VasCollapse = &CodeInputs::vasCollapse;
Field const SeriesType = &CodeInputs::seriesType;

// Scanning sequence by pulse sequence; every other code is "RM".
std::vector<Rule> const ScanningSequences = {
    {{OneOf(Pseq, {0, 19, 24, {27, 30}, 48, 49, 55, 56, 68, 86, 97})}, "SE"},
    {{OneOf(Pseq, {1, 6, 7})}, "IR"},
    {{OneOf(Pseq, {26, 58, 59, 60, 89})}, "SE\\IR"},
    {{OneOf(
         Pseq,
         {4, 5, {8, 18}, {20, 23}, 57, {64, 67}, {69, 71}, 74, 79, 82, 83, 85, 87, 88, {90, 93}})},
     "GR"},
    {{OneOf(Pseq,
            {2, 3, 25, {31, 47}, {50, 54}, {61, 63}, 72, 73, {75, 78}, 80, 81, 84, {94, 96}})},
     "RM"},
};

std::vector<Rule> const SequenceVariants = {
    {{OneOf(Pseq, {4, 5, 8, 9, 12, 13, 15, 17, 20, 21, 57, {64, 67}, {69, 71}, 74, 79})}, "SS"},
    {{OneOf(Pseq, {10, 14, 16, 18, 22, 23})}, "SS\\SP"},
    {{OneOf(Pseq, {11})}, "TRSS"},
    {{OneOf(Pseq, {{19, 23}, 26, 56, {58, 60}, {64, 71}, 74, 79})}, "SK"},
    {{OneOf(&CodeInputs::prepPulse, {1, 2})}, "MP"},
    {{BitSet(Iopt, 7)}, "OSP"},
};

// Rows with the same condition field and disjoint codes are alternatives of one test.
std::vector<Rule> const ScanOptionWords = {
    {{OneOf(Pseq, {12, 15, 16})}, "VASCTOF_DRAV"},
    {{OneOf(Pseq, {13, 17, 18})}, "VASCPC_DRAV"},
    {{OneOf(Pseq, {14})}, "CINE_DRAV"},
    {{OneOf(Pseq, {{19, 23}, 26, 45, 48, {55, 60}, {64, 71}, 74, 79})}, "FAST_DRAV"},
    {{NonZero(&CodeInputs::gpre)}, "GRAPH_DRAV"},
    {{OneOf(&CodeInputs::prepPulse, {1})}, "IRP_DRAV"},
    {{OneOf(&CodeInputs::prepPulse, {2})}, "DEP_DRAV"},
    {{BitSet(Imode, 2)}, "CINE_DRAV"},
    {{BitSet(Iopt, 24)}, "FC_FREQ_AX_DRAV"},
    {{BitSet(Iopt, 25)}, "FC_SLICE_AX_DRAV"},
    {{BitSet(Iopt, 0)}, "CG"},
    {{BitSet(Iopt, 2)}, "RG"},
    {{BitSet(Iopt, 3)}, "FC"},
    {{BitSet(Iopt, 4)}, "CL_DRAV"},
    {{BitSet(Iopt, 5)}, "SAT_DRAV"},
    {{BitSet(Iopt, 6)}, "PPG"},
    {{BitSet(Iopt, 7)}, "NPW"},
    {{BitSet(Iopt, 9)}, "RT_DRAV"},
    {{BitSet(Iopt, 10)}, "VB_DRAV"},
    {{BitSet(Iopt, 12)}, "POMP_DRAV"},
    {{BitSet(Iopt, 11)}, "EDR_DRAV"},
    {{Positive(&CodeInputs::parax)}, "ACC_DRAV"},
    {{BitSet(Iopt, 13)}, "SEQ_DRAV"},
    {{BitSet(Iopt, 14)}, "CS_DRAV"},
    {{BitSet(Iopt, 15)}, "MP_DRAV"},
    {{BitSet(Iopt, 16)}, "SQPIX_DRAV"},
    {{BitSet(Iopt, 17)}, "MT_DRAV"},
    {{BitSet(Iopt, 26)}, "EPI_DRAV"},
    {{BitSet(Iopt, 27)}, "TRF_DRAV"},
    {{BitSet(Iopt, 28)}, "RTR_DRAV"},
    {{BitSet(Iopt, 29)}, "FT_DRAV"},
    {{BitSet(Iopt, 8)}, "NF_DRAV"},
    {{BitSet(Iopt2, 17)}, "SPIRAL_DRAV"},
    {{BitSet(Iopt, 22)}, "RAMP_RL_DRAV"},
    {{BitSet(Iopt, 23)}, "RAMP_LR_DRAV"},
    {{BitSet(Iopt, 20)}, "RAMP_AP_DRAV"},
    {{BitSet(Iopt, 21)}, "RAMP_PA_DRAV"},
    {{BitSet(Iopt, 18)}, "RAMP_SI_DRAV"},
    {{BitSet(Iopt, 19)}, "RAMP_IS_DRAV"},
    {{BitSet(Iopt2, 0)}, "SS_DRAV"},
    {{BitSet(Iopt2, 29)}, "VRG_DRAV"},
    {{BitSet(Iopt3, 0)}, "MART_DRAV"},
    {{BitSet(Iopt3, 8)}, "DUNAR_DRAV"},
    {{NonZero(&CodeInputs::filterMode)}, "FILTERED_DRAV"},
    {{OneOf(&CodeInputs::vasMode, {1})}, "VASCTOF_DRAV"},
    {{OneOf(&CodeInputs::vasMode, {2})}, "VASCPC_DRAV"},
    {{OneOf(&CodeInputs::vasMode, {3})}, "VASCANGIO_DRAV"},
    {{OneOf(&CodeInputs::fracEcho, {1, 3})}, "PFF"},
    {{NonZero(&CodeInputs::nexBelowOne)}, "PFP"},
    {{Positive(&CodeInputs::satbits)}, "SP"},
    {{BitSet(&CodeInputs::suppTech, 0)}, "FS"},
};

// The first row that holds gives the image type; the rows of one series type end with one
// that always holds. Three texts end in a blank that belongs to the value.
std::vector<Rule> const ImageTypes = {
    {{OneOf(SeriesType, {1}), BitSet(Iopt2, 28)}, "ORIGINAL\\PRIMARY\\EPI\\NONE"},
    {{OneOf(SeriesType, {1}), OneOf(VasCollapse, {1, 13})},
     "DERIVED\\PRIMARY\\PROJECTION IMAGE\\COLLAPSE "},
    {{OneOf(SeriesType, {1}), OneOf(VasCollapse, {6})},
     "DERIVED\\PRIMARY\\PROJECTION IMAGE\\VASCULAR "},
    {{OneOf(SeriesType, {1}), OneOf(VasCollapse, {33})}, "ORIGINAL\\PRIMARY\\OTHER\\SUBTRACT "},
    {{OneOf(SeriesType, {1})}, "ORIGINAL\\PRIMARY\\OTHER"},
    {{OneOf(SeriesType, {9})}, "DERIVED\\PRIMARY\\PROJECTION IMAGE\\IVI"},
    {{OneOf(SeriesType, {10})}, "DERIVED\\PRIMARY\\ASL\\PERFUSION_ASL"},
    {{OneOf(SeriesType, {11})}, "ORIGINAL\\PRIMARY\\ASL"},
    {{OneOf(SeriesType, {13})}, "DERIVED\\PRIMARY\\QUISEL\\QUISEL_COMPOSITE"},
    {{OneOf(SeriesType, {257}), BitClear(Iopt2, 24)}, "ORIGINAL\\PRIMARY\\MDE\\NONE"},
    {{OneOf(SeriesType, {257}), OneOf(VasCollapse, {2, 8})}, "ORIGINAL\\PRIMARY\\MDE\\NONE"},
    {{OneOf(SeriesType, {257}), OneOf(VasCollapse, {50})}, "ORIGINAL\\PRIMARY\\MDE_PHASE\\NONE"},
    {{OneOf(SeriesType, {257})}, "ORIGINAL\\PRIMARY\\OTHER"},
    // Every other series type.
    {{OneOf(VasCollapse, {34})}, "DERIVED\\PRIMARY\\DIXON\\WATER"},
    {{OneOf(VasCollapse, {35})}, "DERIVED\\PRIMARY\\DIXON\\FAT"},
    // The sequences 83 and 85 acquire in-phase and out-of-phase images as originals, whatever
    // the Dixon option bit says.
    {{OneOf(VasCollapse, {36, 37}), OneOf(Pseq, {83, 85})}, "ORIGINAL\\PRIMARY\\OTHER\\NONE"},
    {{OneOf(VasCollapse, {36}), BitSet(Iopt3, 3)}, "DERIVED\\PRIMARY\\DIXON\\IN_PHASE"},
    {{OneOf(VasCollapse, {37}), BitSet(Iopt3, 3)}, "DERIVED\\PRIMARY\\DIXON\\OUT_PHASE"},
    {{OneOf(VasCollapse, {36, 37})}, ""},
    {{OneOf(VasCollapse, {38})}, "DERIVED\\PRIMARY\\DIXON\\FIELD_MAP"},
    {{OneOf(VasCollapse, {47})}, "DERIVED\\PRIMARY\\DIXON\\FAT_FRACTION"},
    {{OneOf(VasCollapse, {48})}, "DERIVED\\PRIMARY\\DIXON\\R2_STAR_MAP"},
    {{OneOf(VasCollapse, {49})}, "DERIVED\\PRIMARY\\DIXON\\WATER_FRACTION"},
};

CodeRow<char const*> const Nuclei[] = {
    {1, "1H"},   {2, "2D"},   {3, "3HE"},   {7, "7LI"},   {11, "11B"}, {13, "13C"},    {15, "15N"},
    {17, "17O"}, {19, "19F"}, {23, "23NA"}, {29, "29SI"}, {31, "31P"}, {129, "129XE"},
};

// The imaging mode of spectroscopy, whose nucleus the spectroscopy code names.
constexpr int SpectroscopyMode = 6;

}  // namespace

std::string DicomUtils::ImageType(_SERIESDATATYPE const& series, _MRIMAGEDATATYPE const& image)
{
  CodeInputs inputs = Inputs(image);
  inputs.seriesType = SeriesType(series);
  return FirstText(ImageTypes, inputs, "ORIGINAL\\PRIMARY\\OTHER");
}

std::string DicomUtils::ScanSequence(_MRIMAGEDATATYPE const& image)
{
  CodeInputs const inputs = Inputs(image);
  std::string const echoPlanar = Holds(BitSet(Iopt, 26), inputs) ? "EP\\" : "";
  return echoPlanar + FirstText(ScanningSequences, inputs, "RM");
}

std::string DicomUtils::ScanSequenceVariant(_MRIMAGEDATATYPE const& image)
{
  return WordList(SequenceVariants, Inputs(image));
}

std::string DicomUtils::ScanOptions(_MRIMAGEDATATYPE const& image, _RDB_HEADER_REC const& rawHeader)
{
  CodeInputs inputs = Inputs(image);
  inputs.parax = rawHeader.rdb_hdr_parax;
  return WordList(ScanOptionWords, inputs);
}

std::string DicomUtils::ImagedNucleus(_MRIMAGEDATATYPE const& image)
{
  if (image.imode != SpectroscopyMode)
  {
    return "1H";
  }
  return Lookup(Nuclei, image.specnuc, "SPECT");
}

}  // namespace Legacy
}  // namespace VoRecon
