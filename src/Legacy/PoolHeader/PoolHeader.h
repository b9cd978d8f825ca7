// The raw header at the start of a raw-data file, in the byte layout of one revision: its
// size, its revision and its bytes, with the revision catalogue, file reading and writing,
// and the revision chain that converts a header between neighbouring revisions.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Legacy/PoolHeader/CurrentLayout.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoRecon
{
namespace Legacy
{

class PoolHeader
{
public:
  PoolHeader(unsigned long size, float revision);
  virtual ~PoolHeader();
  PoolHeader(PoolHeader const&) = delete;
  PoolHeader& operator=(PoolHeader const&) = delete;

  unsigned long Size() const { return mySize; }
  float Revision() const { return myRevision; }
  unsigned char* Data() { return myBytes.Data(); }
  unsigned char const* Data() const { return myBytes.Data(); }

  // The revision catalogue: 27.0, and the 16 entries 27.0, 14.3, 15.001, ..., 26.002, 27.0.
  static float CurrentRevision();
  static std::vector<float> const& SupportedRevisions();
  static bool SupportedRevision(float revision);
  // "%#.5g": 27.0 gives "27.000".
  static std::string RevisionToString(float revision);
  // The first four bytes of a file as float32; missing bytes count as zero.
  static float ReadRevision(boost::filesystem::path const& path);

  // True when the whole header was read and its first word is this object's revision; the
  // bytes read stay either way. A file that cannot be opened leaves the bytes as they were.
  bool ReadHeader(boost::filesystem::path const& path);
  // Writes the header bytes as a whole file; false when the file cannot be written.
  bool WriteHeader(boost::filesystem::path const& path) const;
  void CopyHeader(void* destination, unsigned long size) const;
  void UpdateHeader(void const* source, unsigned long size);

  // The header object of a file's revision with the file's header read into it. A file
  // shorter than its revision's header is refused.
  static boost::shared_ptr<PoolHeader> Create(boost::filesystem::path const& path,
                                              bool currentLayout);
  // The header walked up (or down) the chain towards `target`; `header` is not changed.
  static boost::shared_ptr<PoolHeader> Upgrade(boost::shared_ptr<PoolHeader> const& header,
                                               float target);
  static boost::shared_ptr<PoolHeader> Downgrade(boost::shared_ptr<PoolHeader> const& header,
                                                 float target);
  // Upgrades the header held in `buffer` in place; the buffer takes the new header's size.
  static void Upgrade(VoSystem::ByteBuffer& buffer, float target);

private:
  unsigned long mySize;
  float myRevision;
  VoSystem::ByteBuffer myBytes;
};

// A header bound to the layout record of its revision.
template <class Layout>
class PoolHeaderT : public PoolHeader
{
public:
  explicit PoolHeaderT(float revision) : PoolHeader(sizeof(Layout), revision) {}
  ~PoolHeaderT() override {}

  Layout& Header() { return *reinterpret_cast<Layout*>(Data()); }
  Layout const& Header() const { return *reinterpret_cast<Layout const*>(Data()); }
};

// The current layout, revision 27.0; not part of any conversion step.
class CurrentHeader : public PoolHeaderT<_POOL_HEADER>
{
public:
  CurrentHeader();
};

// The empty header object of a revision: a CurrentHeader for 27.0 with `currentLayout`,
// else the revision's own class. Unsupported revisions are refused.
boost::shared_ptr<PoolHeader> CreateHeader(float revision, bool currentLayout);

}  // namespace Legacy
}  // namespace VoRecon
