// The size of the document that an input archive reads, attached to the archive by the code
// that knows it (the reader of a file or of an archive entry). Loads that size an allocation
// from a count stored in the document check the allocation against it first: a stored object
// never holds more bytes than the document it is written in, so a larger count is damage, and
// it fails before anything is allocated instead of after asking for any amount of memory.
#pragma once

namespace VoSystem
{

class LoadBound
{
public:
  // No bound: every size fits. An archive starts this way until its reader sets one.
  LoadBound() : myBytes(0), myKnown(false) {}

  // Sets the bound of the archive to the document's size in bytes.
  template <class Archive>
  static void Set(Archive& archive, unsigned long documentBytes)
  {
    LoadBound& bound = archive.template get_helper<LoadBound>(Key());
    bound.myBytes = documentBytes;
    bound.myKnown = true;
  }

  // Whether an object of that many bytes can be held in the archive's document; true when
  // the archive has no bound.
  template <class Archive>
  static bool Fits(Archive& archive, unsigned long bytes)
  {
    LoadBound const& bound = archive.template get_helper<LoadBound>(Key());
    return !bound.myKnown || bytes <= bound.myBytes;
  }

  // The document's size; 0 when the archive has no bound.
  template <class Archive>
  static unsigned long Bytes(Archive& archive)
  {
    LoadBound const& bound = archive.template get_helper<LoadBound>(Key());
    return bound.myKnown ? bound.myBytes : 0;
  }

private:
  // The archive keeps its helpers by key: the address of a private object, which no other
  // helper shares.
  static void* Key()
  {
    static char key = 0;
    return &key;
  }

  unsigned long myBytes;
  bool myKnown;
};

}  // namespace VoSystem
