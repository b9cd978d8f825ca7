// The element tables of the identity modules: each row names an element and the module
// field it is written from and read into, in write order; one small engine walks them.
#pragma once

#include <string>

#include "Dicom/DataSet.h"
#include "Dicom/ValueFormat.h"

namespace VoDicom
{

// A text field written as it is, or an int field written as its decimal text and read back
// with Cast<int>; every element is written with policy Always, an empty field as an empty
// element. A write-only row repeats a field that another row reads.
template <class M>
struct ElementRow
{
  unsigned short group;
  unsigned short element;
  std::string M::*text;
  int M::*number;
  bool read;
};

template <class M>
constexpr ElementRow<M> TextRow(unsigned short group, unsigned short element, std::string M::*field)
{
  return ElementRow<M>{group, element, field, nullptr, true};
}

template <class M>
constexpr ElementRow<M> NumberRow(unsigned short group, unsigned short element, int M::*field)
{
  return ElementRow<M>{group, element, nullptr, field, true};
}

template <class M>
constexpr ElementRow<M> WriteOnlyTextRow(unsigned short group, unsigned short element,
                                         std::string M::*field)
{
  return ElementRow<M>{group, element, field, nullptr, false};
}

// Each row's field into the data set, through the string insert (dictionary VR, value rules).
template <class M, std::size_t N>
void WriteElements(DataSet const& dataSet, M const& module, ElementRow<M> const (&rows)[N])
{
  for (ElementRow<M> const& row : rows)
  {
    if (row.text != nullptr)
    {
      dataSet.Insert<std::string>(row.group, row.element, module.*row.text, InsertPolicy::Always);
    }
    else
    {
      dataSet.Insert<std::string, int>(row.group, row.element, module.*row.number,
                                       InsertPolicy::Always);
    }
  }
}

// Each readable row's element into its field; an absent element leaves the field as it was.
template <class M, std::size_t N>
void ReadElements(DataSet const& dataSet, M& module, ElementRow<M> const (&rows)[N])
{
  for (ElementRow<M> const& row : rows)
  {
    std::string text;
    if (!row.read || !dataSet.Get(text, row.group, row.element))
    {
      continue;
    }
    if (row.text != nullptr)
    {
      module.*row.text = text;
    }
    else
    {
      module.*row.number = Cast<int>(text);
    }
  }
}

}  // namespace VoDicom
