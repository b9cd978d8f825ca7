// The type-erased value: one value of any held kind behind a single type. Parameters,
// prognostic values and system-log arguments are kept in it.
#pragma once

#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include <exception>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Json
{
class Value;
}

namespace VoSystem
{

// The error of a wrong access to an Any (empty, or another kind than the one asked for).
// Deliberately not one of the system's exception kinds: the parameter store turns it into
// its own bad-cast exception with the same message.
class AnyException : public std::exception
{
public:
  explicit AnyException(std::string const& message);
  ~AnyException() override;
  char const* what() const noexcept override;

private:
  std::string myMessage;
};

namespace Details
{

// The kinds that have a text and a JSON form: the scalars and std::string.
template <class T>
struct IsAnyPrintable
    : std::integral_constant<
          bool, std::is_same<T, bool>::value || std::is_same<T, char>::value ||
                    std::is_same<T, unsigned char>::value || std::is_same<T, short>::value ||
                    std::is_same<T, unsigned short>::value || std::is_same<T, int>::value ||
                    std::is_same<T, unsigned int>::value || std::is_same<T, long>::value ||
                    std::is_same<T, unsigned long>::value || std::is_same<T, float>::value ||
                    std::is_same<T, double>::value || std::is_same<T, std::string>::value>
{
};

// The text form of a printable kind, as a default-state output stream writes it (booleans
// as words, characters as themselves, floating point as %g with six digits).
// Defined for the twelve printable kinds in Any.cpp.
template <class T, class Enable = void>
struct AnyPrinter
{
  static std::string Run(T const& value);
};

}  // namespace Details

namespace JsonSupport
{
// Sets json[key] to a JSON value built from the value (one of the twelve printable kinds;
// defined in Any.cpp).
template <class T>
void WriteValue(std::string const& key, T value, Json::Value& json);
}  // namespace JsonSupport

namespace Details
{
// Only the printable kinds have a text and a JSON form; the others print "Unknown" and
// write nothing.
template <class T>
std::string HolderText(T const& value, std::true_type)
{
  return AnyPrinter<T>::Run(value);
}
template <class T>
std::string HolderText(T const&, std::false_type)
{
  return "Unknown";
}
template <class T>
void HolderJson(std::string const& key, Json::Value& json, T const& value, std::true_type)
{
  JsonSupport::WriteValue<T>(key, value, json);
}
template <class T>
void HolderJson(std::string const&, Json::Value&, T const&, std::false_type)
{
}
}  // namespace Details

class Any
{
public:
  // The abstract holder of one value; the concrete holders are Holder<T>.
  class HolderBase
  {
  public:
    HolderBase() {}
    virtual ~HolderBase();
    virtual boost::shared_ptr<HolderBase> Clone() const = 0;
    virtual std::string ValueTypeName() const = 0;
    virtual std::string AsString() const = 0;
    virtual void WriteToJson(std::string const& key, Json::Value& json) const = 0;

    // Writes and reads nothing; it only anchors the holder relation in archives.
    template <class Archive>
    void serialize(Archive&, unsigned int)
    {
    }
  };

  // Holds one value of kind T. Never copied: Clone makes a new holder.
  template <class T>
  class Holder : public HolderBase, private boost::noncopyable
  {
  public:
    // Value-initialised; archives fill the value right after construction.
    Holder() : myValue() {}
    explicit Holder(T const& value) : myValue(value) {}
    ~Holder() override {}

    boost::shared_ptr<HolderBase> Clone() const override
    {
      return boost::make_shared<Holder<T>>(myValue);
    }

    std::string ValueTypeName() const override { return typeid(T).name(); }

    std::string AsString() const override
    {
      return Details::HolderText(myValue, Details::IsAnyPrintable<T>());
    }

    void WriteToJson(std::string const& key, Json::Value& json) const override
    {
      Details::HolderJson(key, json, myValue, Details::IsAnyPrintable<T>());
    }

    // "Base" then "Value"; defined in AnySerialization.h, which only the units that
    // register holder kinds include.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    T myValue;

  private:
    friend class boost::serialization::access;
  };

  Any();

  // Holds a copy of the value; the held kind is the static type T of the argument.
  template <class T, class = typename std::enable_if<
                         !std::is_same<typename std::decay<T>::type, Any>::value &&
                         !std::is_same<typename std::decay<T>::type, char*>::value &&
                         !std::is_array<T>::value>::type>
  Any(T const& value) : myHolder(boost::make_shared<Holder<T>>(value))
  {
  }

  // Text (a C string, constant or not, or a character array) becomes the kind
  // std::string. The pointer must not be null.
  Any(char const* text);

  // A copy never shares a holder: the source's holder is cloned.
  Any(Any const& other);

  // Assignment clones too, so two values never share one held value.
  Any& operator=(Any const& other);

  ~Any();

  // Exchanges the holders; allocates nothing and cannot fail.
  Any& Swap(Any& other);

  bool IsEmpty() const { return !myHolder; }

  // The held kind's name as the run-time type information gives it (the name a failed
  // access reports); an empty value gives the empty text.
  std::string HeldTypeName() const;

  // The held value as exactly the kind T; throws AnyException when empty or of another
  // kind (no conversions, not even between widths or signedness).
  template <class T>
  T& As()
  {
    return HolderAs<T>().myValue;
  }

  template <class T>
  T const& As() const
  {
    return const_cast<Any*>(this)->HolderAs<T>().myValue;
  }

  // The text form of the held value ("Unknown" for kinds without one); an empty value
  // gives the empty text.
  std::string AsString() const;

  // Writes the held value as json[key] for the kinds with a JSON form; an empty value and
  // the other kinds leave json untouched.
  void WriteToJson(std::string const& key, Json::Value& json) const;

  // The archive form ("Buffer": the holder written into an inner archive of the same
  // kind). Compiled for the XML and binary archives in AnySerialization.cpp.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;

  template <class T>
  Holder<T>& HolderAs()
  {
    if (!myHolder)
    {
      ThrowEmpty();
    }
    Holder<T>* holder = dynamic_cast<Holder<T>*>(myHolder.get());
    if (holder == nullptr)
    {
      ThrowMismatch(typeid(T).name());
    }
    return *holder;
  }

  [[noreturn]] static void ThrowEmpty();
  [[noreturn]] void ThrowMismatch(char const* requested) const;

  boost::shared_ptr<HolderBase> myHolder;
};

// The basic kinds are compiled once, in Any.cpp.
extern template class Any::Holder<bool>;
extern template class Any::Holder<char>;
extern template class Any::Holder<unsigned char>;
extern template class Any::Holder<signed char>;
extern template class Any::Holder<short>;
extern template class Any::Holder<unsigned short>;
extern template class Any::Holder<int>;
extern template class Any::Holder<unsigned int>;
extern template class Any::Holder<long>;
extern template class Any::Holder<unsigned long>;
extern template class Any::Holder<float>;
extern template class Any::Holder<double>;
extern template class Any::Holder<std::string>;
extern template class Any::Holder<std::vector<char>>;
extern template class Any::Holder<std::vector<unsigned char>>;
extern template class Any::Holder<std::vector<short>>;
extern template class Any::Holder<std::vector<unsigned short>>;
extern template class Any::Holder<std::vector<int>>;
extern template class Any::Holder<std::vector<unsigned int>>;
extern template class Any::Holder<std::vector<long>>;
extern template class Any::Holder<std::vector<unsigned long>>;
extern template class Any::Holder<std::vector<float>>;
extern template class Any::Holder<std::vector<double>>;
extern template class Any::Holder<std::vector<std::string>>;

}  // namespace VoSystem

BOOST_CLASS_VERSION(VoSystem::Any, 1)
BOOST_CLASS_EXPORT_KEY2(VoSystem::Any, "VoSystem::Any")
