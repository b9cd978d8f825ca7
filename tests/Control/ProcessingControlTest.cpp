// The parameter store: adding, finding, removing, merging and updating parameters.
#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Control/ParamCollection.h"
#include "Control/ProcessingControl.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Control::Param;
using VoRecon::Control::ParamCollection;
using VoRecon::Control::ParamKey;
using VoRecon::Control::ProcessingControl;
using VoTest::ReconException;

// The message of the reconstruction exception the statement raises, with its function.
template <class Statement>
std::string ReconMessage(Statement statement, std::string* function = nullptr)
{
  // Runs the statement and returns the message of the ReconException it throws, also storing the
  // throwing function's name when a pointer is given. Any other exception passes through.
  try
  {
    statement();
  }
  catch (ReconException const& error)
  {
    if (function != nullptr)
    {
      *function = error.Location().FunctionName();
    }
    return error.what();
  }
  // A statement that throws nothing gives this marker, so the substring checks fail and print it.
  return "<no exception>";
}

bool ControlContains(std::string const& text, std::string const& part)
{
  return text.find(part) != std::string::npos;
}

TEST(ProcessingControlTest, AddingAPresentNameFailsAndKeepsTheFirst)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("NumChannels", 8));
  std::string function;
  // The second Add throws from Add and leaves the first parameter, with value 8, in place.
  std::string const message =
      ReconMessage([&] { control->Add(boost::make_shared<Param>("NumChannels", 16)); }, &function);
  EXPECT_TRUE(ControlContains(
      message, "Trying to add Param with name NumChannels to ParamCollection. It already exists."))
      << message;
  EXPECT_EQ("Add", function);
  EXPECT_EQ(8, control->Value<int>("NumChannels"));
}

TEST(ProcessingControlTest, AddingANamelessParameterFails)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  std::string function;
  std::string const message =
      ReconMessage([&] { control->Add(boost::make_shared<Param>("", 1)); }, &function);
  EXPECT_TRUE(ControlContains(message, "Trying to add a Param with no name!")) << message;
  EXPECT_EQ("Validate", function);
  EXPECT_TRUE(control->Collection().Entries().empty());
}

TEST(ProcessingControlTest, GetReportsAbsentAndNullEntries)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  std::string function;
  EXPECT_TRUE(ControlContains(ReconMessage([&] { control->Get("NumChannels"); }, &function),
                              "Param with key NumChannels not found."));
  EXPECT_EQ("Get", function);

  // A collection built from a map may hold a null parameter. Adding it to the store succeeds, and
  // only reading the value reports that it has none.
  ParamCollection::Map map;
  map[ParamKey("Hollow")] = boost::shared_ptr<Param>();
  ParamCollection const withNull(map);
  control->Add(withNull);
  EXPECT_TRUE(
      ControlContains(ReconMessage([&] { control->Value<int>("Hollow"); }),
                      "Trying to get Param with key Hollow. The Param exists, but has no value."));
}

TEST(ProcessingControlTest, EraseThenAddReplaces)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  // Erasing an absent name does nothing. Erasing a present one frees the name, so a later Add of
  // another kind succeeds instead of being reported as a duplicate.
  control->Erase("Absent");
  EXPECT_TRUE(control->Collection().Entries().empty());
  control->Add(boost::make_shared<Param>("x", 1));
  control->Erase("x");
  control->Add(boost::make_shared<Param>("x", 2.0f));
  EXPECT_EQ(2.0f, control->ValueStrict<float>("x") + 0.0f);
}

// Two stores sharing the name x with different values (1 and 2), where b also holds y. This
// contrasts Merge with adding a collection.
struct TwoControls
{
  TwoControls() : a(ProcessingControl::Create()), b(ProcessingControl::Create())
  {
    a->Add(boost::make_shared<Param>("x", 1));
    b->Add(boost::make_shared<Param>("x", 2));
    b->Add(boost::make_shared<Param>("y", 3));
  }
  boost::shared_ptr<ProcessingControl> a;
  boost::shared_ptr<ProcessingControl> b;
};

TEST(ProcessingControlTest, MergeTakesTheIncomingParameters)
{
  TwoControls controls;
  // Merge lets b's entries win: x becomes b's own parameter object with value 2 and y is added. b
  // keeps both of its entries unchanged.
  controls.a->Merge(*controls.b);
  EXPECT_EQ(2, controls.a->Value<int>("x"));
  EXPECT_EQ(3, controls.a->Value<int>("y"));
  EXPECT_EQ(controls.b->Get("x"), controls.a->Get("x"));  // the very same object
  EXPECT_EQ(2u, controls.b->Collection().Entries().size());
  EXPECT_EQ(2, controls.b->Value<int>("x"));
}

TEST(ProcessingControlTest, AddingACollectionKeepsThePresentParameters)
{
  TwoControls controls;
  // Adding a collection fills only names that are absent: x keeps 1 from a, while y comes from b
  // with 3.
  controls.a->Add(controls.b->Collection());
  EXPECT_EQ(1, controls.a->Value<int>("x"));
  EXPECT_EQ(3, controls.a->Value<int>("y"));
}

TEST(ProcessingControlTest, PopulatedCopySharesParametersNotTheMap)
{
  boost::shared_ptr<ProcessingControl> const a = ProcessingControl::Create();
  a->Add(boost::make_shared<Param>("x", 1));
  a->Add(boost::make_shared<Param>("flag", false));
  // The copy gets its own map but the same parameter objects. Erasing x from the copy leaves it in
  // a, while changing flag through the copy is seen from a.
  boost::shared_ptr<ProcessingControl> const c = a->CreateNewPopulatedFromMe();
  c->Erase("x");
  EXPECT_EQ(1, a->Value<int>("x"));
  c->Collection().Get(ParamKey("flag"))->ValueStrict(true);
  EXPECT_TRUE(a->ValueStrict<bool>("flag"));
}

TEST(ProcessingControlTest, KeysFollowTheHashOrder)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  for (char const* name : {"AcquiredYRes", "NumChannels", "SliceTable", "TransformXRes"})
  {
    control->Add(boost::make_shared<Param>(name, 1));
  }
  std::set<ParamKey> keys;
  // Keys replaces the set's content, so the stale key is gone afterwards. The set then iterates in
  // hash order: TransformXRes, NumChannels, SliceTable, AcquiredYRes.
  keys.insert(ParamKey("Stale"));
  control->Collection().Keys(keys);
  std::vector<std::string> names;
  for (ParamKey const& key : keys)
  {
    names.push_back(key.Name());
  }
  EXPECT_EQ(
      (std::vector<std::string>{"TransformXRes", "NumChannels", "SliceTable", "AcquiredYRes"}),
      names);
}

TEST(ProcessingControlTest, UpdateStoresTheGivenParameterItself)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("Other", 0));
  control->Add(boost::make_shared<Param>("s", 5));
  boost::shared_ptr<Param const> const p = boost::make_shared<Param>("s", 2.0f);
  // Updating with a parameter stores that parameter as the value of the entry of the same name.
  // The entry keeps the name "s", takes code 66 and holds p itself, so an int read then fails with
  // AnyException. Updating an absent name reports it as not found.
  control->Update(p);
  boost::shared_ptr<Param const> const stored = control->Get("s");
  EXPECT_EQ(66, stored->Type());
  EXPECT_EQ("s", stored->Name());
  EXPECT_EQ(p, stored->ValueAsStrict<boost::shared_ptr<Param const>>());
  EXPECT_THROW(control->Value<int>("s"), VoSystem::AnyException);
  EXPECT_TRUE(ControlContains(
      ReconMessage([&] { control->Update(boost::make_shared<Param const>("t", 1)); }),
      "Param with key t not found."));
}

TEST(ProcessingControlTest, UpdateOfACollectionStopsAtTheFirstAbsentName)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("TransformXRes", 1));
  control->Add(boost::make_shared<Param>("AcquiredYRes", 1));
  // Entries are visited in hash order: TransformXRes, then NumChannels, then AcquiredYRes.
  ParamCollection incoming;
  incoming.Add(ParamKey("TransformXRes"), boost::make_shared<Param>("TransformXRes", 2));
  incoming.Add(ParamKey("NumChannels"), boost::make_shared<Param>("NumChannels", 2));
  incoming.Add(ParamKey("AcquiredYRes"), boost::make_shared<Param>("AcquiredYRes", 2));
  // TransformXRes is updated first, then the absent NumChannels throws. AcquiredYRes is therefore
  // never reached and keeps its int code 900.
  EXPECT_THROW(control->Update(incoming), ReconException);
  EXPECT_EQ(66, control->Get("TransformXRes")->Type());  // before the absent name: updated
  EXPECT_EQ(900, control->Get("AcquiredYRes")->Type());  // after it: untouched
}

TEST(ProcessingControlTest, UpdateOfAValueChangesTheSharedParameter)
{
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("Scale", 3));
  boost::shared_ptr<Param const> const before = control->Get("Scale");
  // Updating a value writes through the shared parameter, so a pointer taken earlier sees the new
  // float and its code 987. An absent name throws and adds no entry.
  control->Update<float>("Scale", 1.5f);
  EXPECT_EQ(987, before->Type());
  EXPECT_EQ(1.5f, before->ValueAsStrict<float>());
  EXPECT_THROW(control->Update<bool>("Never", true), ReconException);
  EXPECT_EQ(1u, control->Collection().Entries().size());
}

}  // namespace

namespace
{

TEST(ProcessingControlTest, NullParameterIsRefused)
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      VoRecon::Control::ProcessingControl::Create();
  // A null parameter is refused, and the store stays empty.
  EXPECT_THROW(control->Add(boost::shared_ptr<VoRecon::Control::Param>()), ReconException);
  EXPECT_TRUE(control->Collection().Entries().empty());
}

}  // namespace
