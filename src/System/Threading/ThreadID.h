#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/thread/thread.hpp>

#include <string>

namespace VoSystem
{

// The identity of a thread as trace entries carry it: the native id plus the thread's
// registered name and its number, both resolved lazily and then kept, so that an entry
// still shows the name after the thread has gone. Not synchronised: one identity is used
// by one thread at a time.
class ThreadID
{
public:
  // No thread: the name resolves to "Unknown", the number to 0.
  ThreadID();
  explicit ThreadID(boost::thread::id const& id);

  // An identity of the calling thread, nothing resolved yet.
  static ThreadID ThisThread();

  // Back to no thread, nothing resolved.
  void Clear();

  // Clear, then take the given id; with initialize set the name is resolved at once.
  void Reset(boost::thread::id const& id, bool initialize);

  // Reset to the calling thread.
  void ResetToThisThread(bool initialize);

  // Resolves the name once from the thread-name registry.
  void Initialize() const;

  // Resolves the number once from the id's textual (hexadecimal) form.
  void InitializeNumber() const;

  std::string const& Name() const;
  unsigned long Number() const;
  boost::thread::id const& Id() const { return threadId; }

  bool NameResolved() const { return nameResolved; }
  bool NumberResolved() const { return numberResolved; }

  // Archive form: "Name", then "Number"; the id itself is not stored. Compiled for the
  // XML and binary archives in ThreadIDSerialization.cpp.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;

  boost::thread::id threadId;
  mutable bool nameResolved;
  mutable bool numberResolved;
  mutable std::string name;
  mutable unsigned long number;
};

}  // namespace VoSystem
