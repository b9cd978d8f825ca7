// Inputs named as users name them, run as batch scripts run them: every spelling of the input's
// path (a bare name or "./name" in the input's folder, a path through "..", an absolute path, a
// link beside the input) gives the same outputs on both roads; the export folder's record
// knows the scan, not only its file name, so that a working folder reused under one file name
// never gives one scan's images under another's headers, and a renamed archive keeps its
// results; "cfls" that is a link is refused on every road; a Pfile export leaves a
// ScanArchive's folder alone; a failed export leaves no folder that it made.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/RunDirectory.h"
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

// The names of the files that differ between two sets of files (missing ones included).
std::vector<std::string> DifferentFiles(std::map<std::string, std::string> const& a,
                                        std::map<std::string, std::string> const& b)
{
  std::vector<std::string> names;
  for (auto const& file : a)
  {
    auto const other = b.find(file.first);
    if (other == b.end() || other->second != file.second)
    {
      names.push_back(file.first);
    }
  }
  for (auto const& file : b)
  {
    if (a.count(file.first) == 0)
    {
      names.push_back(file.first);
    }
  }
  return names;
}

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
    EXPECT_THAT(DifferentFiles(referenceCfls, cfls), testing::IsEmpty());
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

// A record of the older form (the file name alone, also with a line end of another system) is
// taken as before: the image pass of that file runs, another file's is refused.
TEST_F(EpiExportRecordRuns, ARecordOfTheOlderFormNamesTheFile)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = PutArchive(scan, Dir(), "ScanArchive_A.h5");
  ASSERT_EQ(0, RunFrom(Dir(), "ScanArchive_A.h5").exitCode);
  scan.RunScript("res", {(Cfls() / "res").string()});

  fs::path const other = PutArchive(scan, Dir(), "ScanArchive_B.h5");
  VoTest::WriteFile(Cfls() / "input.txt", "ScanArchive_A.h5\r\n");
  VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconOn(other);
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  EXPECT_THAT(EpiAppTest::LastLine(refused.output),
              testing::HasSubstr("was made for [" + archive.string() + "], not for this input [" +
                                 other.string() + "]: its results are not this scan's. Give"));
  VoTest::ProcessResult const taken = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_EQ(0, taken.exitCode) << taken.output;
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

// The record read back: both forms, any file name, and the refusals of what is not a record of
// this program, named with the reason, never read through a link or waited on as a pipe.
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
  for (std::string const& name : names)
  {
    SCOPED_TRACE(name);
    VoTest::TempDirectory const folder("vo-epi-record-");
    VoRecon::Epi::RecordExportInput(folder.Path(), folder / name, scan);
    VoRecon::Epi::ExportRecord const record = VoRecon::Epi::RecordedExportInput(folder.Path());
    EXPECT_TRUE(record.present);
    EXPECT_FALSE(record.fileNameOnly);
    EXPECT_EQ(name, record.fileName);
    EXPECT_TRUE(record.scan.archive);
    EXPECT_TRUE(record.scan.SameScan(scan));
    EXPECT_EQ("exam 4711, series 5, series UID 1.2.840.1", record.scan.Text());
  }

  struct RecordCase
  {
    char const* what;
    std::function<void(fs::path const&)> make;
    std::string fileName;  // of a record of the older form, or the reason of the refusal
  };
  std::string const notOurs = "it is not a record of this program";
  std::string const head = "epi-recon export record\n";
  std::vector<RecordCase> const cases = {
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
