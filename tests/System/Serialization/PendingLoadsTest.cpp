// Objects an input archive makes through a pointer: released exactly once whatever part of
// the document fails, before, inside or after the object's own load.
#include "System/Serialization/PendingLoads.h"

#include <gtest/gtest.h>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <sstream>
#include <stdexcept>
#include <string>

#include "support/TextChecks.h"

namespace
{

using VoTest::ReplacedLast;

// Counts its live instances; a negative value makes its load fail after the value is read.
class Counted
{
public:
  Counted() { ++theLive; }
  explicit Counted(int value) : myValue(value) { ++theLive; }
  Counted(Counted const&) = delete;
  Counted& operator=(Counted const&) = delete;
  ~Counted() { --theLive; }

  static int theLive;

private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    VoSystem::PendingLoads::OwnLoad const ownLoad(this);
    archive& boost::serialization::make_nvp("Value", myValue);
    if (Archive::is_loading::value && myValue < 0)
    {
      throw std::runtime_error("negative value");
    }
  }

  int myValue = 0;
};

int Counted::theLive = 0;

VO_OWN_LOAD_ENDS_ON_FAILURE(Counted)

// Holds two counted objects through shared pointers: the first may be finished and owned by
// its member when the second fails.
class Pair
{
public:
  Pair() { ++Counted::theLive; }
  Pair(int first, int second)
      : myFirst(boost::shared_ptr<Counted>(new Counted(first))),
        mySecond(boost::shared_ptr<Counted>(new Counted(second)))
  {
    ++Counted::theLive;
  }
  Pair(Pair const&) = delete;
  Pair& operator=(Pair const&) = delete;
  ~Pair() { --Counted::theLive; }

private:
  friend class boost::serialization::access;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    VoSystem::PendingLoads::OwnLoad const ownLoad(this);
    archive& boost::serialization::make_nvp("First", myFirst);
    archive& boost::serialization::make_nvp("Second", mySecond);
  }

  boost::shared_ptr<Counted> myFirst;
  boost::shared_ptr<Counted> mySecond;
};

VO_OWN_LOAD_ENDS_ON_FAILURE(Pair)

template <class T>
std::string Document(boost::shared_ptr<T> const& object)
{
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    int const after = 7;
    archive << boost::serialization::make_nvp("Root", object);
    archive << boost::serialization::make_nvp("After", after);
  }
  return stream.str();
}

// Reads the document as the system's readers of one object through a pointer do (with what
// follows the object in the same scope); true when the load succeeded.
template <class T>
bool Load(std::string const& text)
{
  boost::shared_ptr<T> object;
  try
  {
    std::istringstream stream(text);
    VoSystem::XmlInputArchive archive(stream);
    VoSystem::PendingLoads::Scope const pending(object);
    int after = 0;
    archive >> boost::serialization::make_nvp("Root", object);
    archive >> boost::serialization::make_nvp("After", after);
  }
  catch (std::exception const&)
  {
    return false;
  }
  return object != nullptr;
}

TEST(PendingLoads, EveryObjectMadeIsReleasedOnceWhereverTheDocumentFails)
{
  struct Case
  {
    char const* name;
    bool (*load)(std::string const&);
    std::string text;
    bool loads;
  };
  std::string const single = Document(boost::shared_ptr<Counted>(new Counted(3)));
  std::string const pair = Document(boost::shared_ptr<Pair>(new Pair(1, 2)));
  Counted::theLive = 0;
  Case const cases[] = {
      {"intact", &Load<Counted>, single, true},
      {"own load fails", &Load<Counted>, ReplacedLast(single, "<Value>3<", "<Value>-3<"), false},
      {"fails after the object, before it is handed over", &Load<Counted>,
       ReplacedLast(single, "</px>", "</pq>"), false},
      {"fails after it is handed over", &Load<Counted>,
       ReplacedLast(single, "<After>7<", "<After>x<"), false},
      {"intact pair", &Load<Pair>, pair, true},
      {"second member fails, the first is owned", &Load<Pair>,
       ReplacedLast(pair, "<Value>2<", "<Value>-2<"), false},
      {"pair fails after its members", &Load<Pair>, ReplacedLast(pair, "</Second>", "</Secone>"),
       false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.loads, c.load(c.text));
    // Fewer than none would be an object destroyed twice.
    EXPECT_EQ(0, Counted::theLive);
    Counted::theLive = 0;
  }
}

// A load into an object the archive did not make finds no record: a failure leaves the object
// to its owner.
TEST(PendingLoads, AnObjectNotMadeByTheArchiveIsLeftToItsOwner)
{
  std::ostringstream saved;
  {
    Counted const negative(-3);
    boost::archive::xml_oarchive archive(saved);
    archive << boost::serialization::make_nvp("Root", negative);
  }
  Counted::theLive = 0;
  {
    Counted existing;
    std::istringstream stream(saved.str());
    VoSystem::XmlInputArchive archive(stream);
    EXPECT_THROW(archive >> boost::serialization::make_nvp("Root", existing), std::runtime_error);
    EXPECT_EQ(1, Counted::theLive);
  }
  EXPECT_EQ(0, Counted::theLive);
}

}  // namespace
