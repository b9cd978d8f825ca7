// A finished message text with two validity flags; a system-log entry carries one when it
// is sent with a ready message instead of a code and arguments.
#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

#include <string>

namespace VoSystem
{

class FormattedString
{
public:
  // Not valid, format valid, empty message.
  FormattedString();
  // Valid, format valid, the text as message.
  FormattedString(char const* text);
  FormattedString(FormattedString const&) = default;
  FormattedString& operator=(FormattedString const&) = default;
  virtual ~FormattedString();

  bool IsValid() const { return myValid; }
  bool IsFormatValid() const { return myFormatValid; }
  std::string const& Message() const { return myMessage; }

  // "Valid", "FormatValid", "Message". Compiled for the XML and binary archives in
  // ValueSerialization.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  bool myValid;
  bool myFormatValid;
  std::string myMessage;
};

}  // namespace VoSystem

BOOST_CLASS_EXPORT_KEY2(VoSystem::FormattedString, "VoSystem::FormattedString")
