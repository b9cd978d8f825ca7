// The element tables of the maker-private modules: each row gives an element, the VR it is
// written with, the module field behind it and its insert policy, in write order; one writer
// and one reader walk a table. A text that the row's VR cannot hold is written whole under a
// wider VR (HoldingVR).
#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Dicom/DataSet.h"

namespace VoDicom
{

// Whether a row's get counts towards the outcome of ReadPrivateElements.
enum class ReadRule : int
{
  Counted,     // read, and a failed get makes the outcome false
  NotCounted,  // read, whatever comes of it
  Skipped      // written only, never read
};

template <class M>
struct PrivateElement
{
  using Field = std::variant<std::string M::*, std::vector<char> M::*, int M::*, unsigned int M::*,
                             short M::*, unsigned short M::*, float M::*, double M::*>;

  unsigned short group;
  unsigned short element;
  VRType vr;
  Field field;
  InsertPolicy policy;
  ReadRule read;
  // DataSet::Insert<VR, T> for the row's VR and field type.
  void (*insert)(DataSet const& dataSet, M const& module, PrivateElement const& row);
};

// The VR under which a maker-private text is written whole. The row's VR when it holds the
// text: for CS, SH, LO and UI every backslash-separated value within the VR's length (and a
// valid UID for UI), for ST and LT the whole text. Otherwise the first wider VR that holds
// it: LO (values kept apart) for CS, SH and UI, then LT and UT (the text as one value). Rows
// of other VRs keep theirs (DS values are fitted by the data set). The VR travels in the
// file, and the text reads back whole under it.
VRType HoldingVR(VRType vr, std::string const& text);

namespace Detail
{

// The insert of a text under one of the wider VRs that HoldingVR chooses.
void InsertWidened(DataSet const& dataSet, unsigned short group, unsigned short element, VRType vr,
                   std::string const& value, InsertPolicy policy);

template <class M, VRType VR, class T>
void InsertPrivate(DataSet const& dataSet, M const& module, PrivateElement<M> const& row)
{
  T const& value = module.*std::get<T M::*>(row.field);
  if constexpr (std::is_same<T, std::string>::value)
  {
    VRType const vr = HoldingVR(VR, value);
    if (vr != VR)
    {
      InsertWidened(dataSet, row.group, row.element, vr, value, row.policy);
      return;
    }
    dataSet.Insert<VR, T>(row.group, row.element, value, row.policy);
  }
  else if constexpr (std::is_same<T, std::vector<char>>::value)
  {
    // An empty vector passes no pointer and length 0, which SkipEmpty turns into no insert.
    dataSet.Insert<VR, char>(row.group, row.element, value.empty() ? nullptr : value.data(),
                             static_cast<unsigned long>(value.size()), row.policy);
  }
  else
  {
    dataSet.Insert<VR, T>(row.group, row.element, value, row.policy);
  }
}

}  // namespace Detail

// A row written with VR, e.g. Private<VRType::SH>(0x0009, 0x1002, &Module::suiteId); only the
// VR and type pairs that DataSet::Insert<VR, T> knows compile.
template <VRType VR, class M, class T>
PrivateElement<M> Private(unsigned short group, unsigned short element, T M::*field,
                          InsertPolicy policy = InsertPolicy::Always,
                          ReadRule read = ReadRule::Counted)
{
  return PrivateElement<M>{group,
                           element,
                           VR,
                           typename PrivateElement<M>::Field(field),
                           policy,
                           read,
                           &Detail::InsertPrivate<M, VR, T>};
}

// Every row into the data set, in table order. A failed insert is traced by the data set and
// the next row follows.
template <class M, std::size_t N>
void WritePrivateElements(DataSet const& dataSet, M const& module,
                          PrivateElement<M> const (&rows)[N])
{
  for (PrivateElement<M> const& row : rows)
  {
    row.insert(dataSet, module, row);
  }
}

// Every readable row's element into its field, in table order. A failed get leaves a text or
// number as it was and empties a byte field. True when every counted get succeeded.
template <class M, std::size_t N>
bool ReadPrivateElements(DataSet const& dataSet, M& module, PrivateElement<M> const (&rows)[N])
{
  bool all = true;
  for (PrivateElement<M> const& row : rows)
  {
    if (row.read == ReadRule::Skipped)
    {
      continue;
    }
    bool const found = std::visit(
        [&](auto field) { return dataSet.Get(module.*field, row.group, row.element); }, row.field);
    all = all && (found || row.read == ReadRule::NotCounted);
  }
  return all;
}

}  // namespace VoDicom
