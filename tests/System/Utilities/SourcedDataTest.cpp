// Sourced values: the holder's requests to its source, its failures without one, and the XML
// forms of holders, data sources and file sources.
#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <gtest/gtest.h>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/DataSourceException.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/SourcedData.h"
#include "System/Utilities/SourcedDataSerialization.h"
#include "System/Utilities/SourcedDataTestSupport.h"
#include "support/XmlRoundTrip.h"

namespace VoSystemTest
{

// An in-memory source that follows the revision protocol: its data is new on the first
// load, when it always checks, or after the test marks it changed.
class MemorySource : public VoSystem::DataSource
{
public:
  // The flag goes to DataSource and IsSerializable reads it back. Because it defaults to true, a
  // holder of this source saves the source itself instead of a value.
  explicit MemorySource(bool serializable = true) : DataSource(serializable) {}

  // Requests counts every call, including failed ones. Fills counts only the calls that copy data
  // into the carrier.
  void EnsureLatestValue(ValueCarrierBase& carrier) override
  {
    ++requests;
    // The failure is thrown before the revision changes. The revision therefore stays 0, and the
    // next request is still treated as a first load.
    if (failNext)
    {
      failNext = false;
      throw VoSystem::DataSourceException(VO_CODE_LOCATION, "memory source failed", false);
    }
    // Data counts as new when the source always checks, when the test has marked it changed, or
    // when nothing has been loaded yet (revision 0).
    bool const isNew = AlwaysCheckSource() || changed || CurrentRevision() == 0;
    // A change mark is used up by one request, whether or not that request copies anything.
    changed = false;
    // A copy is skipped only when the data is not new and the carrier reports that it is already
    // up to date for the current revision.
    if (!isNew && carrier.IsUserUpToDate(CurrentRevision()))
    {
      return;
    }
    carrier.As<std::string>().Value() = data;
    ++fills;
    if (isNew)
    {
      // The revision moves only for new data. A second holder that receives the same data sees the
      // same revision.
      IncrementRevision();
    }
    // The carrier records the revision, so a repeated request from the same holder returns before
    // copying.
    carrier.UpdateUserRevision(CurrentRevision());
  }

  template <class Archive>
  void serialize(Archive& archive, unsigned int /*version*/)
  {
    // The base is written first and Data after it; the XML tests look for the "Data" element this
    // produces.
    archive& boost::serialization::make_nvp(
        "DataSource", boost::serialization::base_object<VoSystem::DataSource>(*this));
    archive& boost::serialization::make_nvp("Data", data);
  }

  std::string data;
  bool changed = false;
  bool failNext = false;
  int requests = 0;
  int fills = 0;
  // Counts calls to the OnInitialize hook, which InitializeSource triggers.
  int initializations = 0;

protected:
  void OnInitialize() override { ++initializations; }
};

}  // namespace VoSystemTest

// Export registers this class under a fixed key. A source saved through a DataSource pointer is
// then written with this class_name and recreated as a MemorySource on load.
BOOST_CLASS_EXPORT_GUID(VoSystemTest::MemorySource, "VoSystemTest::MemorySource")

namespace
{

namespace fs = boost::filesystem;
using VoSystem::Archive;
using VoSystem::DataSourceException;
using VoSystem::FileSource;
using VoSystem::SourcedData;
using VoSystemTest::BaseWriteTime;
using VoSystemTest::MemorySource;
using VoSystemTest::TextFileSource;
using VoSystemTest::WriteFileAt;

// The tests compare the element names, the outer "Object" included.
template <class T>
std::string SaveXml(T const& object)
{
  return VoTest::SaveXml(object, "Object");
}

template <class T>
void LoadXml(std::string const& text, T& object)
{
  VoTest::LoadXml(text, object, "Object");
}

// The names of the elements of a document, in the order they open.
std::vector<std::string> ElementNames(std::string const& document)
{
  std::vector<std::string> names;
  // The pattern matches only opening and empty-element tags. Closing tags ("</") and declarations
  // ("<?", "<!") fail the first character, so they are not listed.
  std::regex const openTag("<([A-Za-z_][A-Za-z0-9_]*)[ >/]");
  for (std::sregex_iterator it(document.begin(), document.end(), openTag), end; it != end; ++it)
  {
    std::string const name = (*it)[1];
    // The archive's own root element is dropped so that the lists start at "Object".
    if (name != "boost_serialization")
    {
      names.push_back(name);
    }
  }
  return names;
}

// The text of the first element of that name.
std::string ElementText(std::string const& document, std::string const& name)
{
  std::smatch match;
  // The pattern matches an element with optional attributes and plain text. A missing element
  // yields "<absent>", which cannot be confused with real element text because that text contains
  // no '<'.
  std::regex const element("<" + name + "(?: [^>]*)?>([^<]*)</" + name + ">");
  return std::regex_search(document, match, element) ? match[1].str() : "<absent>";
}

// ---------------------------------------------------------------------------------------
// The holder and its requests.

TEST(SourcedDataTest, RequestWithoutSourceIsADataSourceExceptionAtItsKnownLocation)
{
  // Each case pairs a request with the code location and message that the holder's code is
  // expected to report.
  struct Case
  {
    char const* what;
    std::function<void(SourcedData<std::string> const&)> request;
    char const* file;
    int line;
    char const* function;
    char const* message;
  };
  Case const cases[] = {
      {"LatestValue", [](SourcedData<std::string> const& h) { h.LatestValue(); }, "SourcedData",
       188, "LatestValue",
       "Trying to get the latest value for a SourcedData. It doesn't have a DataSource assigned "
       "nor a persisted value."},
      {"LatestSourceValue",
       [](SourcedData<std::string> const& h)
       {
         std::string value;
         h.LatestSourceValue(value);
       },
       "SourcedDataBase", 93, "LatestSourceValue",
       "SorucedDataBase - trying to retrieve the latest value from the source. No source has been "
       "attached!"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SourcedData<std::string> const holder;
    try
    {
      c.request(holder);
      // ADD_FAILURE records the failure without returning, so the state checks and the remaining
      // cases still run.
      ADD_FAILURE() << "no exception";
    }
    catch (DataSourceException const& error)
    {
      EXPECT_STREQ(error.Location().FileName(), c.file);
      EXPECT_EQ(error.Location().LineNumber(), c.line);
      EXPECT_STREQ(error.Location().FunctionName(), c.function);
      // Both failures ask for a core dump.
      EXPECT_TRUE(error.CoreRequested());
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    // A failed request leaves the holder unread at revision 0.
    EXPECT_FALSE(holder.ReadOnce());
    EXPECT_EQ(holder.CurrentRevision(), 0u);
  }
}

// Trace: one's first request finds revision 0, so the data is new, fills is 1 and the revision
// becomes 1. Two then finds data that is not new but is not yet up to date for revision 1, so
// fills becomes 2 and the revision stays 1. The repeated requests find both holders up to date, so
// fills stays 2.
TEST(SourcedDataTest, TwoHoldersOfOneSourceFollowTheRevisionProtocol)
{
  auto const source = boost::make_shared<MemorySource>();
  source->data = "first";
  SourcedData<std::string> const one(source);
  SourcedData<std::string> const two(source);

  EXPECT_EQ(one.LatestValue(), "first");
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(two.LatestValue(), "first");
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(two.CurrentRevision(), 1u);
  one.LatestValue();
  two.LatestValue();
  EXPECT_EQ(source->fills, 2);
  EXPECT_TRUE(one.ReadOnce());
  EXPECT_TRUE(two.ReadOnce());
}

TEST(SourcedDataTest, FailedRequestLeavesReadOnceClearAndALaterRequestRetries)
{
  auto const source = boost::make_shared<MemorySource>();
  source->data = "value";
  source->failNext = true;
  SourcedData<std::string> const holder(source);

  // The one-shot failure clears ReadOnce. The retry still sees revision 0, so it fills and
  // succeeds.
  EXPECT_THROW(holder.LatestValue(), DataSourceException);
  EXPECT_FALSE(holder.ReadOnce());
  EXPECT_EQ(holder.LatestValue(), "value");
  EXPECT_TRUE(holder.ReadOnce());
}

TEST(SourcedDataTest, AssignmentSharesTheSourceAndCopiesTheRevision)
{
  auto const source = boost::make_shared<MemorySource>();
  source->data = "value";
  SourcedData<std::string> fetched(source);
  fetched.LatestValue();

  SourcedData<std::string> target;
  // Assignment shares the source pointer and copies the revision and read state. Target is
  // therefore already up to date for revision 1, and its request copies nothing.
  target = fetched;
  EXPECT_EQ(target.Source(), source);
  EXPECT_EQ(target.CurrentRevision(), 1u);
  EXPECT_TRUE(target.ReadOnce());
  EXPECT_EQ(target.LatestValue(), "value");
  EXPECT_EQ(source->fills, 1);  // up to date: nothing filled

  SourcedData<std::string>& self = target;
  // Self-assignment must leave the source and revision unchanged.
  target = self;
  EXPECT_EQ(target.Source(), source);
  EXPECT_EQ(target.CurrentRevision(), 1u);
}

TEST(SourcedDataTest, InitializeSourceRunsTheSourcesHookWhenThereIsASource)
{
  auto const source = boost::make_shared<MemorySource>();
  SourcedData<std::string> holder(source);
  holder.InitializeSource();
  EXPECT_EQ(source->initializations, 1);

  SourcedData<std::string> withoutSource;
  // A holder without a source ignores the call instead of throwing.
  EXPECT_NO_THROW(withoutSource.InitializeSource());
}

// ---------------------------------------------------------------------------------------
// XML forms.

class SourcedDataXmlTest : public ::testing::Test
{
protected:
  // Each test starts with kernel.txt holding "v1" at the fixed write time, in a directory of its
  // own.
  void SetUp() override { WriteFileAt(directory_ / "kernel.txt", "v1", BaseWriteTime); }

  boost::shared_ptr<TextFileSource> KernelSource() const
  {
    // Each call builds a separate source for the same file.
    return boost::make_shared<TextFileSource>(directory_ / "kernel.txt", Archive::Type::DataFile);
  }

  VoSystemTest::SourcedTemporaryDirectory directory_;
};

TEST_F(SourcedDataXmlTest, ExportKeysAreRegistered)
{
  EXPECT_TRUE(VoSystem::RegisterSourcedDataSerialization());
  for (char const* key :
       {"VoSystem::DataSource", "VoSystem::FileSource", "VoSystem::SourcedDataBase"})
  {
    SCOPED_TRACE(key);
    // Each key must resolve to a registered type once registration has run.
    EXPECT_NE(boost::serialization::extended_type_info::find(key), nullptr);
  }
}

TEST_F(SourcedDataXmlTest, HolderOfAFileSourceStoresItsValueAndLoadsAsPersisted)
{
  auto const source = KernelSource();
  SourcedData<std::string> const saved(source);
  saved.LatestValue();

  std::string const document = SaveXml(saved);

  // With a file source, whose IsSerializable is 0 as shown below, the holder stores the value
  // itself instead of the source.
  std::vector<std::string> const expected = {"Object", "SourcedDataBase", "CurrentRevision",
                                             "ReadOnce", "PersistedValue"};
  EXPECT_EQ(ElementNames(document), expected) << document;
  EXPECT_EQ(ElementText(document, "CurrentRevision"), "1");
  EXPECT_EQ(ElementText(document, "ReadOnce"), "1");
  EXPECT_EQ(ElementText(document, "PersistedValue"), "v1");

  // Into a holder without source: the loaded value answers on its own.
  SourcedData<std::string> standalone;
  // Loading into a holder without a source marks it persisted, so LatestValue answers from the
  // stored value.
  LoadXml(document, standalone);
  EXPECT_TRUE(standalone.IsPersisted());
  EXPECT_EQ(standalone.CurrentRevision(), 1u);
  EXPECT_TRUE(standalone.ReadOnce());
  EXPECT_EQ(standalone.LatestValue(), "v1");

  // Into a holder built the same way: it keeps its own source, which still decides.
  auto const otherSource = KernelSource();
  SourcedData<std::string> rebuilt(otherSource);
  LoadXml(document, rebuilt);
  EXPECT_TRUE(rebuilt.IsPersisted());
  EXPECT_EQ(rebuilt.CurrentRevision(), 1u);
  EXPECT_EQ(rebuilt.Source(), otherSource);
  WriteFileAt(directory_ / "kernel.txt", "v2", BaseWriteTime + 5);
  // The rebuilt holder keeps its own source. A newer write time on the file makes that source
  // deliver "v2" in place of the persisted "v1".
  EXPECT_EQ(rebuilt.LatestValue(), "v2");
}

TEST_F(SourcedDataXmlTest, SavingBringsTheValueUpToDateFirst)
{
  auto const source = KernelSource();
  SourcedData<std::string> const neverFetched(source);

  // Saving first fetches the value. A holder that was never read is saved with revision 1 and "v1"
  // after one fill.
  std::string const document = SaveXml(neverFetched);
  EXPECT_EQ(ElementText(document, "PersistedValue"), "v1");
  EXPECT_EQ(ElementText(document, "CurrentRevision"), "1");
  EXPECT_EQ(ElementText(document, "ReadOnce"), "1");
  EXPECT_EQ(source->fills, 1);
}

TEST_F(SourcedDataXmlTest, SavingAHolderWithoutAnyValueRaisesTheHoldersError)
{
  SourcedData<std::string> const empty;
  // With neither a source nor a persisted value, saving fails with the same exception as a request
  // does.
  EXPECT_THROW(SaveXml(empty), DataSourceException);
}

TEST_F(SourcedDataXmlTest, SerializableSourceIsStoredInPlaceOfTheValue)
{
  auto const source = boost::make_shared<MemorySource>();
  source->data = "in memory";
  // Because the source always checks, each of the two requests counts as new. The saved revision
  // is therefore 2.
  source->AlwaysCheckSource(true);
  SourcedData<std::string> const saved(source);
  saved.LatestValue();
  saved.LatestValue();

  std::string const document = SaveXml(saved);
  std::vector<std::string> const names = ElementNames(document);
  EXPECT_EQ(std::count(names.begin(), names.end(), "PersistedValue"), 0) << document;
  EXPECT_NE(document.find("class_name=\"VoSystemTest::MemorySource\""), std::string::npos)
      << document;
  EXPECT_EQ(ElementText(document, "Data"), "in memory");

  auto const receiving = boost::make_shared<MemorySource>();
  SourcedData<std::string> loaded(receiving);
  LoadXml(document, loaded);
  EXPECT_FALSE(loaded.IsPersisted());
  EXPECT_EQ(loaded.CurrentRevision(), 2u);
  EXPECT_TRUE(loaded.ReadOnce());
  // The stored source replaces the one the holder was built with, and it keeps its data, revision
  // and flags.
  ASSERT_NE(loaded.Source(), receiving);  // replaced by the stored source
  auto const restored = boost::dynamic_pointer_cast<MemorySource>(loaded.Source());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->data, "in memory");
  EXPECT_EQ(restored->CurrentRevision(), 2u);
  EXPECT_TRUE(restored->AlwaysCheckSource());
  EXPECT_TRUE(restored->IsSerializable());
}

TEST_F(SourcedDataXmlTest, DocumentWithAStoredSourceDoesNotFitAHolderWithoutOne)
{
  auto const source = boost::make_shared<MemorySource>();
  source->data = "x";
  SourcedData<std::string> const saved(source);
  std::string const document = SaveXml(saved);

  SourcedData<std::string> withoutSource;
  // The stored-source form loads into neither a holder without a source nor one whose source is a
  // file source.
  EXPECT_THROW(LoadXml(document, withoutSource), boost::archive::archive_exception);
  SourcedData<std::string> withFileSource(KernelSource());
  EXPECT_THROW(LoadXml(document, withFileSource), boost::archive::archive_exception);
}

TEST_F(SourcedDataXmlTest, CorruptHolderDocumentsAreArchiveErrors)
{
  auto const source = KernelSource();
  SourcedData<std::string> const saved(source);
  saved.LatestValue();
  std::string const document = SaveXml(saved);
  // If the text to replace is missing, the lambda flags it and returns the document unchanged, so
  // the case cannot pass by accident.
  auto replaced = [&document](std::string const& from, std::string const& to)
  {
    std::string text = document;
    std::size_t const at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };

  struct Case
  {
    char const* what;
    std::string text;
  };
  Case const cases[] = {
      {"truncated", document.substr(0, document.find("<ReadOnce>"))},
      {"renamed element", replaced("<ReadOnce>1</ReadOnce>", "<ReadTwice>1</ReadTwice>")},
      {"unparsable revision", replaced("<CurrentRevision>1<", "<CurrentRevision>one<")},
      {"empty", ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SourcedData<std::string> loaded;
    EXPECT_THROW(LoadXml(c.text, loaded), boost::archive::archive_exception);
  }
}

TEST_F(SourcedDataXmlTest, FileSourceFormRoundTripsAndKeepsTheConstructedArchiveType)
{
  // Registers the path key for the test directory; NoCheck is passed to Set.
  VoSystem::PathRegistry::Instance().Set("VoSystemTest.Path.SourcedXml", directory_.Path(),
                                         VoSystem::SetPathOption::NoCheck);
  auto const source = boost::make_shared<TextFileSource>(
      "VoSystemTest.Path.SourcedXml", "sub\\kernel.txt", Archive::Type::DataFile);
  // The two writes carry different write times, so the two requests raise the revision to 1 and
  // then to 2. The last write time saved is BaseWriteTime.
  WriteFileAt(directory_ / "sub\\kernel.txt", "v1", BaseWriteTime - 10);
  SourcedData<std::string> const holder(source);
  holder.LatestValue();
  WriteFileAt(directory_ / "sub\\kernel.txt", "v2", BaseWriteTime);
  holder.LatestValue();
  source->AlwaysCheckSource(true);

  // The cast makes the archive write FileSource's own form.
  std::string const document = SaveXml(static_cast<FileSource const&>(*source));

  // Path appears twice, once inside RelativeFilePath and once inside AbsoluteFilePath.
  std::vector<std::string> const expected = {
      "Object",           "DataSource", "AlwaysCheckSource",       "CurrentRevision",
      "IsSerializable",   "PathKey",    "RelativeFilePath",        "Path",
      "AbsoluteFilePath", "Path",       "RemoveFileOnDestruction", "LastFileWriteTime"};
  EXPECT_EQ(ElementNames(document), expected) << document;
  EXPECT_EQ(ElementText(document, "AlwaysCheckSource"), "1");
  EXPECT_EQ(ElementText(document, "CurrentRevision"), "2");
  EXPECT_EQ(ElementText(document, "IsSerializable"), "0");
  EXPECT_EQ(ElementText(document, "PathKey"), "VoSystemTest.Path.SourcedXml");
  // ElementText finds the first Path, which is the relative one.
  EXPECT_EQ(ElementText(document, "Path"), "sub/kernel.txt");  // backslashes written as slashes
  EXPECT_EQ(ElementText(document, "RemoveFileOnDestruction"), "0");
  EXPECT_EQ(ElementText(document, "LastFileWriteTime"), std::to_string(BaseWriteTime));

  // Built as Binary, this source keeps that type after loading, because the document does not
  // carry the archive type.
  TextFileSource loaded(Archive::Type::Binary);
  LoadXml(document, static_cast<FileSource&>(loaded));
  EXPECT_TRUE(loaded.AlwaysCheckSource());
  EXPECT_EQ(loaded.CurrentRevision(), 2u);
  EXPECT_FALSE(loaded.IsSerializable());
  EXPECT_EQ(loaded.PathKey(), "VoSystemTest.Path.SourcedXml");
  EXPECT_EQ(loaded.RelativeFilePath(), fs::path("sub/kernel.txt"));
  EXPECT_EQ(loaded.AbsoluteFilePath().string(), (directory_.Path() / "sub/kernel.txt").string());
  EXPECT_EQ(loaded.LastFileWriteTime(), BaseWriteTime);
  EXPECT_EQ(loaded.ArchiveType(), Archive::Type::Binary);  // not stored
}

// A document decides which file a loaded source names, but not that the file is deleted:
// only a source the program built with that duty for that same file keeps it.
TEST_F(SourcedDataXmlTest, LoadedFileSourceDeletesOnlyAFileItWasBuiltToDelete)
{
  fs::path const victim = directory_ / "victim.txt";
  std::string document;
  {
    TextFileSource writer(victim, Archive::Type::Text);
    writer.RemoveFileOnDestruction(true);
    document = SaveXml(static_cast<FileSource const&>(writer));
    // The duty is dropped before the writer is destroyed, because only the saved document needs
    // it.
    writer.RemoveFileOnDestruction(false);
  }
  ASSERT_EQ(ElementText(document, "RemoveFileOnDestruction"), "1");

  struct Case
  {
    char const* what;
    fs::path builtFor;
    bool builtWithDuty;
    bool deleted;
  };
  Case const cases[] = {
      {"built without the duty", directory_ / "other.txt", false, false},
      {"built with the duty for another file", directory_ / "other.txt", true, false},
      {"built with the duty for that file", victim, true, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The victim file is rewritten before each case because the last case deletes it.
    WriteFileAt(victim, "precious", BaseWriteTime);
    {
      TextFileSource loaded(c.builtFor, Archive::Type::Text);
      loaded.RemoveFileOnDestruction(c.builtWithDuty);
      LoadXml(document, static_cast<FileSource&>(loaded));
      EXPECT_EQ(loaded.AbsoluteFilePath(), victim);
      EXPECT_EQ(loaded.RemoveFileOnDestruction(), c.deleted);
    }
    // The file is gone only when the loaded source was built with the duty for that same file.
    EXPECT_EQ(fs::exists(victim), !c.deleted);
  }
}

}  // namespace
