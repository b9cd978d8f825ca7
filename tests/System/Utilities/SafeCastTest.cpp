// Checked downcasts and the process-wide factory.
#include "System/Utilities/DynamicFactory.h"
#include "System/Utilities/SafeCast.h"

#include "System/Exceptions/ExceptionBase.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <typeinfo>

namespace
{

// Block and Segment each derive directly from SafeCast, so neither can be cast to the other.
// SpecialBlock adds one more level, so a cast can target either the exact type or its base.
struct Block : VoSystem::SafeCast
{
};
struct Segment : VoSystem::SafeCast
{
};
struct SpecialBlock : Block
{
};

// Scan is only the product of the factory tests and takes no part in SafeCast.
struct Scan
{
  int number;
};

}  // namespace

TEST(SafeCastTest, ReturnsTheObjectForItsTypeAndBases)
{
  SpecialBlock special;
  VoSystem::SafeCast& base = special;
  // As returns a reference to the same object, so the addresses match for both the exact type and
  // the base. This holds through both a non-const and a const reference.
  EXPECT_EQ(&special, &base.As<Block>());
  EXPECT_EQ(&special, &base.As<SpecialBlock>());
  VoSystem::SafeCast const& constant = special;
  EXPECT_EQ(&special, &constant.As<Block>());
}

TEST(SafeCastTest, WrongTypeThrowsTheBadCastNamingBothTypes)
{
  Segment segment;
  VoSystem::SafeCast& base = segment;
  try
  {
    base.As<Block>();
    FAIL() << "a segment is no block";
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    std::string const message = error.what();
    // The expected text uses typeid names rather than fixed spellings because those names depend
    // on the implementation. The message names the object's dynamic type first and the requested
    // type second.
    std::string const expected = std::string("Failed to cast ") + typeid(Segment).name() +
                                 " into " + typeid(Block).name() + ".";
    EXPECT_NE(std::string::npos, message.find(expected)) << message;
    EXPECT_NE(std::string::npos, message.find("BadCastException")) << message;
  }
}

TEST(DynamicFactoryTest, OneFactoryPerTypesWithoutCreatorRefusesToCreate)
{
  using Factory = VoSystem::DynamicFactory<boost::shared_ptr<Scan>, int, std::string>;
  // Instance returns the same pointer on every call, so there is one factory for each set of
  // template arguments. This test binds nothing to the int/string factory, so it expects that
  // factory to be unbound.
  EXPECT_EQ(Factory::Instance().get(), Factory::Instance().get());
  EXPECT_FALSE(Factory::Instance()->IsBound());
  try
  {
    Factory::Instance()->Create(1, "a");
    FAIL() << "no creator is bound";
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what()).find("No creator function bound to this DynamicFactory."))
        << error.what();
  }
}

TEST(DynamicFactoryTest, BoundCreatorIsCalled)
{
  using Factory = VoSystem::DynamicFactory<boost::shared_ptr<Scan>, int, int, int>;
  Factory::Instance()->Bind([](int const& a, int const& b, int const& c)
                            { return boost::make_shared<Scan>(Scan{a + b + c}); });
  EXPECT_EQ(6, Factory::Instance()->Create(1, 2, 3)->number);
  // Binding an empty Creator unbinds the factory, so Create throws again. It also leaves this
  // process-wide factory unbound for any later test.
  Factory::Instance()->Bind(Factory::Creator());
  EXPECT_THROW(Factory::Instance()->Create(1, 2, 3), VoSystem::ExceptionBase);
}
