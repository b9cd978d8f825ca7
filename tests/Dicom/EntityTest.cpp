// The module base and the entity base: dirty flags, clones, and which modules an entity
// writes.
#include <gtest/gtest.h>

#include <string>

#include <boost/make_shared.hpp>

#include "Dicom/CommonModule.h"
#include "Dicom/DataSet.h"
#include "Dicom/Entities.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::InsertPolicy;

// A module of one private text element that counts its writes.
class CountingModule : public VoDicom::Module
{
public:
  // The element number picks which private element in group 0x0009 this module owns. Two modules
  // with different numbers can then share one data set without overwriting each other.
  explicit CountingModule(unsigned short element) : myElement(element) {}

  // The clone is built with the copy constructor, so it carries the write count and the base's
  // dirty flag. The ClonesKeepTheFlag test depends on that flag surviving.
  boost::shared_ptr<Module> Clone() const override
  {
    return boost::make_shared<CountingModule>(*this);
  }
  // Write is const but still counts, which is why writes is mutable. The Always policy replaces
  // any value already under this tag.
  void Write(DataSet const& dataSet) const override
  {
    ++writes;
    dataSet.Insert<std::string>(0x0009, myElement, text, InsertPolicy::Always);
  }
  void Read(DataSet const& dataSet) override { dataSet.Get(text, 0x0009, myElement); }

  VO_DICOM_FIELD(std::string, text, Text)
  mutable int writes = 0;

private:
  unsigned short myElement;
};

// An entity of two counting modules.
class PairEntity : public VoDicom::Entity
{
public:
  PairEntity()
  {
    Append(boost::make_shared<CountingModule>(0x1010), VoDicom::ModuleUsage::Mandatory);
    Append(boost::make_shared<CountingModule>(0x1011), VoDicom::ModuleUsage::UserOptional);
  }
  // The static_cast has no check. It is valid only for indices 0 and 1, the two CountingModules
  // that the constructor appends.
  CountingModule& At(std::size_t index) const
  {
    return static_cast<CountingModule&>(*Modules()[index]);
  }
};

TEST(ModuleTest, DirtyFromMakingAndSettingUntilWrittenOrRead)
{
  DataSet const dataSet;
  CountingModule module(0x1010);
  EXPECT_TRUE(module.IsDirty());
  module.WriteModule(dataSet);
  EXPECT_FALSE(module.IsDirty());
  // A setter marks the module dirty again until the next write or read.
  module.SetText("x");
  EXPECT_TRUE(module.IsDirty());
  module.ReadModule(dataSet);
  EXPECT_FALSE(module.IsDirty());
  EXPECT_EQ("", module.Text());  // read back what was written before the setter
}

TEST(ModuleTest, ClonesKeepTheFlagButCommonModulesAreAlwaysDirty)
{
  DataSet const dataSet;
  CountingModule clean(0x1010);
  clean.WriteModule(dataSet);
  EXPECT_FALSE(clean.Clone()->IsDirty());
  CountingModule const dirty(0x1010);
  EXPECT_TRUE(dirty.Clone()->IsDirty());

  // Unlike the counting module, a clone of a common module draws a new SOP instance UID. It also
  // comes out dirty, even when the source was just written, so the new UID gets written.
  VoDicom::CommonModule common("1.2.840.10008.5.1.4.1.1.4");
  common.WriteModule(dataSet);
  boost::shared_ptr<VoDicom::Module> const clone = common.Clone();
  EXPECT_TRUE(clone->IsDirty());
  auto const& copy = static_cast<VoDicom::CommonModule const&>(*clone);
  EXPECT_EQ(common.sopClassUid, copy.sopClassUid);
  EXPECT_NE(common.sopInstanceUid, copy.sopInstanceUid);
  std::string const uid = common.sopInstanceUid;
  VoDicom::CommonModule& self = common;
  common = self;
  EXPECT_EQ(uid, common.sopInstanceUid);
  VoDicom::CommonModule assigned;
  assigned = common;
  EXPECT_EQ(common.sopClassUid, assigned.sopClassUid);
  EXPECT_NE(uid, assigned.sopInstanceUid);
}

TEST(EntityTest, WriteDirtyWritesOnlyChangedModules)
{
  DataSet const dataSet;
  PairEntity const entity;
  entity.Write(dataSet);
  EXPECT_EQ(1, entity.At(0).writes);
  EXPECT_EQ(1, entity.At(1).writes);
  // Write cleared both flags, so this WriteDirty writes nothing. After SetText, only the second
  // module is written again.
  entity.WriteDirty(dataSet);
  EXPECT_EQ(1, entity.At(0).writes);
  EXPECT_EQ(1, entity.At(1).writes);
  entity.At(1).SetText("changed");
  entity.WriteDirty(dataSet);
  EXPECT_EQ(1, entity.At(0).writes);
  EXPECT_EQ(2, entity.At(1).writes);
  std::string text;
  EXPECT_TRUE(dataSet.Get(text, 0x0009, 0x1011));
  EXPECT_EQ("changed", text);
}

TEST(EntityTest, CopiesHoldClones)
{
  PairEntity const source;
  source.At(0).SetText("source");
  PairEntity copy(source);
  ASSERT_EQ(2u, copy.Modules().size());
  EXPECT_EQ(source.Usages(), copy.Usages());
  // The copy holds its own clones rather than sharing the source's modules, so a setter on the
  // copy leaves the source unchanged.
  EXPECT_NE(source.Modules()[0], copy.Modules()[0]);
  copy.At(0).SetText("copy");
  EXPECT_EQ("source", source.At(0).Text());

  PairEntity assigned;
  assigned = source;
  EXPECT_EQ("source", assigned.At(0).Text());
  EXPECT_NE(source.Modules()[0], assigned.Modules()[0]);
  // Self-assignment keeps the same module pointers instead of cloning them again.
  boost::shared_ptr<VoDicom::Module> const before = assigned.Modules()[0];
  PairEntity& self = assigned;
  assigned = self;
  EXPECT_EQ(before, assigned.Modules()[0]);
}

TEST(EntityTest, InstanceCopyClonesModulesAndSharesTheSeries)
{
  auto const series = boost::make_shared<VoDicom::Series>();
  VoDicom::Instance const source(series, "1.2.840.10008.5.1.4.1.1.4");
  VoDicom::Instance const copy(source);
  EXPECT_EQ(series, copy.Series());
  EXPECT_EQ(copy.Modules()[copy.CommonModuleIndex()], copy.CommonModule());
  EXPECT_NE(source.CommonModule()->sopInstanceUid, copy.CommonModule()->sopInstanceUid);
  EXPECT_EQ(source.CommonModule()->sopClassUid, copy.CommonModule()->sopClassUid);

  VoDicom::Instance reset(source);
  boost::shared_ptr<VoDicom::CommonModule> const old = reset.CommonModule();
  std::string const oldUid = old->sopInstanceUid;
  reset.ResetUID();
  EXPECT_EQ(oldUid, old->sopInstanceUid);  // holders of the old module keep it
  EXPECT_NE(oldUid, reset.CommonModule()->sopInstanceUid);
  EXPECT_EQ(reset.Modules()[reset.CommonModuleIndex()], reset.CommonModule());
  EXPECT_TRUE(reset.CommonModule()->IsDirty());

  VoDicom::Instance& self = reset;
  boost::shared_ptr<VoDicom::CommonModule> const current = reset.CommonModule();
  reset = self;
  EXPECT_EQ(current, reset.CommonModule());
}

}  // namespace
