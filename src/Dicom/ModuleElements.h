// The element tables of the standard modules: each row names an element and the module
// field it is written from and read into, in write order; one small engine walks them.
#pragma once

#include <string>

#include "Dicom/DataSet.h"
#include "Dicom/ValueFormat.h"

namespace VoDicom
{

// One of three kinds, each through the string insert (dictionary VR, value rules):
// - a text field written as it is;
// - an int field written as its decimal text and read back with Cast<int>;
// - a coded field (an enumeration) written as the text `encode` gives and read by `decode`
//   from the element's text, or from the empty text when the element is absent.
// A write-only row repeats a field that another row reads. Under SkipEmpty an empty text is
// not written.
template <class M>
struct ElementRow
{
  unsigned short group;
  unsigned short element;
  std::string M::*text;
  int M::*number;
  bool read;
  InsertPolicy policy;
  std::string (*encode)(M const& module);
  void (*decode)(M& module, std::string const& text);
};

template <class M>
constexpr ElementRow<M> TextRow(unsigned short group, unsigned short element, std::string M::*field,
                                InsertPolicy policy = InsertPolicy::Always)
{
  return ElementRow<M>{group, element, field, nullptr, true, policy, nullptr, nullptr};
}

template <class M>
constexpr ElementRow<M> NumberRow(unsigned short group, unsigned short element, int M::*field)
{
  return ElementRow<M>{group,   element, nullptr, field, true, InsertPolicy::Always,
                       nullptr, nullptr};
}

template <class M>
constexpr ElementRow<M> WriteOnlyTextRow(unsigned short group, unsigned short element,
                                         std::string M::*field)
{
  return ElementRow<M>{group,   element, field, nullptr, false, InsertPolicy::Always,
                       nullptr, nullptr};
}

template <class M>
constexpr ElementRow<M> CodedRow(unsigned short group, unsigned short element,
                                 std::string (*encode)(M const&),
                                 void (*decode)(M&, std::string const&))
{
  return ElementRow<M>{group,  element, nullptr, nullptr, true, InsertPolicy::Always,
                       encode, decode};
}

// Each row's field into the data set, through the string insert (dictionary VR, value rules).
template <class M, std::size_t N>
void WriteElements(DataSet const& dataSet, M const& module, ElementRow<M> const (&rows)[N])
{
  for (ElementRow<M> const& row : rows)
  {
    if (row.text != nullptr)
    {
      dataSet.Insert<std::string>(row.group, row.element, module.*row.text, row.policy);
    }
    else if (row.number != nullptr)
    {
      dataSet.Insert<std::string, int>(row.group, row.element, module.*row.number, row.policy);
    }
    else
    {
      dataSet.Insert<std::string>(row.group, row.element, row.encode(module), row.policy);
    }
  }
}

// Each readable row's element into its field; an absent element leaves a text or number
// field as it was and gives a coded field the value of the empty text.
template <class M, std::size_t N>
void ReadElements(DataSet const& dataSet, M& module, ElementRow<M> const (&rows)[N])
{
  for (ElementRow<M> const& row : rows)
  {
    std::string text;
    bool const found = row.read && dataSet.Get(text, row.group, row.element);
    if (row.decode != nullptr)
    {
      row.decode(module, found ? text : std::string());
    }
    else if (!found)
    {
      continue;
    }
    else if (row.text != nullptr)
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
