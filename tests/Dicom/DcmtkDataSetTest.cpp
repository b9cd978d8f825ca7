// The DCMTK adapter: element replacement, arrays, multi-valued texts, sequences, and the
// DICOM files it saves and loads, as pydicom and dcmdump read them.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Dicom/DataSet.h"
#include "Dicom/ElementText.h"
#include "support/DicomReaders.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::InsertPolicy;
using VoDicom::VRType;
using VoDicomTest::ReadWithPydicom;
using VoDicomTest::Text;

// The two UIDs a Part 10 file needs in its meta information.
void AddIdentity(DataSet const& dataSet, std::string const& instance)
{
  dataSet.Insert<std::string>(0x0008, 0x0016, std::string("1.2.840.10008.5.1.4.1.1.7"),
                              InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0008, 0x0018, instance, InsertPolicy::Always);
}

TEST(DcmtkDataSetTest, InsertsReplaceAndEmptyValuesFollowThePolicy)
{
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string("First"), InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string("Second"), InsertPolicy::Always);
  EXPECT_EQ("Second", Text(dataSet, 0x0010, 0x0010));
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string(), InsertPolicy::SkipEmpty);
  EXPECT_EQ("Second", Text(dataSet, 0x0010, 0x0010));
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string(), InsertPolicy::Always);
  EXPECT_EQ("", Text(dataSet, 0x0010, 0x0010));
}

TEST(DcmtkDataSetTest, ArraysAndMultipleValues)
{
  DataSet const dataSet;
  float const position[] = {1.0f, 0.0f, 0.0f};
  dataSet.Insert<float>(0x0018, 0x2043, position, 2, InsertPolicy::Always);
  dataSet.Insert<VRType::OF, float>(0x0018, 0x1638, position, 3, InsertPolicy::Always);
  std::vector<float> floats;
  EXPECT_TRUE(dataSet.Get(floats, 0x0018, 0x2043));
  EXPECT_EQ((std::vector<float>{1.0f, 0.0f}), floats);
  EXPECT_TRUE(dataSet.Get(floats, 0x0018, 0x1638));
  EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 0.0f}), floats);

  // Several text values come back joined by backslashes.
  dataSet.Insert<std::string>(0x0020, 0x0037, std::string("1\\0\\0"), InsertPolicy::Always);
  EXPECT_EQ("1\\0\\0", Text(dataSet, 0x0020, 0x0037));

  unsigned short const matrix[] = {0, 256, 128, 0};
  dataSet.Insert<VRType::US, unsigned short>(0x0018, 0x1310, matrix, 4, InsertPolicy::Always);
  std::vector<unsigned short> words;
  EXPECT_TRUE(dataSet.Get(words, 0x0018, 0x1310));
  EXPECT_EQ((std::vector<unsigned short>{0, 256, 128, 0}), words);

  char const bytes[] = {'a', '\0', 'b', 'c'};
  dataSet.Insert<VRType::OB, char>(0x0043, 0x102A, bytes, 4, InsertPolicy::Always);
  std::vector<char> read;
  EXPECT_TRUE(dataSet.Get(read, 0x0043, 0x102A));
  EXPECT_EQ((std::vector<char>{'a', '\0', 'b', 'c'}), read);
  // DICOM values have even lengths: DCMTK pads an odd byte block with a zero.
  dataSet.Insert<VRType::OB, char>(0x0043, 0x102A, bytes, 3, InsertPolicy::Always);
  EXPECT_TRUE(dataSet.Get(read, 0x0043, 0x102A));
  EXPECT_EQ((std::vector<char>{'a', '\0', 'b', '\0'}), read);

  // An absent tag empties the vector it was asked to fill.
  std::vector<short> stale{1, 2, 3};
  EXPECT_FALSE(dataSet.Get(stale, 0x0028, 0x1050));
  EXPECT_TRUE(stale.empty());
  std::string kept = "kept";
  EXPECT_FALSE(dataSet.Get(kept, 0x0028, 0x1050));
  EXPECT_EQ("kept", kept);
}

TEST(DcmtkDataSetTest, SavedFileIsPart10AsOutsideReadersSeeIt)
{
  VoTest::TempDirectory const directory;
  DataSet const dataSet;
  AddIdentity(dataSet, "1.2.3.4.1");
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string("Doe^Jane"), InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0009, 0x1002, std::string("private"), InsertPolicy::Always);
  dataSet.Insert<VRType::DS, float>(0x0018, 0x0050, 2.5f, InsertPolicy::Always);
  dataSet.Insert<VRType::IS, int>(0x0020, 0x0013, -5, InsertPolicy::Always);
  dataSet.Insert<short>(0x0009, 0x1005, static_cast<short>(-9), InsertPolicy::Always);
  float const position[] = {1.5f, -2.0f};
  dataSet.Insert<float>(0x0018, 0x2043, position, 2, InsertPolicy::Always);
  dataSet.Insert(0x0008, 0x1140, 0x0008, 0x1155, "1.2.3", 2);
  dataSet.Insert<std::string>(0x0008, 0x1030, std::string(), InsertPolicy::Always);
  boost::filesystem::path const file = directory / "saved.dcm";
  dataSet.Save(file);

  auto const values = ReadWithPydicom(
      file, {"0002,0002", "0002,0003", "0002,0010", "0010,0010", "0009,1002", "0018,0050",
             "0020,0013", "0009,1005", "0018,2043", "0008,1140", "0008,1030"});
  EXPECT_EQ("UI 1.2.840.10008.5.1.4.1.1.7", values.at("0002,0002"));
  EXPECT_EQ("UI 1.2.3.4.1", values.at("0002,0003"));
  EXPECT_EQ("UI 1.2.840.10008.1.2.1", values.at("0002,0010"));  // explicit VR little endian
  EXPECT_EQ("PN Doe^Jane", values.at("0010,0010"));
  EXPECT_EQ("LO private", values.at("0009,1002"));
  EXPECT_EQ("DS 2.500000", values.at("0018,0050"));
  EXPECT_EQ("IS -5", values.at("0020,0013"));
  EXPECT_EQ("SS -9", values.at("0009,1005"));
  EXPECT_EQ("FL 1.5\\-2.0", values.at("0018,2043"));
  EXPECT_EQ("SQ items=3", values.at("0008,1140"));
  EXPECT_EQ("LO ", values.at("0008,1030"));

  VoDicomTest::Listing const listing = VoDicomTest::Dcmdump(file);
  EXPECT_EQ(0, listing.exitCode) << listing.text;
  EXPECT_THAT(listing.text, ::testing::HasSubstr("(0010,0010) PN [Doe^Jane]"));
  EXPECT_THAT(listing.text, ::testing::HasSubstr("(0008,1155) UI [1.2.3]"));
  // Nothing but the file is left in the directory.
  EXPECT_EQ(std::vector<std::string>{"saved.dcm"}, VoTest::ListTree(directory.Path()));
}

TEST(DcmtkDataSetTest, ResavedFileTakesTheNewInstanceUid)
{
  VoTest::TempDirectory const directory;
  DataSet const dataSet;
  AddIdentity(dataSet, "1.2.3.4.1");
  dataSet.Save(directory / "a.dcm");
  dataSet.Insert<std::string>(0x0008, 0x0018, std::string("1.2.3.4.2"), InsertPolicy::Always);
  dataSet.Save(directory / "a.dcm");
  EXPECT_EQ("UI 1.2.3.4.2", ReadWithPydicom(directory / "a.dcm", {"0002,0003"}).at("0002,0003"));
}

TEST(DcmtkDataSetTest, LoadReplacesTheContentAndKeepsEveryElement)
{
  VoTest::TempDirectory const directory;
  DataSet const written;
  AddIdentity(written, "1.2.3.4.5");
  std::vector<unsigned short> pixels(64 * 64);
  for (std::size_t i = 0; i < pixels.size(); ++i)
  {
    pixels[i] = static_cast<unsigned short>(i);
  }
  // Large enough for the deferred loading of values above 4096 bytes.
  written.Insert<unsigned short>(0x7FE0, 0x0010, pixels.data(), pixels.size(),
                                 InsertPolicy::Always);
  written.Insert<std::string>(0x0019, 0x1010, std::string("private"), InsertPolicy::Always);
  written.Save(directory / "in.dcm");

  DataSet const loaded;
  loaded.Insert<std::string>(0x0010, 0x0010, std::string("Gone"), InsertPolicy::Always);
  loaded.Load(directory / "in.dcm");
  EXPECT_EQ("<absent>", Text(loaded, 0x0010, 0x0010));
  EXPECT_EQ("private", Text(loaded, 0x0019, 0x1010));
  // Saving over the file it was loaded from keeps the deferred pixels.
  loaded.Save(directory / "in.dcm");
  std::vector<unsigned short> read;
  DataSet const again;
  again.Load(directory / "in.dcm");
  EXPECT_TRUE(again.Get(read, 0x7FE0, 0x0010));
  EXPECT_EQ(pixels, read);
}

TEST(DcmtkDataSetTest, FileFailuresThrowWithTheirTexts)
{
  VoTest::TempDirectory const directory;
  DataSet const dataSet;
  boost::filesystem::path const missing = directory / "no \"such\" file.dcm";
  EXPECT_EQ(
      "Could not read Dicom file [\"" + (directory / "no &\"such&\" file.dcm").string() + "\"]",
      VoTest::ErrorOf<std::runtime_error>([&] { dataSet.Load(missing); }));
  VoTest::WriteFile(directory / "text.dcm", "not a DICOM file at all");
  dataSet.Insert<std::string>(0x0010, 0x0010, std::string("Kept"), InsertPolicy::Always);
  EXPECT_THAT(VoTest::ErrorOf<std::runtime_error>([&] { dataSet.Load(directory / "text.dcm"); }),
              ::testing::StartsWith("Could not read Dicom file ["));
  EXPECT_EQ("Kept", Text(dataSet, 0x0010, 0x0010));  // nothing half-read replaced it

  // The save names the file and the system's reason after the fixed text.
  AddIdentity(dataSet, "1.2.3.4.6");
  boost::filesystem::path const absent = directory / "none" / "a.dcm";
  EXPECT_EQ("Cannot save the File! [" + absent.string() + "]: No such file or directory",
            VoTest::ErrorOf<std::runtime_error>([&] { dataSet.Save(absent); }));
  // A directory in the way: nothing half-written stays beside it.
  boost::filesystem::create_directory(directory / "taken.dcm");
  EXPECT_EQ("Cannot save the File! [" + (directory / "taken.dcm").string() + "]: Is a directory",
            VoTest::ErrorOf<std::runtime_error>([&] { dataSet.Save(directory / "taken.dcm"); }));
  EXPECT_EQ((std::vector<std::string>{"taken.dcm", "text.dcm"}),
            VoTest::ListTree(directory.Path()));
}

// In a process of its own whose files may not grow beyond 64 KiB (SIGXFSZ ignored, so that
// the write fails with EFBIG as on a full disk): a save that needs more fails naming the file
// and the reason, keeps the earlier file at the target as it was and leaves no temporary file.
// 0 on success; the failure on standard error otherwise.
int CheckSaveBeyondTheFileSizeLimit(boost::filesystem::path const& directory)
{
  boost::filesystem::path const target = directory / "image.dcm";
  DataSet const dataSet;
  AddIdentity(dataSet, "1.2.3.4.7");
  dataSet.Save(target);
  std::string const earlier = VoTest::ReadFile(target);
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit const limit = {64 << 10, 64 << 10};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
  {
    std::fprintf(stderr, "setrlimit failed\n");
    return 1;
  }
  std::vector<unsigned char> const pixels(100000, 7);
  dataSet.Insert<VRType::OB, unsigned char>(0x7FE0, 0x0010, pixels.data(), pixels.size(),
                                            InsertPolicy::Always);
  std::string const message = VoTest::ErrorOf<std::runtime_error>([&] { dataSet.Save(target); });
  std::fprintf(stderr, "%s\n", message.c_str());
  if (message != "Cannot save the File! [" + target.string() + "]: File too large")
  {
    return 2;
  }
  if (VoTest::ReadFile(target) != earlier)
  {
    return 3;
  }
  return VoTest::ListTree(directory) == std::vector<std::string>{"image.dcm"} ? 0 : 4;
}

TEST(DcmtkDataSetDeathTest, SaveBeyondTheFileSizeLimitKeepsTheEarlierFile)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  VoTest::TempDirectory const directory;
  EXPECT_EXIT(std::exit(CheckSaveBeyondTheFileSizeLimit(directory.Path())),
              ::testing::ExitedWithCode(0), "File too large");
}

TEST(DcmtkDataSetTest, DecimalStringsKeepTheirMostSignificantDigitsInSixteenCharacters)
{
  VoTest::TempDirectory const directory;
  DataSet const dataSet;
  AddIdentity(dataSet, "1.2.3.4.9");
  // Slice Location by the dictionary's DS, a private DS with the VR given, a DS inside a
  // sequence item, and a multi-valued DS whose short values stay as they are.
  dataSet.Insert<std::string>(0x0020, 0x1041, std::string("1000000000.000000"),
                              InsertPolicy::Always);
  dataSet.Insert<VRType::DS, float>(0x0043, 0x100B, -2.5e9f, InsertPolicy::Always);
  dataSet.Insert(0x0008, 0x1140, 0x0018, 0x0050, "1234567890.123456", 0);
  dataSet.Insert<std::string>(0x0020, 0x0032, std::string("1.5\\-12345678901234.5678\\0"),
                              InsertPolicy::Always);
  EXPECT_EQ("1000000000", Text(dataSet, 0x0020, 0x1041));
  EXPECT_EQ("-2500000000", Text(dataSet, 0x0043, 0x100B));
  std::string item;
  EXPECT_TRUE(dataSet.Get(item, 0x0008, 0x1140, 0x0018, 0x0050, 0));
  EXPECT_EQ("1234567890.12346", item);
  EXPECT_EQ("1.5\\-12345678901235\\0", Text(dataSet, 0x0020, 0x0032));
  boost::filesystem::path const file = directory / "ds.dcm";
  dataSet.Save(file);
  auto const values = ReadWithPydicom(file, {"0020,1041", "0043,100B", "0020,0032"});
  EXPECT_EQ("DS 1000000000", values.at("0020,1041"));
  EXPECT_EQ("DS -2500000000", values.at("0043,100B"));
  EXPECT_EQ("DS 1.5\\-12345678901235\\0", values.at("0020,0032"));
}

TEST(DcmtkDataSetTest, RemoveTakesAnElementOut)
{
  DataSet const dataSet;
  dataSet.Insert<unsigned short>(0x0028, 0x0006, 0, InsertPolicy::Always);
  dataSet.Remove(0x0028, 0x0006);
  unsigned short value = 9;
  EXPECT_FALSE(dataSet.Get(value, 0x0028, 0x0006));
  EXPECT_EQ(9, value);
  dataSet.Remove(0x0028, 0x0006);  // nothing there: nothing to trace
}

// In a process of its own, whose data dictionary path names nothing. 0 on success.
int CheckMissingDictionary()
{
  ::setenv("DCMDICTPATH", "/nonexistent/dicom.dic", 1);
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    if (VoTest::ErrorOf<std::runtime_error>([] { DataSet const dataSet; }) !=
        "No DICOM Dictionary Loaded. Verify DCMTK Dictionary!")
    {
      return 1 + attempt;
    }
  }
  return 0;
}

TEST(DcmtkDataSetDeathTest, MissingDictionaryIsRefusedEveryTime)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(CheckMissingDictionary()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
