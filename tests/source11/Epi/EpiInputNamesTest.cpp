// Inputs named as users name them, run as batch scripts run them: every spelling of the input's
// path (a bare name or "./name" in the input's folder, a path through "..", an absolute path, a
// link beside the input) gives the same outputs on both roads; the export folder's record
// knows the scan, not only its file name, so that a working folder reused under one file name
// never gives one scan's images under another's headers, and a renamed archive keeps its
// results; "cfls" that is a link is refused on every road; a Pfile export leaves a
// ScanArchive's folder alone; a failed export leaves no folder that it made.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Utilities/FileDigest.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/ExportRecord.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;

// The program run from the working directory with the input spelled as given.
VoTest::ProcessResult RunFrom(fs::path const& workingDirectory, std::string const& input)
{
  return VoTest::RunProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" --file \"$3\"", "sh",
                             workingDirectory.string(), VO_EPI_RECON_PROGRAM, input});
}

// The files of a folder with the given extension, with their bytes.
std::map<std::string, std::string> FilesEndingIn(fs::path const& folder, std::string const& end)
{
  std::map<std::string, std::string> files;
  for (auto const& file : EpiAppTest::FolderContents(folder))
  {
    if (file.first.size() > end.size() &&
        file.first.compare(file.first.size() - end.size(), end.size(), end) == 0)
    {
      files.insert(file);
    }
  }
  return files;
}

// Compares the DICOM files of two folders, as pydicom reads them: the same file names, and in
// each file every element but the UIDs, dates and times that every run draws anew and the group
// lengths that follow from them (pixel data included). Prints "same" or the first difference.
char const* const SameImagesScript = R"(
import os, sys, pydicom
a, b = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(a))
assert names == sorted(os.listdir(b)), (names, sorted(os.listdir(b)))
assert names, 'no images'
def elements(path):
    ds = pydicom.dcmread(path)
    found = []
    for data in (ds.file_meta, ds):
        for e in data.iterall():
            if e.VR not in ('UI', 'DA', 'TM', 'DT') and e.tag.element != 0:
                found.append((str(e.tag), e.VR, repr(e.value)))
    return found
for name in names:
    x, y = elements(os.path.join(a, name)), elements(os.path.join(b, name))
    for u, v in zip(x, y):
        assert u == v, (name, u, v)
    assert len(x) == len(y), (name, len(x), len(y))
print('same')
)";

std::string SameImages(fs::path const& a, fs::path const& b)
{
  VoTest::ProcessResult const result =
      VoTest::RunPython(SameImagesScript, {a.string(), b.string()});
  return result.exitCode == 0 ? "same" : result.output;
}

// One way of naming the input: the working directory (relative to the test's folder) and the
// input as the user types it, given the input's folder ("scan") and file name.
struct Spelling
{
  char const* what;
  char const* workingDirectory;  // below the test's folder; "" for the root
  std::function<std::string(fs::path const& folder, std::string const& name)> input;
  bool link;  // the input is a symbolic link beside the file, named after the kind
};

std::vector<Spelling> const Spellings = {
    {"bare name", "scan", [](fs::path const&, std::string const& n) { return n; }, false},
    {"./name", "scan", [](fs::path const&, std::string const& n) { return "./" + n; }, false},
    {"../scan/name", "work", [](fs::path const&, std::string const& n) { return "../scan/" + n; },
     false},
    {"absolute", "", [](fs::path const& f, std::string const& n) { return (f / n).string(); },
     false},
    {"a link beside it", "scan", [](fs::path const&, std::string const& n) { return n; }, true},
};

using EpiInputNames = EpiAppTest::EpiAppFixture;

// Every spelling of the input completes the Pfile export and both passes of an archive, with
// the outputs of the absolute spelling in the same folders: the cfl pairs byte for byte, the
// DICOM images but for the UIDs, dates and times of the run.
TEST_F(EpiInputNames, EverySpellingGivesTheOutputsOfTheAbsolutePath)
{
  VoTest::SyntheticEpiScan const pfileScan(EpiAppTest::SmallDiffusionSpec());
  VoTest::SyntheticScanArchive const archiveScan{VoTest::ScanArchiveSpec()};
  fs::path const scan = Dir() / "scan";
  fs::path const archiveFolder = Dir() / "archive";
  fs::path const saved = Dir() / "saved";
  fs::create_directories(Dir() / "work");
  fs::create_directories(saved);
  std::map<std::string, std::string> referenceCfls;
  // The absolute spelling first: its outputs are the reference.
  std::vector<Spelling> order = {Spellings[3]};
  for (std::size_t k = 0; k < Spellings.size(); ++k)
  {
    if (k != 3)
    {
      order.push_back(Spellings[k]);
    }
  }
  for (Spelling const& spelling : order)
  {
    SCOPED_TRACE(spelling.what);
    // Each spelling starts from the inputs alone.
    fs::remove_all(scan);
    fs::remove_all(archiveFolder);
    fs::create_directories(scan);
    fs::create_directories(archiveFolder);
    fs::path const from = Dir() / spelling.workingDirectory;

    // The Pfile export.
    fs::path const pfile = pfileScan.Write(scan);
    std::string pfileName = pfile.filename().string();
    if (spelling.link)
    {
      fs::create_symlink(pfileName, scan / "P77777.7");
      pfileName = "P77777.7";
    }
    VoTest::ProcessResult const exported = RunFrom(from, spelling.input(scan, pfileName));
    ASSERT_EQ(0, exported.exitCode) << exported.output;
    EXPECT_EQ(EpiAppTest::Complete, EpiAppTest::LastLine(exported.output));
    EXPECT_TRUE(fs::exists(scan / "ref.h5"));
    if (from != scan)
    {
      EXPECT_FALSE(fs::exists(from / "cfls")) << "outputs beside the working directory";
    }

    // Both passes of an archive, in a folder of its own.
    fs::path const archive = archiveScan.Write(archiveFolder);
    std::string archiveName = archive.filename().string();
    if (spelling.link)
    {
      fs::create_symlink(archiveName, archiveFolder / "ScanArchive_Link.h5");
      archiveName = "ScanArchive_Link.h5";
    }
    bool const fromWork = spelling.workingDirectory == std::string("work");
    fs::path const archiveFrom = fromWork ? from : archiveFolder;
    std::string const archiveInput =
        fromWork ? "../archive/" + archiveName : spelling.input(archiveFolder, archiveName);
    VoTest::ProcessResult const maps = RunFrom(archiveFrom, archiveInput);
    ASSERT_EQ(0, maps.exitCode) << maps.output;
    EXPECT_TRUE(fs::exists(archiveFolder / "gw_coils.dat"));
    std::map<std::string, std::string> cfls = FilesEndingIn(scan / "cfls", ".cfl");
    for (char const* end : {".hdr"})
    {
      for (auto const& file : FilesEndingIn(scan / "cfls", end))
      {
        cfls.insert(file);
      }
    }
    for (char const* name : {"sens.cfl", "sens.hdr"})
    {
      cfls[name] = VoTest::ReadFile(archiveFolder / "cfls" / name);
    }
    archiveScan.RunScript("res", {(archiveFolder / "cfls" / "res").string()});
    VoTest::ProcessResult const images = RunFrom(archiveFrom, archiveInput);
    ASSERT_EQ(0, images.exitCode) << images.output;
    EXPECT_EQ(EpiAppTest::Complete, EpiAppTest::LastLine(images.output));

    if (referenceCfls.empty())
    {
      referenceCfls = cfls;
      fs::rename(archiveFolder / "dicomImages", saved / "dicomImages");
      continue;
    }
    EXPECT_THAT(EpiAppTest::DifferentFiles(referenceCfls, cfls), testing::IsEmpty());
    EXPECT_EQ("same", SameImages(saved / "dicomImages", archiveFolder / "dicomImages"));
  }
}

class EpiExportRecordRuns : public EpiAppTest::EpiAppFixture
{
protected:
  // The archive written under the given name into the folder (replacing a file of that name).
  static fs::path PutArchive(VoTest::SyntheticScanArchive const& scan, fs::path const& folder,
                             std::string const& name)
  {
    VoTest::TempDirectory const staging("vo-epi-archive-");
    fs::path const written = scan.Write(staging.Path());
    fs::path const path = folder / name;
    fs::copy_file(written, path, fs::copy_options::overwrite_existing);
    return path;
  }

  // Both passes of the archive run from its folder by its bare name; the second's output.
  static VoTest::ProcessResult BothPasses(VoTest::SyntheticScanArchive const& scan,
                                          fs::path const& archive)
  {
    VoTest::ProcessResult const maps = RunFrom(archive.parent_path(), archive.filename().string());
    EXPECT_EQ(0, maps.exitCode) << maps.output;
    scan.RunScript("res", {(archive.parent_path() / "cfls" / "res").string()});
    return RunFrom(archive.parent_path(), archive.filename().string());
  }
};

// A script that copies each archive of an exam into one working folder under one name: the
// second scan's run is refused, naming both files and both scans, and the first scan's series
// stays byte for byte.
TEST_F(EpiExportRecordRuns, AnotherScanUnderTheSameNameIsRefused)
{
  VoTest::ScanArchiveSpec second;
  second.seriesNumber = 6;
  second.obliqueDegrees = 33.3f;
  VoTest::SyntheticScanArchive const scanA{VoTest::ScanArchiveSpec()};
  VoTest::SyntheticScanArchive const scanB(second);
  fs::path const archive = PutArchive(scanA, Dir(), "ScanArchive.h5");
  VoTest::ProcessResult const first = BothPasses(scanA, archive);
  ASSERT_EQ(0, first.exitCode) << first.output;

  PutArchive(scanB, Dir(), "ScanArchive.h5");
  std::map<std::string, std::string> const before = EpiAppTest::FolderContents(Dir());
  VoTest::ProcessResult const refused = RunFrom(Dir(), "ScanArchive.h5");
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  std::string const verdict = EpiAppTest::LastLine(refused.output);
  EXPECT_THAT(verdict, testing::StartsWith("Runtime Exception! "));
  EXPECT_THAT(verdict, testing::HasSubstr("The export folder [./cfls] was made for "
                                          "[./ScanArchive.h5], not for this input "
                                          "[ScanArchive.h5]"));
  EXPECT_THAT(verdict, testing::HasSubstr("ScanArchive scan exam 4711, series 5;"));
  EXPECT_THAT(verdict, testing::HasSubstr("this input is scan exam 4711, series 6."));
  EXPECT_EQ(before, EpiAppTest::FolderContents(Dir()));
}

// The same archive renamed between its passes keeps its results: the image pass says whose
// folder it takes and writes the images of the run under the first name.
TEST_F(EpiExportRecordRuns, TheSameScanRenamedBetweenItsPassesIsTaken)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  VoTest::TempDirectory const unrenamed("vo-epi-app-");
  fs::path const original = PutArchive(scan, unrenamed.Path(), "ScanArchive_A.h5");
  ASSERT_EQ(0, BothPasses(scan, original).exitCode);

  fs::path const archive = PutArchive(scan, Dir(), "ScanArchive_A.h5");
  ASSERT_EQ(0, RunFrom(Dir(), "ScanArchive_A.h5").exitCode);
  scan.RunScript("res", {(Cfls() / "res").string()});
  fs::rename(archive, Dir() / "ScanArchive_B.h5");
  VoTest::ProcessResult const images = EpiAppTest::RunEpiReconOn(Dir() / "ScanArchive_B.h5");
  ASSERT_EQ(0, images.exitCode) << images.output;
  EXPECT_THAT(images.output,
              testing::HasSubstr("The export folder [" + Cfls().string() + "] was made for [" +
                                 (Dir() / "ScanArchive_A.h5").string() +
                                 "], which holds this scan (exam 4711, series 5)"));
  EXPECT_EQ("same", SameImages(unrenamed / "dicomImages", Dir() / "dicomImages"));
}

// Any name that the file system allows is recorded and read back: a name with a line end in it
// takes both passes.
TEST_F(EpiExportRecordRuns, ANameWithALineEndTakesBothPasses)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = PutArchive(scan, Dir(), "ScanArchive_a\nb%.h5");
  VoTest::ProcessResult const images = BothPasses(scan, archive);
  EXPECT_EQ(0, images.exitCode) << images.output;
  EXPECT_TRUE(fs::exists(Dir() / "dicomImages" / "Image_00000.dcm"));
  VoRecon::Epi::ExportRecord const record = VoRecon::Epi::RecordedExportInput(Cfls());
  EXPECT_EQ("ScanArchive_a\nb%.h5", record.fileName);
  EXPECT_THAT(VoTest::ReadFile(Cfls() / "input.txt"),
              testing::HasSubstr("file ScanArchive_a%0Ab%25.h5\n"));
}

// One row of the table of inputs that meet the export folder of an archive after both its
// passes: what is done to the folder, and the input then run.
struct FolderCase
{
  char const* what;
  // Changes the folder, which holds the first archive `first` after both its passes (the
  // archive, "cfls" with its maps, record and result, and "dicomImages"); returns the input.
  std::function<fs::path(fs::path const& folder, fs::path const& first)> make;
  // Empty where the run takes the folder's results; else what its refusal says, "<dir>" standing
  // for the folder.
  std::vector<std::string> refusal;
};

// Replaces the folder's record by the text.
void WriteRecord(fs::path const& folder, std::string const& text)
{
  VoTest::WriteFile(folder / "cfls" / "input.txt", text);
}

// The first scan's record in the folder with its numbers, its content as given.
void RecordScan(fs::path const& first, bool archive,
                boost::optional<VoSystem::FileDigest> const& content)
{
  VoRecon::Epi::ScanIdentity scan;
  scan.archive = archive;
  scan.exam = 4711;
  scan.series = 5;
  VoRecon::Epi::RecordExportInput(first.parent_path() / "cfls", first, scan, content);
}

// Waits until the file system's clock has passed the file's change time, so that the next
// change of the file gives it another change time.
void LetTheChangeTimeMoveOn(fs::path const& file)
{
  boost::optional<VoSystem::FileStamp> const stamp = VoSystem::FileStamp::OfPath(file);
  ASSERT_TRUE(stamp);
  for (;;)
  {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec > stamp->changed)
    {
      return;
    }
    ::usleep(1000);
  }
}

// The same archive under any name, through any link, or moved with its folder, takes the results
// of its first pass; every other input is refused before anything is written, naming both files
// and both scans and what to do, and the first scan's files stay byte for byte: another archive
// of the same numbers without a series UID (another geometry), an archive that differs in one
// byte of its acquisition copied over the first with its modification time ("cp -p"), a Pfile's
// export of the same numbers, records of earlier forms that cannot tell the scans apart, no
// record, and a record that is not one of this program (on both roads).
TEST_F(EpiExportRecordRuns, TheImagePassTakesTheResultsOfItsOwnFileOnly)
{
  VoTest::ScanArchiveSpec const spec;
  VoTest::SyntheticScanArchive const scan(spec);
  fs::path const original = Dir() / "original";
  fs::create_directories(original);
  fs::path const written = scan.Write(original);
  ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(written).exitCode);
  scan.RunScript("res", {(original / "cfls" / "res").string()});
  ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(written).exitCode);
  std::size_t const images = FilesEndingIn(original / "dicomImages", ".dcm").size();
  ASSERT_LT(0u, images);

  auto const pfileExport = [](fs::path const& folder)
  {
    for (fs::directory_iterator entry(folder), end; entry != end; ++entry)
    {
      fs::remove_all(entry->path());
    }
    fs::path const pfile = VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(folder);
    VoTest::ProcessResult const exported = EpiAppTest::RunEpiReconOn(pfile);
    EXPECT_EQ(0, exported.exitCode) << exported.output;
    return pfile;
  };
  std::string const again =
      "Remove [<dir>/cfls] and run this archive's first pass again in "
      "this folder.";
  std::string const notOurs =
      "Cannot read the export folder's record [<dir>/cfls/input.txt]: it "
      "is not a record of this program.";
  // Where the kernel keeps the change time of the test's folder, a record with the file's stamp
  // spares the read (a wrong digest beside it goes unseen); elsewhere the file is read again.
  struct statfs system;
  ASSERT_EQ(0, ::statfs(Dir().c_str(), &system));
  bool const stampTrusted = VoSystem::KernelKeepsChangeTime(static_cast<long>(system.f_type));
  std::vector<std::string> const readAgain = {
      "its file differs from the one that the first pass read (XXH3-128 digest ",
      ", not 00000000000000000000000000000000)."};
  std::string const earlierForm =
      "The export folder's record [<dir>/cfls/input.txt] is of an earlier form, which knows its "
      "input [<dir>/ScanArchive_Synthetic.h5] only by the numbers of its scan (ScanArchive scan "
      "exam 4711, series 5";
  std::string const notByItsBytes =
      "), not by the bytes of its file: it cannot tell whether the folder's results are those of "
      "this input [<dir>/ScanArchive_Synthetic.h5] (scan exam 4711, series 5";
  // A record's values as another user may have written them: escape sequences that clear the
  // terminal and set its title.
  std::string const escapes = "%1B[2J%1B]0;x%07";
  auto const editRecord = [](fs::path const& folder, std::string const& from, std::string const& to)
  {
    std::string record = VoTest::ReadFile(folder / "cfls" / "input.txt");
    std::size_t const at = record.find(from);
    EXPECT_NE(std::string::npos, at) << record;
    record.replace(at, from.size(), to);
    WriteRecord(folder, record);
  };
  std::vector<FolderCase> const cases = {
      {"the same archive copied under another name, the original removed",
       [](fs::path const& folder, fs::path const& first)
       {
         fs::copy_file(first, folder / "ScanArchive_Copy.h5");
         fs::remove(first);
         return folder / "ScanArchive_Copy.h5";
       },
       {}},
      {"hard-linked under another name",
       [](fs::path const& folder, fs::path const& first)
       {
         fs::create_hard_link(first, folder / "ScanArchive_Link.h5");
         return folder / "ScanArchive_Link.h5";
       },
       {}},
      {"a symbolic link beside it",
       [](fs::path const& folder, fs::path const& first)
       {
         fs::create_symlink(first.filename(), folder / "ScanArchive_Link.h5");
         return folder / "ScanArchive_Link.h5";
       },
       {}},
      {"renamed",
       [](fs::path const& folder, fs::path const& first)
       {
         fs::rename(first, folder / "ScanArchive_Renamed.h5");
         return folder / "ScanArchive_Renamed.h5";
       },
       {}},
      {"moved with its folder",
       [](fs::path const& folder, fs::path const& first)
       {
         fs::path const moved = folder.string() + "_moved";
         fs::rename(folder, moved);
         return moved / first.filename();
       },
       {}},
      {"the record's stamp is the file's: read again only where the kernel keeps no change time",
       [](fs::path const&, fs::path const& first)
       {
         RecordScan(first, true,
                    VoSystem::FileDigest(std::string(32, '0'), VoSystem::FileStamp::OfPath(first)));
         return first;
       },
       stampTrusted ? std::vector<std::string>() : readAgain},
      {"a record whose file name holds escape sequences: printed escaped",
       [&](fs::path const& folder, fs::path const& first)
       {
         editRecord(folder, "file ScanArchive_Synthetic.h5", "file ScanArchive_" + escapes + ".h5");
         return first;
       },
       {}},
      {"a record whose series UID holds escape sequences: printed escaped",
       [&](fs::path const& folder, fs::path const& first)
       {
         RecordScan(first, true, VoSystem::FileDigest(std::string(32, '0'), boost::none));
         editRecord(folder, "series-uid \n", "series-uid 1.2" + escapes + "\n");
         return first;
       },
       {"It holds the results of ScanArchive scan exam 4711, series 5, series UID 1.2" + escapes +
        "; this input is scan exam 4711, series 5."}},
      {"a record of the earlier form with the same series UID",
       [](fs::path const& folder, fs::path const& first)
       {
         VoTest::SyntheticScanArchive withUid{VoTest::ScanArchiveSpec()};
         char const uid[] = {0x2b, 0x3b, static_cast<char>(0x95), 0x1b, 0x20};  // 1.2.840.1
         std::memcpy(withUid.Header().Header().rdb_hdr_series.series_uid, uid, sizeof(uid));
         PutArchive(withUid, folder, first.filename().string());
         WriteRecord(folder,
                     "epi-recon export record\nfile ScanArchive_Synthetic.h5\nkind "
                     "ScanArchive\nexam 4711\nseries 5\nseries-uid 1.2.840.1\n");
         return first;
       },
       {earlierForm + ", series UID 1.2.840.1" + notByItsBytes + ", series UID 1.2.840.1). " +
        again}},
      {"another scan of the same numbers without a series UID, another geometry and name",
       [&](fs::path const& folder, fs::path const&)
       {
         VoTest::ScanArchiveSpec other;
         other.obliqueDegrees = 33.3f;
         return PutArchive(VoTest::SyntheticScanArchive(other), folder, "ScanArchive_Other.h5");
       },
       {"The export folder [<dir>/cfls] was made for [<dir>/ScanArchive_Synthetic.h5], not for "
        "this input [<dir>/ScanArchive_Other.h5]: its results are not this scan's. It holds the "
        "results of ScanArchive scan exam 4711, series 5, and this input is scan exam 4711, "
        "series 5 too, but its file differs from the one that the first pass read (XXH3-128 "
        "digest ",
        "Give each ScanArchive a folder of its own, or remove [<dir>/cfls] to start this "
        "archive's first pass."}},
      {"one byte of the acquisition differs, copied over the first with cp -p",
       [&](fs::path const&, fs::path const& first)
       {
         VoTest::TempDirectory const staging("vo-epi-archive-");
         fs::path const changed = staging.Path() / first.filename();
         fs::copy_file(first, changed);
         EpiAppTest::FlipOneAcquisitionByte(changed);
         std::string const a = VoTest::ReadFile(first);
         std::string const b = VoTest::ReadFile(changed);
         EXPECT_EQ(a.size(), b.size());
         EXPECT_EQ(1, std::inner_product(a.begin(), a.end(), b.begin(), 0, std::plus<int>(),
                                         std::not_equal_to<char>()));
         // The record as a first pass keeps it for a file that had long been there: with its
         // stamp, which the copy leaves but for its change time.
         boost::optional<VoSystem::FileStamp> const stamp = VoSystem::FileStamp::OfPath(first);
         RecordScan(first, true,
                    VoSystem::FileDigest(VoSystem::FileDigest::OfFile(first).Hex(), stamp));
         LetTheChangeTimeMoveOn(first);
         struct stat status;
         ::stat(first.c_str(), &status);
         timespec const times[] = {status.st_atim, status.st_mtim};
         ::utimensat(AT_FDCWD, changed.c_str(), times, 0);
         VoTest::ProcessResult const copied =
             VoTest::RunProgram({"/bin/cp", "-p", changed.string(), first.string()});
         EXPECT_EQ(0, copied.exitCode) << copied.output;
         boost::optional<VoSystem::FileStamp> const now = VoSystem::FileStamp::OfPath(first);
         EXPECT_TRUE(now && stamp && now->inode == stamp->inode && now->size == stamp->size &&
                     now->modified == stamp->modified && now->changed != stamp->changed);
         return first;
       },
       {"The export folder [<dir>/cfls] was made for [<dir>/ScanArchive_Synthetic.h5], not for "
        "this input [<dir>/ScanArchive_Synthetic.h5]: its results are not this scan's.",
        "series 5 too, but its file differs from the one that the first pass read"}},
      {"a Pfile's export of the same numbers",
       [&](fs::path const& folder, fs::path const&)
       {
         pfileExport(folder);
         VoTest::ScanArchiveSpec same;
         same.seriesNumber = 3;
         return PutArchive(VoTest::SyntheticScanArchive(same), folder, "ScanArchive_Synthetic.h5");
       },
       {"The export folder [<dir>/cfls] holds the export of the Pfile [<dir>/P",
        "(its record [<dir>/cfls/input.txt]: Pfile scan exam 4711, series 3), not the results "
        "of a ScanArchive's first pass; this input [<dir>/ScanArchive_Synthetic.h5] is "
        "ScanArchive scan exam 4711, series 3."}},
      {"a record that says kind Pfile",
       [](fs::path const&, fs::path const& first)
       {
         RecordScan(first, false, boost::none);
         return first;
       },
       {"The export folder [<dir>/cfls] holds the export of the Pfile "
        "[<dir>/ScanArchive_Synthetic.h5] (its record [<dir>/cfls/input.txt]: Pfile scan exam "
        "4711, series 5)"}},
      {"a record of the earlier form with an empty series UID",
       [](fs::path const& folder, fs::path const& first)
       {
         WriteRecord(folder,
                     "epi-recon export record\nfile ScanArchive_Synthetic.h5\nkind "
                     "ScanArchive\nexam 4711\nseries 5\nseries-uid \n");
         return first;
       },
       {earlierForm + notByItsBytes + "). " + again}},
      {"a record of the oldest form, the file name alone",
       [](fs::path const& folder, fs::path const& first)
       {
         WriteRecord(folder, "ScanArchive_Synthetic.h5\r\n");
         return first;
       },
       {"The export folder's record [<dir>/cfls/input.txt] is of an earlier form that names only "
        "the file [<dir>/ScanArchive_Synthetic.h5], not its scan: it cannot tell whether the "
        "folder's results are those of this input [<dir>/ScanArchive_Synthetic.h5] (scan exam "
        "4711, series 5). " +
        again}},
      {"no record",
       [](fs::path const& folder, fs::path const& first)
       {
         fs::remove(folder / "cfls" / "input.txt");
         return first;
       },
       {"The export folder [<dir>/cfls] holds no record of the input whose first pass made it "
        "([<dir>/cfls/input.txt] does not exist), so its results may be another scan's; this "
        "input [<dir>/ScanArchive_Synthetic.h5] is scan exam 4711, series 5. " +
        again}},
      {"a record whose exam has 19 digits that overflow",
       [](fs::path const& folder, fs::path const& first)
       {
         std::string record = VoTest::ReadFile(folder / "cfls" / "input.txt");
         record.replace(record.find("exam 4711"), 9, "exam 9999999999999999999");
         WriteRecord(folder, record);
         return first;
       },
       {notOurs}},
      {"a Pfile's export whose record's series has 19 digits that overflow",
       [&](fs::path const& folder, fs::path const&)
       {
         fs::path const pfile = pfileExport(folder);
         std::string record = VoTest::ReadFile(folder / "cfls" / "input.txt");
         record.replace(record.find("series 3"), 8, "series 9223372036854775808");
         WriteRecord(folder, record);
         return pfile;
       },
       {notOurs}},
  };
  // What a run prints holds no control character but its line ends, whatever a record holds.
  auto const printable = [](std::string const& output)
  {
    return std::find_if(output.begin(), output.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }) ==
           output.end();
  };
  for (std::size_t n = 0; n < cases.size(); ++n)
  {
    FolderCase const& c = cases[n];
    SCOPED_TRACE(c.what);
    fs::path const folder = Dir() / ("case" + std::to_string(n));
    fs::copy(original, folder, fs::copy_options::recursive);
    fs::path const input = c.make(folder, folder / written.filename());
    if (c.refusal.empty())
    {
      fs::remove_all(input.parent_path() / "dicomImages");
      VoTest::ProcessResult const taken = EpiAppTest::RunEpiReconOn(input);
      EXPECT_EQ(0, taken.exitCode) << taken.output;
      EXPECT_EQ(images, FilesEndingIn(input.parent_path() / "dicomImages", ".dcm").size());
      EXPECT_TRUE(printable(taken.output)) << taken.output;
      continue;
    }
    std::map<std::string, std::string> const before = EpiAppTest::FolderContents(folder);
    VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconOn(input);
    EXPECT_EQ(1, refused.exitCode) << refused.output;
    EXPECT_TRUE(printable(refused.output)) << refused.output;
    std::string const verdict = EpiAppTest::LastLine(refused.output);
    for (std::string text : c.refusal)
    {
      for (std::size_t at = text.find("<dir>"); at != std::string::npos;
           at = text.find("<dir>", at))
      {
        text.replace(at, 5, folder.string());
      }
      EXPECT_THAT(verdict, testing::HasSubstr(text));
    }
    EXPECT_EQ(before, EpiAppTest::FolderContents(folder));
  }
}

// "cfls" as a link, dangling or to another folder, is refused on both roads before anything is
// written, naming where it points; the folder it points to is left as it was.
TEST_F(EpiExportRecordRuns, AnExportFolderThatIsALinkIsRefused)
{
  VoTest::SyntheticScanArchive const archiveScan{VoTest::ScanArchiveSpec()};
  VoTest::SyntheticEpiScan const pfileScan(EpiAppTest::SmallDiffusionSpec());
  for (bool const archive : {true, false})
  {
    for (bool const dangling : {true, false})
    {
      SCOPED_TRACE(std::string(archive ? "archive" : "Pfile") + (dangling ? ", dangling" : ""));
      VoTest::TempDirectory const folder("vo-epi-app-");
      VoTest::TempDirectory const elsewhere("vo-epi-app-");
      fs::path const input =
          archive ? archiveScan.Write(folder.Path()) : pfileScan.Write(folder.Path());
      fs::path const target = dangling ? folder / "gone" : elsewhere / "cfls";
      if (!dangling)
      {
        // Another archive's folder, under the same file name.
        fs::path const other = archiveScan.Write(elsewhere.Path());
        ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(other).exitCode);
      }
      fs::create_symlink(target, folder / "cfls");
      std::map<std::string, std::string> const there = EpiAppTest::FolderContents(elsewhere.Path());
      VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconOn(input);
      EXPECT_EQ(1, refused.exitCode) << refused.output;
      EXPECT_THAT(EpiAppTest::LastLine(refused.output),
                  testing::HasSubstr("The export folder [" + (folder / "cfls").string() +
                                     "] is a symbolic link to [" + target.string() + "]"));
      EXPECT_EQ(there, EpiAppTest::FolderContents(elsewhere.Path()));
      EXPECT_FALSE(fs::exists(folder / "dicomImages"));
      EXPECT_FALSE(fs::exists(folder / "ref.h5"));
    }
  }
}

// A Pfile copied into a ScanArchive's folder after its first pass is refused before it reads
// anything, naming the archive; the archive's folder stays as it was.
TEST_F(EpiExportRecordRuns, APfileLeavesAnArchivesFolderAlone)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = PutArchive(scan, Dir(), "ScanArchive_A.h5");
  ASSERT_EQ(0, RunFrom(Dir(), "ScanArchive_A.h5").exitCode);
  fs::path const pfile = VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(Dir());
  std::map<std::string, std::string> const before = EpiAppTest::FolderContents(Dir());
  VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconOn(pfile);
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  std::string const verdict = EpiAppTest::LastLine(refused.output);
  EXPECT_THAT(verdict, testing::HasSubstr("The export folder [" + Cfls().string() +
                                          "] belongs to the ScanArchive [" + archive.string() +
                                          "]: a ScanArchive needs a folder of its own"));
  EXPECT_THAT(verdict, testing::HasSubstr(pfile.string()));
  EXPECT_EQ(before, EpiAppTest::FolderContents(Dir()));

  // The record's file name as the record holds it, escape sequences and all: escaped.
  std::string record = VoTest::ReadFile(Cfls() / "input.txt");
  record.replace(record.find("file ScanArchive_A.h5"), 21, "file ScanArchive_%1B[2J%07.h5");
  VoTest::WriteFile(Cfls() / "input.txt", record);
  VoTest::ProcessResult const escaped = EpiAppTest::RunEpiReconOn(pfile);
  EXPECT_EQ(1, escaped.exitCode) << escaped.output;
  EXPECT_THAT(EpiAppTest::LastLine(escaped.output),
              testing::HasSubstr("belongs to the ScanArchive [" +
                                 (Dir() / "ScanArchive_%1B[2J%07.h5").string() + "]"));
  EXPECT_EQ(std::string::npos, escaped.output.find('\x1b'));
}

// A failed export removes the export folder that it made; one that was there stays.
TEST_F(EpiExportRecordRuns, AFailedExportLeavesNoFolderItMade)
{
  VoTest::EpiScanSpec spec = EpiAppTest::SmallDiffusionSpec();
  spec.integratedReference = false;  // and no "ref.h5": the export fails reading it
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(Dir());
  VoTest::ProcessResult const failed = EpiAppTest::RunEpiReconOn(pfile);
  EXPECT_EQ(1, failed.exitCode) << failed.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Cfls()))) << failed.output;

  fs::create_directory(Cfls());
  VoTest::WriteFile(Cfls() / "notes.txt", "mine");
  EXPECT_EQ(1, EpiAppTest::RunEpiReconOn(pfile).exitCode);
  EXPECT_EQ("mine", VoTest::ReadFile(Cfls() / "notes.txt"));
}

// What a killed run left of the record is removed with the rest of its temporary files: in the
// export folder and in a first pass's temporary folder. Other files stay.
TEST_F(EpiExportRecordRuns, TheCleanUpRemovesTheRecordsTemporaryFiles)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = PutArchive(scan, Dir(), "ScanArchive_A.h5");
  fs::create_directories(Cfls());
  VoTest::WriteFile(Cfls() / "input.txt.tmp4242_0", "epi-recon export record\n");
  VoTest::WriteFile(Cfls() / "notes.txt", "mine");
  fs::path const pending = Dir() / "cfls.tmp4242_1";
  fs::create_directories(pending);
  VoTest::WriteFile(pending / "input.txt", "ScanArchive_A.h5\n");
  VoTest::WriteFile(pending / "input.txt.tmp4242_2", "");
  VoTest::WriteFile(pending / "sens.hdr", "");
  VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_FALSE(fs::exists(Cfls() / "input.txt.tmp4242_0")) << result.output;
  EXPECT_TRUE(fs::exists(Cfls() / "notes.txt"));
  EXPECT_FALSE(fs::exists(pending)) << result.output;
}

// The record read back: every form, any file name, the digest with and without the file's stamp,
// and the refusals of what is not a record of this program (a number out of range among them),
// named with the reason, never read through a link or waited on as a pipe.
TEST(EpiExportRecord, IsReadBackOrRefused)
{
  VoRecon::Epi::ScanIdentity scan;
  scan.archive = true;
  scan.exam = 4711;
  scan.series = 5;
  scan.seriesUid = "1.2.840.1";
  std::vector<std::string> const names = {
      "ScanArchive_A.h5",     "P00001.7",           "a\nb\r", "50% done \x7f.h5",
      "\xc3\xa9t\xc3\xa9.h5", std::string(255, 'x')};
  // The digest of the file, with a stamp at the ends of its numbers' ranges, or without one.
  VoSystem::FileStamp stamp;
  stamp.device = 18446744073709551615u;
  stamp.inode = 0;
  stamp.size = 1234;
  stamp.modified = -9223372036854775807 - 1;
  stamp.changed = 9223372036854775807;
  std::string const hex = "00112233445566778899aabbccddeeff";
  std::vector<boost::optional<VoSystem::FileStamp>> const stamps = {stamp, boost::none};
  for (std::string const& name : names)
  {
    for (boost::optional<VoSystem::FileStamp> const& kept : stamps)
    {
      SCOPED_TRACE(name + (kept ? ", with a stamp" : ""));
      VoTest::TempDirectory const folder("vo-epi-record-");
      VoRecon::Epi::RecordExportInput(folder.Path(), folder / name, scan,
                                      VoSystem::FileDigest(hex, kept));
      VoRecon::Epi::ExportRecord const record = VoRecon::Epi::RecordedExportInput(folder.Path());
      EXPECT_TRUE(record.present);
      EXPECT_FALSE(record.fileNameOnly);
      EXPECT_FALSE(record.IsEarlierForm());
      EXPECT_EQ(name, record.fileName);
      EXPECT_TRUE(record.scan.archive);
      EXPECT_TRUE(record.scan.SameScan(scan));
      EXPECT_EQ("exam 4711, series 5, series UID 1.2.840.1", record.scan.Text());
      ASSERT_TRUE(record.content);
      EXPECT_EQ(hex, record.content->Hex());
      EXPECT_EQ(bool(kept), bool(record.content->Stamp()));
      EXPECT_TRUE(!kept || *kept == *record.content->Stamp());
    }
  }
  // A Pfile's record holds no digest; a ScanArchive's without one is of the earlier form.
  for (bool const archive : {false, true})
  {
    VoTest::TempDirectory const folder("vo-epi-record-");
    scan.archive = archive;
    VoRecon::Epi::RecordExportInput(folder.Path(), folder / "P00001.7", scan);
    VoRecon::Epi::ExportRecord const record = VoRecon::Epi::RecordedExportInput(folder.Path());
    EXPECT_FALSE(record.content);
    EXPECT_EQ(archive, record.IsEarlierForm());
  }
  // A header's series number may be negative: the record holds it as it does any other.
  {
    VoTest::TempDirectory const folder("vo-epi-record-");
    VoRecon::Epi::ScanIdentity negative = scan;
    negative.series = -3;
    VoRecon::Epi::RecordExportInput(folder.Path(), folder / "P00001.7", negative);
    EXPECT_EQ(-3, VoRecon::Epi::RecordedExportInput(folder.Path()).scan.series);
  }

  struct RecordCase
  {
    char const* what;
    std::function<void(fs::path const&)> make;
    std::string fileName;  // of a record of the older form, or the reason of the refusal
  };
  std::string const notOurs = "it is not a record of this program";
  std::string const head = "epi-recon export record\n";
  std::vector<RecordCase> cases = {
      {"no record", [](fs::path const&) {}, ""},
      {"a file name", [](fs::path const& f) { VoTest::WriteFile(f, "ScanArchive_A.h5\n"); },
       "ScanArchive_A.h5"},
      {"a file name, CR LF", [](fs::path const& f) { VoTest::WriteFile(f, "P00001.7\r\n"); },
       "P00001.7"},
      {"a link", [](fs::path const& f) { fs::create_symlink("elsewhere.txt", f); },
       "it is a symbolic link"},
      {"a pipe", [](fs::path const& f) { ASSERT_EQ(0, ::mkfifo(f.c_str(), 0600)); },
       "it is not a regular file"},
      {"empty", [](fs::path const& f) { VoTest::WriteFile(f, ""); }, notOurs},
      {"a path", [](fs::path const& f) { VoTest::WriteFile(f, "../B.h5\n"); }, notOurs},
      {"two lines", [](fs::path const& f) { VoTest::WriteFile(f, "A.h5\nB.h5\n"); }, notOurs},
      {"too long", [](fs::path const& f) { VoTest::WriteFile(f, std::string(8192, 'a')); },
       notOurs},
      {"no scan",
       [&](fs::path const& f) { VoTest::WriteFile(f, head + "file A.h5\nkind ScanArchive\n"); },
       notOurs},
      {"a bad escape",
       [&](fs::path const& f)
       { VoTest::WriteFile(f, head + "file A%4.h5\nkind Pfile\nexam 1\nseries 2\nseries-uid \n"); },
       notOurs},
      {"a path in the new form",
       [&](fs::path const& f)
       { VoTest::WriteFile(f, head + "file a/b\nkind Pfile\nexam 1\nseries 2\nseries-uid \n"); },
       notOurs},
  };
  // Records of the current form that are malformed in one line.
  std::string const archive = "file A.h5\nkind ScanArchive\n";
  std::string const numbers = "exam 1\nseries 2\nseries-uid \n";
  std::string const digest = "digest xxh3-128 " + hex + "\n";
  std::vector<std::pair<char const*, std::string>> const malformed = {
      {"an exam of 19 digits that overflow",
       archive + "exam 9999999999999999999\nseries 2\nseries-uid \n" + digest},
      {"a series below the range",
       archive + "exam 1\nseries -9223372036854775809\nseries-uid \n" + digest},
      {"a sign alone", archive + "exam -\nseries 2\nseries-uid \n"},
      {"a line of another key", archive + numbers + digest + "foo bar\n"},
      {"a key without a value", archive + numbers + digest + "stamp\n"},
      {"a key twice", archive + numbers + "exam 1\n" + digest},
      {"a negative exam", archive + "exam -4711\nseries 2\nseries-uid \n" + digest},
      {"an exam with leading zeros", archive + "exam 0004711\nseries 2\nseries-uid \n" + digest},
      {"a series with a plus", archive + "exam 1\nseries +2\nseries-uid \n" + digest},
      {"a minus zero", archive + "exam 1\nseries -0\nseries-uid \n" + digest},
      {"a stamp time with leading zeros", archive + numbers + digest + "stamp 1 2 3 04 5\n"},
      {"another kind", "file A.h5\nkind Dicom\n" + numbers},
      {"a digest of another algorithm", archive + numbers + "digest md5 " + hex + "\n"},
      {"a short digest", archive + numbers + "digest xxh3-128 00112233\n"},
      {"a digest in capitals",
       archive + numbers + "digest xxh3-128 00112233445566778899AABBCCDDEEFF\n"},
      {"a digest in a Pfile's record", "file P1.7\nkind Pfile\n" + numbers + digest},
      {"a stamp without a digest", archive + numbers + "stamp 1 2 3 4 5\n"},
      {"a stamp of four numbers", archive + numbers + digest + "stamp 1 2 3 4\n"},
      {"a stamp of six numbers", archive + numbers + digest + "stamp 1 2 3 4 5 6\n"},
      {"a negative inode in the stamp", archive + numbers + digest + "stamp 1 -2 3 4 5\n"},
      {"a device out of range",
       archive + numbers + digest + "stamp 18446744073709551616 2 3 4 5\n"},
      {"two blanks in the stamp", archive + numbers + digest + "stamp 1 2  3 4 5\n"},
  };
  for (auto const& row : malformed)
  {
    std::string const text = head + row.second;
    cases.push_back(
        {row.first, [text](fs::path const& f) { VoTest::WriteFile(f, text); }, notOurs});
  }
  for (RecordCase const& c : cases)
  {
    SCOPED_TRACE(c.what);
    VoTest::TempDirectory const folder("vo-epi-record-");
    fs::path const record = folder / "input.txt";
    c.make(record);
    if (c.fileName.empty() || c.fileName.find('.') != std::string::npos)
    {
      VoRecon::Epi::ExportRecord const read = VoRecon::Epi::RecordedExportInput(folder.Path());
      EXPECT_EQ(!c.fileName.empty(), read.present);
      EXPECT_EQ(!c.fileName.empty(), read.fileNameOnly);
      EXPECT_EQ(c.fileName, read.fileName);
      EXPECT_EQ(c.fileName == "ScanArchive_A.h5", read.IsArchive());
      continue;
    }
    std::string const message = VoTest::MessageOf<std::exception>(
        [&] { VoRecon::Epi::RecordedExportInput(folder.Path()); });
    EXPECT_THAT(message, testing::HasSubstr("[" + record.string() + "]: " + c.fileName));
  }
}

}  // namespace
