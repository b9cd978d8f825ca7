// The archive form of Any (XML and binary): the only unit where it is compiled. Any program
// that writes or reads an Any links this unit, and through it the registrations of the
// basic holder kinds (AnyBasicHolders.cpp).
#include "System/Serialization/XmlNesting.h"
#include "System/Utilities/AnySerialization.h"

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Serialization/LoadBound.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/throw_exception.hpp>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace VoSystem
{

namespace
{

// The inner archive of a value buffer is of the same kind as the outer one.
template <class Archive>
struct InnerArchive;
template <>
struct InnerArchive<boost::archive::xml_oarchive>
{
  using Type = boost::archive::xml_oarchive;
  static constexpr std::ios::openmode Mode = std::ios::out;
};
template <>
struct InnerArchive<boost::archive::binary_oarchive>
{
  using Type = boost::archive::binary_oarchive;
  static constexpr std::ios::openmode Mode = std::ios::out | std::ios::binary;
};
template <>
struct InnerArchive<VoSystem::XmlInputArchive>
{
  using Type = VoSystem::XmlInputArchive;
  static constexpr std::ios::openmode Mode = std::ios::in;
};
template <>
struct InnerArchive<VoSystem::BinaryInputArchive>
{
  using Type = VoSystem::BinaryInputArchive;
  static constexpr std::ios::openmode Mode = std::ios::in | std::ios::binary;
};

// A value buffer larger than this is refused before it is allocated: no parameter value
// comes near it, while a corrupt length would otherwise ask for any amount of memory.
constexpr std::size_t MaximumValueBufferBytes = std::size_t(1) << 32;
// A binary value buffer is read in pieces of this size, so that a length larger than the
// archive fails at the archive's end instead of allocating the whole length first.
constexpr std::size_t ValueBufferPieceBytes = std::size_t(1) << 20;

void ReadBuffer(VoSystem::XmlInputArchive& archive, std::string& buffer)
{
  // XML text is read as it comes: the allocation follows the text actually present.
  archive >> boost::serialization::make_nvp("Buffer", buffer);
}

void ReadBuffer(VoSystem::BinaryInputArchive& archive, std::string& buffer)
{
  // The library's string form: the length as a size_t, then the bytes.
  std::size_t length = 0;
  archive >> length;
  if (length > MaximumValueBufferBytes)
  {
    throw CommonExceptionBaseT<DefaultExceptionInfo>(
        VO_CODE_LOCATION, "Stored value buffer of %lu bytes exceeds the limit of %lu bytes.",
        static_cast<unsigned long>(length), static_cast<unsigned long>(MaximumValueBufferBytes),
        false);
  }
  std::string text;
  std::size_t done = 0;
  while (done < length)
  {
    std::size_t const piece = std::min(ValueBufferPieceBytes, length - done);
    text.resize(done + piece);
    archive.load_binary(&text[done], piece);
    done += piece;
  }
  buffer.swap(text);
}

std::string UnescapeXml(std::string text)
{
  struct Entity
  {
    char const* from;
    char to;
  };
  static Entity const entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (Entity const& entity : entities)
  {
    std::size_t const length = std::strlen(entity.from);
    for (std::size_t at = text.find(entity.from); at != std::string::npos;
         at = text.find(entity.from, at + 1))
    {
      text.replace(at, length, 1, entity.to);
    }
  }
  return text;
}

// The export key of the holder named in a value buffer, or the empty text. Every holder key
// begins with the same prefix; in the binary form the archive library writes it as a
// string, its 8-byte length first.
std::string StoredKey(std::string const& buffer, bool xml)
{
  if (xml)
  {
    std::string const marker = "class_name=\"";
    std::size_t const start = buffer.find(marker);
    if (start != std::string::npos)
    {
      std::size_t const begin = start + marker.size();
      std::size_t const end = buffer.find('"', begin);
      if (end != std::string::npos)
      {
        return UnescapeXml(buffer.substr(begin, end - begin));
      }
    }
    return std::string();
  }
  std::size_t const start = buffer.find("VoSystem::Any::Holder<");
  if (start != std::string::npos && start >= sizeof(std::uint64_t))
  {
    std::uint64_t length = 0;
    std::memcpy(&length, buffer.data() + start - sizeof length, sizeof length);
    if (length <= buffer.size() - start)
    {
      return buffer.substr(start, length);
    }
  }
  return std::string();
}

// A key that the process knows, but not for this kind of archive (a kind registered for
// XML archives only, read from a binary one), is refused here: the archive library would
// follow a missing serializer.
template <class InnerArchive>
void CheckLoadable(std::string const& key)
{
  if (key.empty())
  {
    return;
  }
  boost::serialization::extended_type_info const* type =
      boost::serialization::extended_type_info::find(key.c_str());
  if (type != nullptr &&
      boost::archive::detail::archive_serializer_map<InnerArchive>::find(*type) == nullptr)
  {
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::unregistered_class, key.c_str()));
  }
}

// The old-form inner document cut after its "Value" element and closed with the root tag.
std::string WithClosingRootTag(std::string const& text)
{
  std::string const valueEnd = "</Value>";
  std::size_t const at = text.rfind(valueEnd);
  if (at == std::string::npos)
  {
    return text;
  }
  return text.substr(0, at + valueEnd.size()) + "\n</boost_serialization>\n";
}

// Restores the budget of the enclosing value buffer when a nested one is done.
class BudgetScope
{
public:
  explicit BudgetScope(std::size_t budget) : mySaved(AnyDetail::ValueBufferBudget())
  {
    AnyDetail::ValueBufferBudget() = budget;
  }
  ~BudgetScope() { AnyDetail::ValueBufferBudget() = mySaved; }
  BudgetScope(BudgetScope const&) = delete;
  BudgetScope& operator=(BudgetScope const&) = delete;

private:
  std::size_t mySaved;
};

void TraceDroppedValue(std::string const& storedKey, char const* reason)
{
  std::string const key = storedKey.empty() ? std::string("unknown") : storedKey;
  Trace::Instance()->Buffer().Trace(TraceLevel::Critical, VO_CODE_LOCATION,
                                    "Stored value of kind %s could not be loaded and is left "
                                    "empty: %s",
                                    key, std::string(reason));
}

}  // namespace

template <class Archive>
void Any::save(Archive& archive, unsigned int /*version*/) const
{
  using Inner = InnerArchive<Archive>;
  std::ostringstream stream(Inner::Mode);
  std::string buffer;
  {
    typename Inner::Type inner(stream, boost::archive::no_header);
    inner << boost::serialization::make_nvp("Value", myHolder);
    stream.flush();
    buffer = stream.str();
  }
  archive << boost::serialization::make_nvp("Buffer", buffer);
}

template <class Archive>
void Any::load(Archive& archive, unsigned int version)
{
  PendingLoads::OwnLoad const ownLoad(this);
  using Inner = InnerArchive<Archive>;
  std::string buffer;
  ReadBuffer(archive, buffer);

  bool const xml = AnyDetail::IsXmlArchive<Archive>::value;
  unsigned int const flags = version >= 1 ? boost::archive::no_header : 0;
  // An XML archive with a header reads its closing root tag in its destructor, where a
  // failure would end the process: the old form is given a well-formed end first.
  std::string const document = xml && flags == 0 ? WithClosingRootTag(buffer) : buffer;
  // The archive reads the XML form only up to its first nesting fault, if any.
  XmlNesting const nesting(xml ? document : std::string());
  std::istringstream stream(xml ? nesting.Readable() : document, Inner::Mode);

  boost::shared_ptr<HolderBase> loaded;
  std::string const key = StoredKey(buffer, xml);
  bool headerRead = false;
  try
  {
    // For the old form the inner header is read here; a broken header fails the whole
    // read and leaves this value as it was. The archive lives inside the guard so that a
    // failed read destroys it while the error is in flight, without reading further.
    typename Inner::Type inner(stream, flags);
    headerRead = true;
    // The value's own document is the buffer: nothing in it can be larger.
    LoadBound::Set(inner, buffer.size());
    CheckLoadable<typename Inner::Type>(key);
    BudgetScope budget(buffer.size());
    {
      PendingLoads::Scope const pending(loaded);
      inner >> boost::serialization::make_nvp("Value", loaded);
    }
    if (!nesting.Intact())
    {
      nesting.ThrowFault();
    }
    if (xml && flags == 0)
    {
      RequireClosingTag(stream, nesting.Readable());
    }
  }
  catch (std::exception const& error)
  {
    if (!headerRead)
    {
      throw;
    }
    loaded.reset();
    TraceDroppedValue(key, error.what());
  }
  catch (...)
  {
    if (!headerRead)
    {
      throw;
    }
    loaded.reset();
    TraceDroppedValue(key, "unknown error");
  }
  myHolder = loaded;
}

// The reference that links the basic holder kinds wherever an Any is written or read.
bool const theBasicHoldersAreLinked = RegisterBasicAnyHolders();

template void Any::save(boost::archive::xml_oarchive&, unsigned int) const;
template void Any::save(boost::archive::binary_oarchive&, unsigned int) const;
template void Any::load(VoSystem::XmlInputArchive&, unsigned int);
template void Any::load(VoSystem::BinaryInputArchive&, unsigned int);

}  // namespace VoSystem

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::Any)
