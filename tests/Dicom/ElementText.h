// What the DICOM tests read back from a data set or an object: an element's text, and a check
// of a list of elements against their expected texts.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dicom/DataSet.h"
#include "Dicom/Object.h"

namespace VoDicomTest
{

// The element's text, or "<absent>".
inline std::string Text(VoDicom::DataSet const& dataSet, unsigned short group,
                        unsigned short element)
{
  std::string text;
  return dataSet.Get(text, group, element) ? text : "<absent>";
}

// The same of an object's data set.
inline std::string Text(VoDicom::Object const& object, unsigned short group, unsigned short element)
{
  return Text(object.DataSet(), group, element);
}

struct Element
{
  unsigned short group;
  unsigned short element;
  std::string text;
};

// Each element's text, the tag named in hexadecimal on a mismatch.
inline void ExpectElements(VoDicom::DataSet const& dataSet, std::vector<Element> const& elements)
{
  for (Element const& e : elements)
  {
    EXPECT_EQ(e.text, Text(dataSet, e.group, e.element))
        << std::hex << "(" << e.group << "," << e.element << ")";
  }
}

}  // namespace VoDicomTest
