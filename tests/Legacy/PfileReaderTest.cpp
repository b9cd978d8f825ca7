// The Pfile reader: revision checks in their order, the frame data offset of every revision,
// header conversion and anonymization, reads from the file and from the cache, closing, and
// writing a Pfile back out.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/PfileReader.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/Pfile/SyntheticPfile.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "Legacy/PfileTestSupport.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::PfileReader;
namespace fs = boost::filesystem;

AnonymizationPolicy ReaderNoAnonymization()
{
  return AnonymizationPolicy(AnonymizationPolicy::None, 0, "", "");
}

// Reads length bytes at offset in the frame data through ReadData. The buffer starts filled with
// 0x7f, so a read that reports success but leaves bytes unwritten still fails the comparison with
// the expected data. A failed read is reported with its offset and length, and the buffer is
// returned anyway.
std::string Read(PfileReader& reader, std::uint64_t offset, std::uint64_t length)
{
  std::string bytes(length, '\x7f');
  EXPECT_TRUE(reader.ReadData(offset, &bytes[0], length)) << offset << " + " << length;
  return bytes;
}

// One supported revision and the header length, in bytes, at which its frame data starts; a reader
// on a file of that revision must report exactly this HeaderSize.
struct RevisionCase
{
  float revision;
  unsigned long headerSize;
};

// Every supported revision, with the header length that places its frame data.
std::vector<RevisionCase> const Revisions = {
    {14.3f, 145908},   {15.001f, 145908}, {16.0f, 145908},   {20.006f, 149788}, {20.007f, 149788},
    {21.001f, 150336}, {24.0f, 157276},   {25.001f, 166172}, {25.002f, 166172}, {25.003f, 167196},
    {25.004f, 216348}, {26.0f, 163868},   {26.001f, 164532}, {26.002f, 213684}, {27.0f, 219828}};

// Each pass writes a raw file of the case's revision, with the 1000 counting bytes after its
// header, under the same name and opens a new reader on it.
TEST(PfileReader, FrameDataFollowsTheHeaderOfTheFilesOwnRevision)
{
  VoTest::TempDirectory directory;
  std::string const data = VoTest::CountingBytes(1000);
  for (RevisionCase const& c : Revisions)
  {
    SCOPED_TRACE(PfileReader::RevisionToString(c.revision));
    fs::path const path = directory / "P00001.7";
    VoTest::WriteRawPfile(path, c.revision, c.headerSize, data);
    PfileReader reader(path, false, ReaderNoAnonymization());
    EXPECT_EQ(c.revision, reader.FileRevision());
    EXPECT_EQ(c.headerSize, reader.HeaderSize());
    EXPECT_EQ(1000u, reader.DataSize());
    EXPECT_EQ(data.substr(0, 10), Read(reader, 0, 10));
    // Bytes 990 to 999 are the last ten: 990 + 10 = 1000 = DataSize. A header offset wrong by one
    // byte would move this read past the data's end or onto other bytes.
    EXPECT_EQ(data.substr(990), Read(reader, 990, 10));
    // Every header reaches the current layout, whatever its revision.
    std::vector<unsigned char> header(sizeof(_POOL_HEADER), 0xAB);
    // The buffer is filled with 0xAB first, so first four bytes that ReadHeader left unwritten
    // cannot read back as 27.0.
    reader.ReadHeader(*reinterpret_cast<_POOL_HEADER*>(header.data()));
    float revision;
    // The revision is copied out with memcpy because a byte vector gives no alignment for a float.
    std::memcpy(&revision, header.data(), sizeof(revision));
    EXPECT_EQ(27.0f, revision);
  }
}

// Opening is refused at the first failing check, in this order: the file must open, a given target
// revision must be supported, the file's first four bytes must be a supported revision, and the
// file must hold the whole header of that revision.
TEST(PfileReader, ConstructionChecksRunInOrder)
{
  VoTest::TempDirectory directory;
  fs::path const missing = directory / "P00002.7";
  EXPECT_EQ("Recon error occurred: Failed open Pfile " + missing.string() +
                ".: No such file or directory",
            VoTest::MessageOf<VoTest::ReconException>(
                [&] { PfileReader(missing, false, ReaderNoAnonymization()); }));

  fs::path const future = directory / "P00003.7";
  // 27.5 is no supported revision, so the same file fails as a target and as the file's own
  // revision.
  VoTest::WriteRawPfile(future, 27.5f, 219828, "");
  // The target is checked before the file's revision is read.
  EXPECT_EQ("Recon error occurred: Unsupported target revision 27.500000",
            VoTest::MessageOf<VoTest::ReconException>(
                [&] { PfileReader(future, false, ReaderNoAnonymization(), 27.5f); }));
  // Without a target argument the reader goes on to the file's first four bytes, and the message
  // names the path.
  EXPECT_EQ("Recon error occurred: Unsupported Pfile revision 27.500000 [" + future.string() +
                "]: its first four bytes are no header revision this program reads.",
            VoTest::MessageOf<VoTest::ReconException>(
                [&] { PfileReader(future, false, ReaderNoAnonymization()); }));
  // Each of these refusals asks for a core image.
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { PfileReader(missing, false, ReaderNoAnonymization()); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { PfileReader(future, false, ReaderNoAnonymization(), 27.5f); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { PfileReader(future, false, ReaderNoAnonymization()); }));

  // Revision 24.0 needs a 157276-byte header, as the table above gives, but this file was written
  // with a header length of 1000 and no data. The message must name the path, the needed length
  // and the 1000, in whatever wording.
  fs::path const shortFile = directory / "P00004.7";
  VoTest::WriteRawPfile(shortFile, 24.0f, 1000, "");
  std::string const error = VoTest::MessageOf<VoTest::ReconException>(
      [&] { PfileReader(shortFile, false, ReaderNoAnonymization()); });
  EXPECT_NE(std::string::npos, error.find(shortFile.string())) << error;
  EXPECT_NE(std::string::npos, error.find("157276")) << error;
  EXPECT_NE(std::string::npos, error.find("1000")) << error;
}

// What the path names is told before a revision is looked for; any other file gets the revision
// message with its path.
TEST(PfileReader, InputsThatAreNoPfileAreNamed)
{
  VoTest::TempDirectory directory;
  fs::path const empty = directory / "empty.7";
  VoTest::WriteFile(empty, "");
  fs::path const folder = directory / "folder.7";
  fs::create_directories(folder);
  fs::path const pipe = directory / "pipe.7";
  // The pipe case below needs the FIFO, so the test stops here if it cannot be made.
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  fs::path const noise = directory / "noise.7";
  // Bytes from a linear congruential generator with the fixed seed 12345, so the noise file is the
  // same on every run. Each byte is bits 24 to 31 of the state.
  std::string bytes(100000, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes)
  {
    // The multiplier and increment are those of the common C-library rand generator. The uint32_t
    // arithmetic wraps modulo 2^32.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  // A first word near 1e37, as random bytes give, and never a revision.
  bytes[3] = '\x7c';
  VoTest::WriteFile(noise, bytes);
  fs::path const tiny = directory / "tiny.7";
  // A one-byte file holds fewer than the four bytes of a revision. The expected message shows it
  // reported as revision 0.000000, not as a failed read.
  VoTest::WriteFile(tiny, "P");

  struct Case
  {
    fs::path path;
    std::string expected;  // the message's start; "@" stands for the path
  };
  Case const cases[] = {
      {empty, "Recon error occurred: Pfile [@] is empty."},
      {folder, "Recon error occurred: Pfile [@] is a directory."},
      // A named pipe is refused without waiting for a writer.
      {pipe, "Recon error occurred: Pfile [@] is not a regular file."},
      {"/dev/null", "Recon error occurred: Pfile [@] is not a regular file."},
      {noise, "Recon error occurred: Unsupported Pfile revision "},
      {tiny,
       "Recon error occurred: Unsupported Pfile revision 0.000000 [@]: its first four "
       "bytes are no header revision this program reads."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.path.string());
    std::string expected = c.expected;
    // Only the first '@' is replaced by the path. The noise case has none because its printed
    // revision comes from random bytes.
    std::size_t const at = expected.find('@');
    if (at != std::string::npos)
    {
      expected.replace(at, 1, c.path.string());
    }
    std::string const error = VoTest::MessageOf<VoTest::ReconException>(
        [&] { PfileReader(c.path, false, ReaderNoAnonymization()); });
    // Only the start of the message is compared, so the noise case passes whatever revision it
    // prints. The next line still requires the bracketed path in every message.
    EXPECT_EQ(expected, error.substr(0, expected.size())) << error;
    EXPECT_NE(std::string::npos, error.find("[" + c.path.string() + "]")) << error;
  }
  // Bad input asks for no core image.
  EXPECT_EQ("no core", VoTest::CoreRequestOf<VoTest::ReconException>(
                           [&] { PfileReader(empty, false, ReaderNoAnonymization()); }));
}

// A file SyntheticPfile writes at revision 27.0 needs no conversion. The header length is 219828,
// the data size is the pass bytes, and ReadHeader returns the header bytes unchanged.
TEST(PfileReader, CurrentRevisionHeaderIsReadAsWritten)
{
  VoTest::TempDirectory directory;
  VoTest::PfileLayout layout;
  VoTest::SyntheticPfile pfile(layout);
  fs::path const path = pfile.Write(directory.Path()).at(0);
  PfileReader reader(path, false, ReaderNoAnonymization());
  EXPECT_EQ(219828u, reader.HeaderSize());
  EXPECT_EQ(pfile.PassBytes(), reader.DataSize());
  std::vector<unsigned char> header(sizeof(_POOL_HEADER));
  reader.ReadHeader(*reinterpret_cast<_POOL_HEADER*>(header.data()));
  EXPECT_TRUE(header == pfile.HeaderBytes(27.0f));
}

TEST(PfileReader, OlderRevisionsConvertTheirFields)
{
  if (!VoTest::ConversionStepsLanded())
  {
    GTEST_SKIP() << "the conversion steps from older revisions carry no fields yet";
  }
  VoTest::TempDirectory directory;
  VoTest::PfileLayout layout;
  // Six samples and three channels are values each conversion must carry over. Three channels read
  // back as stop_rcv 2, with receivers numbered from 0.
  layout.xRes = 6;
  layout.channels = 3;
  VoTest::SyntheticPfile pfile(layout);
  for (float revision : {26.002f, 25.004f, 25.003f, 25.002f, 24.0f})
  {
    SCOPED_TRACE(PfileReader::RevisionToString(revision));
    fs::path const path = pfile.Write(directory.Path(), revision).at(0);
    PfileReader reader(path, false, ReaderNoAnonymization());
    std::vector<unsigned char> bytes(sizeof(_POOL_HEADER));
    _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
    reader.ReadHeader(header);
    EXPECT_EQ(6, header.rdb_hdr_rec.rdb_hdr_da_xres);
    EXPECT_EQ(2, header.rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv);
    // The pass size is copied to a local first. EXPECT_EQ binds its arguments by reference, and a
    // reference cannot bind to a packed member.
    std::uint64_t const passSize = header.rdb_hdr_rec.rdb_hdr_raw_pass_size;  // packed member
    EXPECT_EQ(pfile.PassBytes(), passSize);
    EXPECT_EQ(2, header.rdb_hdr_data_acq_tab[1].slice_in_pass);
    EXPECT_EQ(4711, header.rdb_hdr_exam.ex_no);
    EXPECT_EQ(3, header.rdb_hdr_series.se_no);
  }
}

// A reader with target 24.0 converts a 26.002 file up to the current 27.0 and has no step back
// down. ReadHeader therefore refuses, names both revisions and asks for a core image.
TEST(PfileReader, DowngradedHeaderCannotBeRead)
{
  VoTest::TempDirectory directory;
  VoTest::SyntheticPfile pfile{VoTest::PfileLayout()};
  fs::path const newer = pfile.Write(directory.Path(), 26.002f).at(0);
  PfileReader reader(newer, false, ReaderNoAnonymization(), 24.0f);
  // The header is read into raw heap bytes of its size. The delete at the end casts back to
  // unsigned char* so that it matches this new[].
  _POOL_HEADER* header = reinterpret_cast<_POOL_HEADER*>(new unsigned char[sizeof(_POOL_HEADER)]);
  EXPECT_EQ(
      "Recon error occurred: Cannot read header. This PfileReader was created for revision "
      "24.000000, the current revision is 27.000000.",
      VoTest::MessageOf<VoTest::ReconException>([&] { reader.ReadHeader(*header); }));
  EXPECT_EQ("core",
            VoTest::CoreRequestOf<VoTest::ReconException>([&] { reader.ReadHeader(*header); }));

  // No step leads down from 27.0: such a file keeps its header and stays readable.
  fs::path const current = pfile.Write(directory.Path(), 27.0f).at(0);
  PfileReader kept(current, false, ReaderNoAnonymization(), 24.0f);
  EXPECT_NO_THROW(kept.ReadHeader(*header));
  EXPECT_EQ(27.0f, header->rdb_hdr_rec.rdb_hdr_rdbm_rev);
  delete[] reinterpret_cast<unsigned char*>(header);
}

TEST(PfileReader, HeaderIsAnonymizedOnlyWhenThePolicyAsks)
{
  VoTest::TempDirectory directory;
  VoTest::SyntheticPfile pfile{VoTest::PfileLayout()};
  fs::path const path = pfile.Write(directory.Path()).at(0);
  std::vector<unsigned char> bytes(sizeof(_POOL_HEADER));
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
  struct Case
  {
    AnonymizationPolicy policy;
    std::string name;
  };
  // A None policy with an empty name keeps the stored name. A None policy with a name puts that
  // name in. A Partial policy gives "ANON" followed by the exam number 4711.
  Case const cases[] = {
      {AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""), "PATIENT^NAME"},
      {AnonymizationPolicy(AnonymizationPolicy::None, 0, "", "DOE^JOHN"), "DOE^JOHN"},
      {AnonymizationPolicy(AnonymizationPolicy::Partial, 0, "", ""), "ANON4711"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    PfileReader reader(path, false, c.policy);
    reader.ReadHeader(header);
    EXPECT_EQ(c.name, std::string(header.rdb_hdr_exam.patnameff));
    // The held header is never changed: a second read starts from the file's header again.
    reader.AnonymizationPolicy(ReaderNoAnonymization());
    reader.ReadHeader(header);
    EXPECT_EQ("PATIENT^NAME", std::string(header.rdb_hdr_exam.patnameff));
  }
}

TEST(PfileReader, CachedReadsStayInsideTheDataBlock)
{
  VoTest::TempDirectory directory;
  fs::path const path = directory / "P00005.7";
  std::string const data = VoTest::CountingBytes(64);
  VoTest::WriteRawPfile(path, 27.0f, 219828, data);
  for (bool cached : {false, true})
  {
    SCOPED_TRACE(cached ? "cached" : "from the file");
    PfileReader reader(path, cached, ReaderNoAnonymization());
    std::string buffer(8, 'x');
    // Bytes 60 to 67 run four bytes past the 64 bytes of data, so the read fails. Only the cached
    // reader is checked to leave the buffer untouched.
    EXPECT_FALSE(reader.ReadData(60, &buffer[0], 8));
    if (cached)
    {
      EXPECT_EQ(std::string(8, 'x'), buffer);
    }
    // 56 + 8 = 64 ends exactly at the data's end, so this read succeeds.
    EXPECT_EQ(data.substr(56, 8), Read(reader, 56, 8));
    // ~0 - 2 is 2^64 - 3, and adding the 8 bytes wraps the end to 5 in 64-bit arithmetic. The read
    // must still fail and must not be taken as a read near the start.
    EXPECT_FALSE(reader.ReadData(~std::uint64_t(0) - 2, &buffer[0], 8));
    // A failed read leaves later reads unaffected.
    EXPECT_EQ(data.substr(0, 8), Read(reader, 0, 8));
    reader.CloseFile();
    // After CloseFile a cached reader still answers from memory while a file reader fails;
    // comparing with cached checks both.
    EXPECT_EQ(cached, reader.ReadData(0, &buffer[0], 8));
  }
}

// A read that falls short says why: the end of the file with its size, or the system's error.
TEST(PfileReader, FailedReadsSayWhy)
{
  VoTest::TempDirectory directory;
  fs::path const path = directory / "P00010.7";
  VoTest::WriteRawPfile(path, 27.0f, 219828, VoTest::CountingBytes(64));
  for (bool cached : {false, true})
  {
    SCOPED_TRACE(cached ? "cached" : "from the file");
    PfileReader reader(path, cached, ReaderNoAnonymization());
    // FileSize covers header and data: 219828 + 64 = 219892 bytes.
    EXPECT_EQ(219828u + 64u, reader.FileSize());
    std::string buffer(8, 'x');
    PfileReader::ReadFailure failure;
    // error is preset to -1 so the test shows that ReadData writes it. A 0 means the read ran out
    // of file, not that the system failed.
    failure.error = -1;
    EXPECT_FALSE(reader.ReadData(60, &buffer[0], 8, failure));
    EXPECT_EQ(0, failure.error);
    EXPECT_EQ(219828u + 64u, failure.fileSize);
    failure.error = -1;
    EXPECT_FALSE(reader.ReadData(~std::uint64_t(0) - 2, &buffer[0], 8, failure));
    EXPECT_EQ(0, failure.error);
  }
  // The size is the file's when the read fell short: a file cut after it was opened.
  PfileReader reader(path, false, ReaderNoAnonymization());
  // The file is cut to the header plus 10 bytes after the reader opened it. A read of bytes 8 to
  // 15 then falls short, and the failure reports the size the file has now, 219838.
  fs::resize_file(path, 219828 + 10);
  std::string buffer(8, 'x');
  PfileReader::ReadFailure failure;
  EXPECT_FALSE(reader.ReadData(8, &buffer[0], 8, failure));
  EXPECT_EQ(0, failure.error);
  EXPECT_EQ(219828u + 10u, failure.fileSize);
  reader.CloseFile();
  // After CloseFile the read fails with the system's EBADF, the error for a descriptor that is no
  // longer open.
  EXPECT_FALSE(reader.ReadData(0, &buffer[0], 8, failure));
  EXPECT_EQ(EBADF, failure.error);
}

TEST(PfileReader, HeaderOnlyFileHasNoData)
{
  VoTest::TempDirectory directory;
  fs::path const path = directory / "P00006.7";
  VoTest::WriteRawPfile(path, 27.0f, 219828, "");
  // With only its 219828-byte header the file has no data. A one-byte read at 0 fails, but a
  // zero-byte read at 0 succeeds, since an empty request ends within the data.
  PfileReader reader(path, true, ReaderNoAnonymization());
  EXPECT_EQ(0u, reader.DataSize());
  char byte = 0;
  EXPECT_FALSE(reader.ReadData(0, &byte, 1));
  EXPECT_TRUE(reader.ReadData(0, &byte, 0));
}

// Four threads share one file reader and make 500 reads of 256 bytes each. Every result is
// compared with the expected bytes at its own offset, so bytes that belong to another thread's
// position count as a failure.
TEST(PfileReader, ConcurrentReadsGetTheirOwnBytes)
{
  VoTest::TempDirectory directory;
  fs::path const path = directory / "P00007.7";
  std::string const data = VoTest::CountingBytes(1 << 16);
  VoTest::WriteRawPfile(path, 27.0f, 219828, data);
  PfileReader reader(path, false, ReaderNoAnonymization());
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so the counters need no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back(
        [&, t]
        {
          std::string buffer(256, '\0');
          for (int i = 0; i < 500; ++i)
          {
            // Offsets step by 97 and wrap below 65000; for t = 1 and i = 2 the offset is 9 × 97 =
            // 873. The largest end, 64999 + 256 = 65255, stays inside the 65536 bytes of data, so
            // every read should succeed.
            std::uint64_t const offset = static_cast<std::uint64_t>((i * 4 + t) * 97 % 65000);
            if (!reader.ReadData(offset, &buffer[0], buffer.size()) ||
                buffer != data.substr(offset, buffer.size()))
            {
              ++failures[static_cast<std::size_t>(t)];
            }
          }
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  EXPECT_EQ(std::vector<int>(4, 0), failures);
}

// The source is a revision 24.0 file with a 157276-byte header and 3000 data bytes. It is written
// out once through a file reader and once through a cached one.
TEST(PfileReader, WritesTheHeldHeaderOrGivenBytesBeforeTheData)
{
  VoTest::TempDirectory directory;
  fs::path const source = directory / "P00008.7";
  std::string const data = VoTest::CountingBytes(3000);
  VoTest::WriteRawPfile(source, 24.0f, 157276, data);
  for (bool cached : {false, true})
  {
    SCOPED_TRACE(cached ? "cached" : "from the file");
    PfileReader reader(source, cached, ReaderNoAnonymization());
    fs::path const upgraded = directory / "upgraded.7";
    // Given only a path, WritePfile writes the header converted to 27.0, whose 219828 bytes move
    // the data. The result is 219828 + 3000 bytes and starts with the revision 27.0.
    reader.WritePfile(upgraded);
    std::string const written = VoTest::ReadFile(upgraded);
    ASSERT_EQ(219828u + data.size(), written.size());
    float revision;
    std::memcpy(&revision, written.data(), sizeof(revision));
    EXPECT_EQ(27.0f, revision);
    EXPECT_EQ(data, written.substr(219828));

    fs::path const given = directory / "given.7";
    // Given bytes replace the header entirely: six bytes of "HEADER" and then the data.
    reader.WritePfile(given, "HEADER", 6);
    EXPECT_EQ("HEADER" + data, VoTest::ReadFile(given));
  }
  PfileReader reader(source, false, ReaderNoAnonymization());
  // A path in a directory that does not exist cannot be opened. WritePfile refuses with the path,
  // asks for a core image and leaves no file behind.
  fs::path const nowhere = directory / "no-such-directory" / "P00009.7";
  EXPECT_EQ("Recon error occurred: Failed open file " + nowhere.string() + ".",
            VoTest::MessageOf<VoTest::ReconException>([&] { reader.WritePfile(nowhere); }));
  EXPECT_EQ("core",
            VoTest::CoreRequestOf<VoTest::ReconException>([&] { reader.WritePfile(nowhere); }));
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST(PfileReader, PfileFileNames)
{
  struct Case
  {
    char const* path;
    bool expected;
  };
  // A Pfile name is an uppercase P, five characters and ".7", with any directory before it. A
  // lower-case p, four digits, ".70", another first letter, another extension or the empty path
  // are refused.
  Case const cases[] = {{"P00032.7", true},  {"Pabcde.7", true},  {"/data/P00032.7", true},
                        {"P0032.7", false},  {"p00032.7", false}, {"P00032.70", false},
                        {"X00032.7", false}, {"P00032.8", false}, {"", false}};
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.expected, PfileReader::IsPfileFilePath(c.path)) << c.path;
  }
}

TEST(PfileReader, RevisionCatalogue)
{
  // Support is by exact value, so 15.001 is supported and 15.0 is not. RevisionToString gives
  // three decimals, unlike the six in the error messages.
  EXPECT_EQ(27.0f, PfileReader::CurrentRevision());
  EXPECT_EQ(16u, PfileReader::SupportedRevisions().size());
  EXPECT_TRUE(PfileReader::SupportedRevision(15.001f));
  EXPECT_FALSE(PfileReader::SupportedRevision(15.0f));
  EXPECT_EQ("27.000", PfileReader::RevisionToString(27.0f));
}

}  // namespace
