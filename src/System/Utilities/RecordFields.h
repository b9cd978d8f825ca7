// Records of binary file formats declared once, as a field list: from the one list come the
// packed C++ layout, a compile-time check of every offset and of the record's size, and the
// record's field map (AddCustomStructEntry). A list is a macro taking two macro names, the
// first applied to every mapped field and the second to every field that gets no map entry
// (each row on a line of its own, joined by backslashes):
//
//   #define VO_FIELDS_EXAMPLE(FIELD, UNMAPPED)
//     FIELD(0, revision, float, )
//     FIELD(4, label, char, [6])
//     UNMAPPED(10, spare, short, )
//     FIELD(12, grid, float, [2][3])
//   VO_RECORD(Example, 36, VO_FIELDS_EXAMPLE)
//
// Each row reads: byte offset, field name, element type, extents (empty for one value).
// VO_RECORD goes where the record's type is declared; VO_RECORD_FIELD_MAP, at global
// scope, in one source file of the record's library (the header that declares the record
// declares the specialization with VO_RECORD_FIELD_MAP_DECLARATION, at global scope too).
#pragma once

#include <cstddef>

#include "System/Utilities/FieldMap.h"

#define VO_RECORD_MEMBER(offset, name, type, extents) type name extents;
#define VO_RECORD_NO_ENTRY(offset, name, type, extents)
#define VO_RECORD_CHECK_OFFSET(offset, name, type, extents) \
  static_assert(offsetof(VoRecord, name) == (offset), #name " is not at byte " #offset);
#define VO_RECORD_MAP_ENTRY(offset, name, type, extents) \
  ::VoSystem::AddFieldAt<decltype(VoRecord::name)>(      \
      map, #name, offset, reinterpret_cast<unsigned char*>(&record) + offsetof(VoRecord, name));

// Declares the record `Record`, packed to 4 bytes, and checks its size and every offset.
#define VO_RECORD(Record, size, FIELDS)                                           \
  _Pragma("pack(push, 4)") struct Record                                          \
  {                                                                               \
    FIELDS(VO_RECORD_MEMBER, VO_RECORD_MEMBER)                                    \
  };                                                                              \
  _Pragma("pack(pop)") namespace VoRecordChecks_##Record                          \
  {                                                                               \
    typedef Record VoRecord;                                                      \
    FIELDS(VO_RECORD_CHECK_OFFSET, VO_RECORD_CHECK_OFFSET)                        \
    static_assert(sizeof(VoRecord) == (size), #Record " is not " #size " bytes"); \
  }

// Declares the record `Record` as a union of its fields, all at offset 0: one stretch of bytes
// seen in several ways.
#define VO_RECORD_UNION(Record, size, FIELDS)                                     \
  _Pragma("pack(push, 4)") union Record                                           \
  {                                                                               \
    FIELDS(VO_RECORD_MEMBER, VO_RECORD_MEMBER)                                    \
  };                                                                              \
  _Pragma("pack(pop)") namespace VoRecordChecks_##Record                          \
  {                                                                               \
    typedef Record VoRecord;                                                      \
    FIELDS(VO_RECORD_CHECK_OFFSET, VO_RECORD_CHECK_OFFSET)                        \
    static_assert(sizeof(VoRecord) == (size), #Record " is not " #size " bytes"); \
  }

// Declares the field-map builder of `Record` (a qualified name); at global scope.
#define VO_RECORD_FIELD_MAP_DECLARATION(Record) \
  template <>                                   \
  void VoSystem::AddCustomStructEntry<Record>(::VoSystem::StructMap & map, Record & record);

// Defines the field-map builder of `Record`: the mapped fields in list order; at global scope.
#define VO_RECORD_FIELD_MAP(Record, FIELDS)                                                 \
  template <>                                                                               \
  void VoSystem::AddCustomStructEntry<Record>(::VoSystem::StructMap & map, Record & record) \
  {                                                                                         \
    typedef Record VoRecord;                                                                \
    FIELDS(VO_RECORD_MAP_ENTRY, VO_RECORD_NO_ENTRY)                                         \
  }
