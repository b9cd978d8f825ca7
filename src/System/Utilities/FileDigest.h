// The digest of every byte of a file, and the stamp by which the file system shows that the
// file has not changed since: two files hold the same bytes where their digests are equal, and
// a file whose stamp is the one kept with its digest need not be read again to know it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

namespace VoSystem
{

// What the file system keeps of a file that changes with its bytes: the device and inode (which
// file it is), its size, and its modification and change times in nanoseconds since the epoch.
// Where the kernel keeps the change time itself (KernelKeepsChangeTime), it sets it at every
// change of the file, of its times too, from its own clock: a file rewritten in place under its
// old modification time (`cp -p`, `rsync --inplace -t`) shows as changed. Other file systems
// (FUSE, the FAT family and exFAT, network file systems) report a change time that follows the
// modification time, which `cp -p` sets back.
struct FileStamp
{
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(FileStamp const& other) const;
  bool operator!=(FileStamp const& other) const { return !(*this == other); }

  // The stamp of the open file; none where the system gives none.
  static boost::optional<FileStamp> OfDescriptor(int descriptor);
  // The stamp of the file at the path (through links); none where nothing is there.
  static boost::optional<FileStamp> OfPath(boost::filesystem::path const& path);
  // Whether both name the same file (device and inode), whatever their times and size.
  bool SameFile(FileStamp const& other) const;
};

// Whether the kernel itself keeps the change time of the files on a file system of this type
// (the f_type that statfs gives): the local file systems ext2/3/4, XFS, Btrfs and tmpfs. No
// other one is trusted: FUSE file systems, the FAT family and exFAT, NTFS, CIFS/SMB and NFS
// report what their driver, their server or the disk says, and an unknown type is unknown.
bool KernelKeepsChangeTime(long fileSystemType);

// The XXH3-128 digest of every byte of a file, read in blocks, as 32 lower-case hexadecimal
// digits (the canonical form, as `xxhsum -H2` prints it), with the file's stamp where it stands
// for the bytes read. Two threads read the file ahead of the caller's digest where the process
// has processors for them (ReadAheadThreads); elsewhere the caller reads and digests alone.
class FileDigest
{
public:
  // How long before its read a file must have last changed for its stamp to be kept: a file
  // changed again within the file system's clock step (up to seconds on some file systems) would
  // keep its change time, so that the stamp would stand for bytes that were never read.
  static constexpr std::int64_t SettledNanoseconds = 2000000000;

  FileDigest(std::string hex, boost::optional<FileStamp> stamp);

  // Reads every byte of the regular file at the path (through links). The stamp is kept where
  // the file had it both before and after the read and last changed at least `settled`
  // nanoseconds before the read began. Throws the file-access exception naming the file and the
  // problem (not a regular file, unreadable, a failed read).
  static FileDigest OfFile(boost::filesystem::path const& path,
                           std::int64_t settled = SettledNanoseconds);
  // The same of the file open on the descriptor (a regular file), read from its first byte
  // without moving the descriptor's position, so that it may be another reader's; `path` names
  // it in errors. `readers` threads read ahead; -1: ReadAheadThreads().
  static FileDigest OfDescriptor(int descriptor, boost::filesystem::path const& path,
                                 std::int64_t settled = SettledNanoseconds, int readers = -1);

  // The threads that read ahead of the digest: two where the processors free to the calling
  // thread (its affinity) hold two beside its own, else none. A reader on a processor that the
  // caller shares would only take turns with it; and one reader alone is slower than none, as
  // every block that it reads crosses to the caller's processor while it reads the next, where
  // the caller that reads alone digests each piece from its own cache.
  static unsigned int ReadAheadThreads();

  std::string const& Hex() const { return myHex; }
  boost::optional<FileStamp> const& Stamp() const { return myStamp; }

  // Whether the file open on the descriptor is the file read, unchanged since: it has the kept
  // stamp and lies on a file system whose change time the kernel keeps. False otherwise (no
  // kept stamp, another file system, a failed fstat), so that the caller reads the file to
  // compare.
  bool IsUnchanged(int descriptor) const;
  // The same for a file of this stamp on a file system of this type.
  bool IsUnchanged(FileStamp const& now, long fileSystemType) const;

  // Whether the text is a digest as Hex gives it.
  static bool IsHex(std::string const& text);

private:
  std::string myHex;
  boost::optional<FileStamp> myStamp;
};

}  // namespace VoSystem
