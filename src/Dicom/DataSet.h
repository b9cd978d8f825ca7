// The handle through which every module inserts and reads DICOM elements: a value-semantic
// owner of one data set implementation, with typed inserts that trace their failures.
#pragma once

#include <string>
#include <type_traits>

#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "Dicom/DataSetInterface.h"
#include "Dicom/Dictionary.h"
#include "Dicom/VRType.h"
#include "Dicom/ValueFormat.h"

namespace VoSystem
{
class Trace;
}

namespace VoDicom
{

class Network;

using ImplementationPointer = boost::scoped_ptr<DataSetInterface>;

// How a value of type T is handed to the interface for an insert with the VR given as
// template argument. Only the pairs below exist; any other pair does not compile.
template <VRType VR, class T>
struct Traits;

// A text handed over as it stands, through the rule-applying string insert with the VR.
template <VRType VR>
struct TextTraits
{
  static bool Insert(ImplementationPointer const& impl, unsigned short group,
                     unsigned short element, std::string const& value, InsertPolicy policy)
  {
    return impl->Insert(group, element, VR, value, policy);
  }
};

// A number (or an array of numbers) handed over as it is, with the VR.
template <VRType VR, class T>
struct NumberTraits
{
  static bool Insert(ImplementationPointer const& impl, unsigned short group,
                     unsigned short element, T const& value, InsertPolicy policy)
  {
    return impl->Insert(group, element, VR, value, policy);
  }
  static bool Insert(ImplementationPointer const& impl, unsigned short group,
                     unsigned short element, T const* values, unsigned long count,
                     InsertPolicy policy)
  {
    return impl->Insert(group, element, VR, values, count, policy);
  }
};

// Every VR takes a string as it stands (FL parses it into numbers separated by backslashes).
template <VRType VR>
struct Traits<VR, std::string> : TextTraits<VR>
{
};

// A number handed over as its text, through the string insert with the VR: decimal, or in
// fixed notation with `Decimals` decimals when that is not negative.
template <VRType VR, class T, int Decimals = -1>
struct NumberTextTraits
{
  static bool Insert(ImplementationPointer const& impl, unsigned short group,
                     unsigned short element, T value, InsertPolicy policy)
  {
    if constexpr (Decimals < 0)
    {
      return impl->Insert(group, element, VR, ToString<T>(value), policy);
    }
    else
    {
      return impl->Insert(group, element, VR, ToString<T>(value, Decimals), policy);
    }
  }
};

// Numbers written as text: IS from an int, DS from a float with six decimals, an int or a
// short.
template <>
struct Traits<VRType::IS, int> : NumberTextTraits<VRType::IS, int>
{
};
template <>
struct Traits<VRType::DS, float> : NumberTextTraits<VRType::DS, float, 6>
{
};
template <>
struct Traits<VRType::DS, int> : NumberTextTraits<VRType::DS, int>
{
};
template <>
struct Traits<VRType::DS, short> : NumberTextTraits<VRType::DS, short>
{
};

template <>
struct Traits<VRType::FL, float> : NumberTraits<VRType::FL, float>
{
};
template <>
struct Traits<VRType::OF, float> : NumberTraits<VRType::OF, float>
{
};
template <>
struct Traits<VRType::FD, double> : NumberTraits<VRType::FD, double>
{
};
template <>
struct Traits<VRType::SL, int> : NumberTraits<VRType::SL, int>
{
};
template <>
struct Traits<VRType::SS, short> : NumberTraits<VRType::SS, short>
{
};
template <>
struct Traits<VRType::US, unsigned short> : NumberTraits<VRType::US, unsigned short>
{
};
template <>
struct Traits<VRType::UL, unsigned int> : NumberTraits<VRType::UL, unsigned int>
{
};
template <>
struct Traits<VRType::OB, char> : NumberTraits<VRType::OB, char>
{
};
template <>
struct Traits<VRType::OB, unsigned char> : NumberTraits<VRType::OB, unsigned char>
{
};
template <>
struct Traits<VRType::OW, unsigned short> : NumberTraits<VRType::OW, unsigned short>
{
};

// The VR an insert without VR uses for a tag that the data dictionary does not know.
template <class T>
struct DefaultVR;
template <>
struct DefaultVR<std::string>
{
  static constexpr VRType value = VRType::LO;
};
template <>
struct DefaultVR<unsigned int>
{
  static constexpr VRType value = VRType::UL;
};
template <>
struct DefaultVR<int>
{
  static constexpr VRType value = VRType::SL;
};
template <>
struct DefaultVR<unsigned short>
{
  static constexpr VRType value = VRType::US;
};
template <>
struct DefaultVR<short>
{
  static constexpr VRType value = VRType::SS;
};
template <>
struct DefaultVR<float>
{
  static constexpr VRType value = VRType::FL;
};
template <>
struct DefaultVR<double>
{
  static constexpr VRType value = VRType::FD;
};

// The same for arrays (pointer and count).
template <class T>
struct DefaultArrayVR;
template <>
struct DefaultArrayVR<unsigned short>
{
  static constexpr VRType value = VRType::OW;
};
template <>
struct DefaultArrayVR<short>
{
  static constexpr VRType value = VRType::OW;
};
template <>
struct DefaultArrayVR<unsigned char>
{
  static constexpr VRType value = VRType::OB;
};
template <>
struct DefaultArrayVR<char>
{
  static constexpr VRType value = VRType::OB;
};
template <>
struct DefaultArrayVR<float>
{
  static constexpr VRType value = VRType::FL;
};

// Not synchronised: one thread at a time uses one data set. Copies never share the
// implementation. Inserts return nothing: a failed insert records "Insertion failed!
// Tag(group,element)" (decimal numbers) at level Error in the "DICOM" trace and goes on.
class DataSet
{
public:
  // A new, empty DCMTK data set; the first in the process checks the data dictionary and
  // throws std::runtime_error when none is loaded.
  DataSet();
  DataSet(DataSet const& other);
  DataSet& operator=(DataSet const& other);
  ~DataSet();

  // The process-wide trace "DICOM" (100 entries of 128 bytes), made on first use.
  static boost::shared_ptr<VoSystem::Trace> const& Trace();

  void Save(boost::filesystem::path const& path) const;
  void Load(boost::filesystem::path const& path) const;
  bool Store(Network& network) const;
  unsigned long SequenceSize(unsigned short group, unsigned short element) const;
  // Takes the element out of the top level, for an element that a module writes only under a
  // condition; a failure records "Removal failed! Tag(group,element)" like a failed insert.
  void Remove(unsigned short group, unsigned short element) const;

  template <class T>
  bool Get(T& value, unsigned short group, unsigned short element) const
  {
    return myImpl->Get(value, group, element);
  }
  bool Get(std::string& value, unsigned short sequenceGroup, unsigned short sequenceElement,
           unsigned short group, unsigned short element, unsigned long item) const;

  // A string into item `item` of a sequence; a failure records "Bad Sequence Insertion!".
  void Insert(unsigned short sequenceGroup, unsigned short sequenceElement, unsigned short group,
              unsigned short element, std::string const& value, unsigned long item) const;

  // With the VR given.
  template <VRType VR, class T>
  void Insert(unsigned short group, unsigned short element, T const& value,
              InsertPolicy policy) const
  {
    Report(Traits<VR, T>::Insert(myImpl, group, element, value, policy), group, element);
  }
  template <VRType VR, class T>
  void Insert(unsigned short group, unsigned short element, T const* values, unsigned long count,
              InsertPolicy policy) const
  {
    Report(Traits<VR, T>::Insert(myImpl, group, element, values, count, policy), group, element);
  }

  // With the data dictionary's VR, or the type's default VR for a tag it does not know.
  template <class T>
  void Insert(unsigned short group, unsigned short element, T const& value,
              InsertPolicy policy) const
  {
    bool const inserted = Dictionary::Instance().Has(group, element)
                              ? myImpl->Insert(group, element, value, policy)
                              : myImpl->Insert(group, element, DefaultVR<T>::value, value, policy);
    Report(inserted, group, element);
  }
  template <class T>
  void Insert(unsigned short group, unsigned short element, T const* values, unsigned long count,
              InsertPolicy policy) const
  {
    bool const inserted =
        Dictionary::Instance().Has(group, element)
            ? myImpl->Insert(group, element, values, count, policy)
            : myImpl->Insert(group, element, DefaultArrayVR<T>::value, values, count, policy);
    Report(inserted, group, element);
  }

  // The value converted to T1 by lexical conversion (an int becomes its decimal text), then
  // inserted as a T1.
  template <class T1, class T2,
            typename std::enable_if<!std::is_same<T1, T2>::value, int>::type = 0>
  void Insert(unsigned short group, unsigned short element, T2 const& value,
              InsertPolicy policy) const
  {
    Insert<T1>(group, element, boost::lexical_cast<T1>(value), policy);
  }

private:
  void Report(bool inserted, unsigned short group, unsigned short element) const;

  boost::scoped_ptr<DataSetInterface> myImpl;
  boost::shared_ptr<VoSystem::Trace> myTrace;
};

}  // namespace VoDicom
