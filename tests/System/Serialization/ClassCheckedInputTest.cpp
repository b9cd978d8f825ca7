// The input archives' checks of the class number of a pointer element: intact documents load
// as with Boost's own readers, and a number the archive library could not use is refused with
// an archive exception instead of being used as an index into its class table.
#include "System/Serialization/BinaryInputArchive.h"
#include "System/Serialization/XmlInputArchive.h"
#include "support/TextChecks.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace ClassCheckedInputTest
{

class Shape
{
public:
  Shape() { ++theLive; }
  Shape(Shape const&) { ++theLive; }
  virtual ~Shape() { --theLive; }
  virtual int Size() const = 0;

  static int theLive;

private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive&, unsigned int)
  {
  }
};

// A shape of one kind; each kind is exported under its own name.
template <int Kind>
class Sized : public Shape
{
public:
  Sized() = default;
  explicit Sized(int size) : mySize(size) {}
  int Size() const override { return mySize; }

private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& boost::serialization::make_nvp("Shape",
                                            boost::serialization::base_object<Shape>(*this));
    archive& boost::serialization::make_nvp("Size", mySize);
  }
  int mySize = 0;
};

typedef Sized<0> Circle;
typedef Sized<1> Square;

// Not polymorphic: read through a pointer of its own type only.
struct Plain
{
  int value = 0;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& BOOST_SERIALIZATION_NVP(value);
  }
};

// Only ever read as a member: the archive has no pointer reader for it.
struct Member
{
  int value = 0;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& BOOST_SERIALIZATION_NVP(value);
  }
};

struct Holder
{
  Member member;
  boost::shared_ptr<Shape> first;
  boost::shared_ptr<Shape> second;
  boost::shared_ptr<Plain> plain;
  boost::shared_ptr<Shape> none;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& BOOST_SERIALIZATION_NVP(member);
    archive& BOOST_SERIALIZATION_NVP(first);
    archive& BOOST_SERIALIZATION_NVP(second);
    archive& BOOST_SERIALIZATION_NVP(plain);
    archive& BOOST_SERIALIZATION_NVP(none);
  }
};

int Shape::theLive = 0;

}  // namespace ClassCheckedInputTest

BOOST_SERIALIZATION_ASSUME_ABSTRACT(ClassCheckedInputTest::Shape)
BOOST_CLASS_EXPORT_GUID(ClassCheckedInputTest::Circle, "ClassCheckedInputTest::Circle")
BOOST_CLASS_EXPORT_GUID(ClassCheckedInputTest::Square, "ClassCheckedInputTest::Square")

namespace ClassCheckedInputTest
{
namespace
{

Holder Sample()
{
  Holder holder;
  holder.member.value = 5;
  holder.first.reset(new Circle(3));
  holder.second.reset(new Square(4));
  holder.plain.reset(new Plain);
  holder.plain->value = 6;
  return holder;
}

template <class Output>
std::string Written()
{
  std::ostringstream stream;
  {
    Output archive(stream);
    Holder const holder = Sample();
    archive << boost::serialization::make_nvp("Holder", holder);
  }
  return stream.str();
}

// Reads a holder; an empty text when it loaded, else the archive exception's code.
template <class Input>
std::string Loaded(std::string const& text, Holder& holder)
{
  try
  {
    std::istringstream stream(text);
    Input archive(stream);
    archive >> boost::serialization::make_nvp("Holder", holder);
  }
  catch (boost::archive::archive_exception const& error)
  {
    return "archive exception " + std::to_string(error.code);
  }
  return std::string();
}

void ExpectSample(Holder const& holder)
{
  EXPECT_EQ(5, holder.member.value);
  ASSERT_TRUE(holder.first && holder.second && holder.plain);
  EXPECT_NE(nullptr, dynamic_cast<Circle const*>(holder.first.get()));
  EXPECT_EQ(3, holder.first->Size());
  EXPECT_NE(nullptr, dynamic_cast<Square const*>(holder.second.get()));
  EXPECT_EQ(4, holder.second->Size());
  EXPECT_EQ(6, holder.plain->value);
  EXPECT_EQ(nullptr, holder.none);
}

TEST(ClassCheckedInput, IntactDocumentsLoadAsWritten)
{
  Holder fromXml;
  EXPECT_EQ("",
            Loaded<VoSystem::XmlInputArchive>(Written<boost::archive::xml_oarchive>(), fromXml));
  ExpectSample(fromXml);
  Holder fromBinary;
  EXPECT_EQ("", Loaded<VoSystem::BinaryInputArchive>(Written<boost::archive::binary_oarchive>(),
                                                     fromBinary));
  ExpectSample(fromBinary);
}

// The class numbers of the intact XML document: Holder 0, Member 1 and the shared pointer of
// Shape 2 are loaded as objects; Circle 3 comes with its name (an abstract declared type
// registers nothing), its Shape base part 4, Square 5 with its name; the shared pointer of
// Plain 6, then Plain 7, registered as the declared type of its pointer before the element.
TEST(ClassCheckedInput, PointerClassNumbersTheLibraryCouldNotUseAreRefused)
{
  std::string const text = Written<boost::archive::xml_oarchive>();
  std::string const refused =
      "archive exception " + std::to_string(boost::archive::archive_exception::unregistered_class);
  struct Case
  {
    char const* name;
    std::string text;
  };
  std::string const circle = "<px class_id=\"3\" class_name=\"ClassCheckedInputTest::Circle\"";
  std::string const square = "class_name=\"ClassCheckedInputTest::Square\"";
  Case const cases[] = {
      {"a new class numbered past the next number",
       VoTest::ReplacedFirst(text, circle,
                             "<px class_id=\"9\" class_name=\"ClassCheckedInputTest::Circle\"")},
      {"a negative class number",
       VoTest::ReplacedFirst(text, circle,
                             "<px class_id=\"-5\" class_name=\"ClassCheckedInputTest::Circle\"")},
      {"the number of a class read only as a member",
       VoTest::ReplacedFirst(text, circle,
                             "<px class_id=\"1\" class_name=\"ClassCheckedInputTest::Circle\"")},
      {"a pointer element without a class number",
       VoTest::ReplacedFirst(text, circle, "<px class_name=\"ClassCheckedInputTest::Circle\"")},
      {"the next number for a non-polymorphic declared type",
       VoTest::ReplacedFirst(text, "<px class_id=\"7\"", "<px class_id=\"8\"")},
      {"the next number naming a class the archive has numbered already",
       VoTest::ReplacedFirst(text, square, "class_name=\"ClassCheckedInputTest::Circle\"")},
      {"the next number naming no exported class",
       VoTest::ReplacedFirst(text, square, "class_name=\"Nothing\"")},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Holder holder;
    EXPECT_EQ(refused, Loaded<VoSystem::XmlInputArchive>(c.text, holder));
  }
}

// The library makes and loads the object of the class a pointer element names before it casts
// it to the pointer's type; where no cast exists, the object is released, not left to nobody.
TEST(ClassCheckedInput, AnObjectMadeForAPointerThatCannotTakeItIsReleased)
{
  std::string const text = Written<boost::archive::xml_oarchive>();
  std::size_t const begin = text.find("<plain ");
  std::size_t const end = text.find("</plain>");
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
  // The pointer to Plain names Circle's class, and holds a circle.
  std::string changed = text;
  changed.replace(begin, end - begin,
                  "<plain class_id=\"6\" tracking_level=\"0\" version=\"1\"><px class_id=\"3\" "
                  "object_id=\"_2\"><Shape></Shape><Size>6</Size></px>");
  Shape::theLive = 0;
  {
    Holder holder;
    EXPECT_EQ("archive exception " +
                  std::to_string(boost::archive::archive_exception::unregistered_class),
              Loaded<VoSystem::XmlInputArchive>(changed, holder));
    EXPECT_EQ(2, Shape::theLive);  // the holder's two shapes
  }
  EXPECT_EQ(0, Shape::theLive);
}

TEST(ClassCheckedInput, BinaryPointerClassNumberPastTheNextIsRefused)
{
  std::string text = Written<boost::archive::binary_oarchive>();
  // The first pointer element: its class number (16 bits), then the class name's length (64
  // bits) and characters.
  std::string const name = "ClassCheckedInputTest::Circle";
  std::size_t const at = text.find(name);
  ASSERT_NE(std::string::npos, at);
  std::size_t const numberAt = at - sizeof(std::uint64_t) - sizeof(std::int16_t);
  std::int16_t number = 0;
  std::memcpy(&number, &text[numberAt], sizeof number);
  ASSERT_EQ(3, number);
  number = 9;
  std::memcpy(&text[numberAt], &number, sizeof number);
  Holder holder;
  EXPECT_EQ(
      "archive exception " + std::to_string(boost::archive::archive_exception::unregistered_class),
      Loaded<VoSystem::BinaryInputArchive>(text, holder));
}

}  // namespace
}  // namespace ClassCheckedInputTest
