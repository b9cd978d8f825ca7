#include "System/Archive/H5OutsideData.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/PrintableText.h"

namespace VoSystem
{

namespace
{

char const* const OwnBytesOnly = ": only data stored in the file itself is read.";

// The refusal of the calling thread's last external link.
thread_local std::string LinkRefusal;

// A name that the library gives through a sized buffer: asked for its length first.
template <class Ask>
std::string LibraryName(Ask const& ask)
{
  ssize_t const length = ask(nullptr, 0);
  if (length <= 0)
  {
    return std::string();
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  ask(text.data(), text.size());
  return std::string(text.data());
}

std::string FileName(hid_t object)
{
  return LibraryName([object](char* text, std::size_t size)
                     { return H5Fget_name(object, text, size); });
}

// The object's path in its file without the leading '/', as the program's keys are written.
std::string PathInFile(hid_t object)
{
  std::string const name = LibraryName([object](char* text, std::size_t size)
                                       { return H5Iget_name(object, text, size); });
  return name.size() > 1 && name.front() == '/' ? name.substr(1) : name;
}

std::string Bracketed(std::string const& text)
{
  return "[" + PrintableText(text) + "]";
}

// The traversal of an external link: refused, with what it would have opened kept for the
// thread's translation of the library's failure.
hid_t RefuseTraversal(char const* linkName, hid_t group, void const* value, std::size_t size,
                      hid_t /*accessProperties*/, hid_t /*transferProperties*/)
{
  char const* file = nullptr;
  char const* object = nullptr;
  unsigned flags = 0;
  if (H5Lunpack_elink_val(value, size, &flags, &file, &object) < 0)
  {
    file = "?";
    object = "?";
  }
  std::string const groupName = PathInFile(group);
  std::string const linkPath =
      groupName.empty() || groupName == "/" ? std::string(linkName) : groupName + "/" + linkName;
  LinkRefusal = "HDF5 file " + Bracketed(FileName(group)) + " links " + Bracketed(linkPath) +
                " to object " + Bracketed(object) + " of another file " + Bracketed(file) +
                " (an external link)" + OwnBytesOnly;
  return -1;
}

// The link's value as it is stored, for a caller that asks for it (H5Lget_val).
ssize_t LinkValue(char const* /*linkName*/, void const* value, std::size_t size, void* buffer,
                  std::size_t bufferSize)
{
  if (buffer != nullptr && bufferSize > 0)
  {
    std::memcpy(buffer, value, bufferSize < size ? bufferSize : size);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void H5OutsideData::RefuseExternalLinks()
{
  static std::once_flag once;
  std::call_once(
      once,
      []
      {
        // The library's own class of external links, replaced by one whose traversal
        // fails: a class registered under a known identifier takes its place.
        static H5L_class_t const refusing = {
            H5L_LINK_CLASS_T_VERS, H5L_TYPE_EXTERNAL, "external", nullptr, nullptr, nullptr,
            &RefuseTraversal,      nullptr,           &LinkValue};
        if (H5Lregister(&refusing) < 0)
        {
          // Without it every external link would be followed: nothing is opened.
          throw DefaultException(VO_CODE_LOCATION,
                                 "The HDF5 library does not take the refusal of "
                                 "external links: no HDF5 file is opened.",
                                 false);
        }
      });
}

std::string H5OutsideData::TakeLinkRefusal()
{
  std::string taken;
  taken.swap(LinkRefusal);
  return taken;
}

std::string H5OutsideData::Refusal(hid_t dataset)
{
  std::string const where = "HDF5 file " + Bracketed(FileName(dataset)) + " keeps dataset " +
                            Bracketed(PathInFile(dataset));
  hid_t const properties = H5Dget_create_plist(dataset);
  if (properties < 0)
  {
    return where + " in storage that cannot be examined" + OwnBytesOnly;
  }
  std::string refusal;
  if (H5Pget_layout(properties) == H5D_VIRTUAL)
  {
    std::string const file =
        LibraryName([properties](char* text, std::size_t size)
                    { return H5Pget_virtual_filename(properties, 0, text, size); });
    std::string const source =
        LibraryName([properties](char* text, std::size_t size)
                    { return H5Pget_virtual_dsetname(properties, 0, text, size); });
    refusal = where + " as a view of dataset " + Bracketed(source) + " of file " + Bracketed(file) +
              " (a virtual dataset)" + OwnBytesOnly;
  }
  else if (int const external = H5Pget_external_count(properties); external < 0)
  {
    refusal = where + " in storage that cannot be examined" + OwnBytesOnly;
  }
  else if (external > 0)
  {
    // The library cannot tell the name's length: a long one is cut.
    std::vector<char> file(4096, '\0');
    off_t offset = 0;
    hsize_t bytes = 0;
    if (H5Pget_external(properties, 0, file.size() - 1, file.data(), &offset, &bytes) < 0)
    {
      file.assign(2, '\0');
      file[0] = '?';
    }
    refusal = where + " in another file " + Bracketed(file.data()) + OwnBytesOnly;
  }
  H5Pclose(properties);
  return refusal;
}

}  // namespace VoSystem
